// The configuration file and the data folder it names.
#include "config.h"

#include <algorithm>
#include <boost/json.hpp>
#include <filesystem>
#include <vector>

#include "fileio.h"
#include "layout.h"
#include "platform.h"

namespace fs = std::filesystem;
namespace json = boost::json;

namespace {

// An error while looking for the path reads as absent.
bool exists(const std::string& path) {
  std::error_code ec;
  return fs::exists(platform::fsPath(path), ec);
}

// Writes a JSON value indented one space per level, object keys sorted.
void writeIndented(std::string& out, const json::value& v, int level) {
  auto indent = [&](int n) { out.append(1, '\n').append(size_t(n), ' '); };
  if (v.is_object()) {
    const auto& obj = v.as_object();
    // Empty objects and arrays stay on one line as {} and [].
    if (obj.empty()) {
      out += "{}";
      return;
    }
    // Members are sorted through pointers, so nothing is copied; keys compare byte by byte and are
    // serialized again to get JSON quoting. {"b":1,"a":[]} gives four lines: {, then  "a": [],
    // then  "b": 1, then }.
    std::vector<const json::key_value_pair*> members;
    for (const auto& kv : obj) members.push_back(&kv);
    std::sort(members.begin(), members.end(), [](auto* a, auto* b) { return a->key() < b->key(); });
    out += "{";
    for (size_t i = 0; i < members.size(); ++i) {
      indent(level + 1);
      out += json::serialize(json::value(members[i]->key()));
      out += ": ";
      writeIndented(out, members[i]->value(), level + 1);
      if (i + 1 < members.size()) out += ",";
    }
    indent(level);
    out += "}";
  } else if (v.is_array()) {
    const auto& arr = v.as_array();
    if (arr.empty()) {
      out += "[]";
      return;
    }
    out += "[";
    for (size_t i = 0; i < arr.size(); ++i) {
      indent(level + 1);
      writeIndented(out, arr[i], level + 1);
      if (i + 1 < arr.size()) out += ",";
    }
    indent(level);
    out += "]";
  } else {
    out += json::serialize(v);
  }
}

}  // namespace

std::string configPath() { return joinPath(joinPath(platform::localAppData(), "Invoicing"), "config.json"); }

json::object readConfig() {
  auto r = readFile(configPath());
  // A missing or unreadable file has no value and yields an empty object.
  if (!r.value) return {};
  json::error_code ec;
  json::value v = json::parse(*r.value, ec);
  if (ec || !v.is_object()) return {};
  return v.as_object();
}

Outcome writeConfig(const json::object& config) {
  std::string path = configPath();
  // The configuration's folder is created before writing.
  if (auto err = makeDirs(platform::pathText(platform::fsPath(path).parent_path()))) return err;
  std::string text;
  writeIndented(text, config, 0);
  // A half-written configuration reads as empty and would silently send the user back to the
  // default data folder, so it is replaced whole like the data file.
  return writeFileAtomically(path, text);
}

std::string defaultDataDirFor(const std::string& home, const std::string& documents) {
  // Tried in order: the app's folder on iCloud Drive, then an Invoicing folder there, then one in
  // Documents. The first that exists wins, and the Documents one is answered even when absent.
  std::string appFolder = joinPath(joinPath(joinPath(home, "iCloudDrive"), "Lumbro"), "Invoicing App");
  if (exists(appFolder)) return joinPath(appFolder, "data");
  std::string icloud = joinPath(joinPath(home, "iCloudDrive"), "Invoicing");
  if (exists(icloud)) return icloud;
  return joinPath(documents, "Invoicing");
}

std::string defaultDataDir() {
  // Computed on the first call only, so folders created later do not change the answer within this
  // process.
  static const std::string folder = defaultDataDirFor(platform::homeDir(), platform::documentsDir());
  return folder;
}

std::string dataDir() {
  json::object config = readConfig();
  // The configuration is read anew on every call. A missing, non-string or empty dataDir falls
  // back to the default.
  if (auto* v = config.if_contains("dataDir"); v && v->is_string() && !v->as_string().empty())
    return std::string(v->as_string());
  return defaultDataDir();
}

std::string dbPath() { return layout::dataFileIn(dataDir()); }
