// The data folder, the configuration file and the data file.
#include "datafile.h"

#include <boost/json.hpp>
#include <boost/json/basic_parser_impl.hpp>
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>
#include <vector>

#include "backups.h"
#include "platform.h"

namespace fs = std::filesystem;
namespace json = boost::json;

std::mutex& dataLock() {
  static std::mutex lock;
  return lock;
}

std::string joinPath(const std::string& a, const std::string& b) {
  return platform::pathText(platform::fsPath(a) / platform::fsPath(b));
}

namespace {

Failure systemFailure(const std::string& op, const std::string& path, const std::error_code& ec) {
  return Failure{op + " " + path + ": " + platform::errorText(ec), ec == std::errc::no_such_file_or_directory};
}

bool exists(const std::string& path) {
  std::error_code ec;
  return fs::exists(platform::fsPath(path), ec);
}

// Looks at the outer shape of a data file without building a tree of it: the file travels
// whole on every save and may be many megabytes. Only the root object's "settings" member and
// its "meta.rev" matter; the last one wins when a key repeats, as with any JSON reader that
// builds a map.
class ShapeHandler {
 public:
  static constexpr std::size_t max_object_size = std::size_t(-1);
  static constexpr std::size_t max_array_size = std::size_t(-1);
  static constexpr std::size_t max_key_size = std::size_t(-1);
  static constexpr std::size_t max_string_size = std::size_t(-1);

  bool rootIsObject = false;
  bool settingsPresent = false;
  std::string rev;

  bool on_document_begin(json::error_code&) { return true; }
  bool on_document_end(json::error_code&) { return true; }
  bool on_object_begin(json::error_code&) {
    if (depth_ == 0) rootIsObject = true;
    bool meta = depth_ == 1 && expect_ == Expect::meta;
    value(false);
    if (meta) {
      inMeta_ = true;
      rev.clear();
    }
    ++depth_;
    return true;
  }
  bool on_object_end(std::size_t, json::error_code&) {
    --depth_;
    if (depth_ == 1) inMeta_ = false;
    return true;
  }
  bool on_array_begin(json::error_code&) {
    value(false);
    ++depth_;
    return true;
  }
  bool on_array_end(std::size_t, json::error_code&) {
    --depth_;
    return true;
  }
  bool on_key_part(json::string_view s, std::size_t, json::error_code&) {
    if (watchingKeys()) key_.append(s.data(), s.size());
    return true;
  }
  bool on_key(json::string_view s, std::size_t, json::error_code&) {
    if (watchingKeys()) {
      key_.append(s.data(), s.size());
      if (depth_ == 1) expect_ = key_ == "settings" ? Expect::settings : key_ == "meta" ? Expect::meta : Expect::none;
      else expect_ = key_ == "rev" ? Expect::rev : Expect::none;
      key_.clear();
    }
    return true;
  }
  bool on_string_part(json::string_view s, std::size_t, json::error_code&) {
    if (depth_ == 2 && inMeta_ && expect_ == Expect::rev) {
      revPart_.append(s.data(), s.size());
      return true;
    }
    return value(false);
  }
  bool on_string(json::string_view s, std::size_t, json::error_code&) {
    if (depth_ == 2 && inMeta_ && expect_ == Expect::rev) {
      rev = revPart_ + std::string(s.data(), s.size());
      revPart_.clear();
    }
    return value(false);
  }
  bool on_number_part(json::string_view, json::error_code&) { return value(false); }
  bool on_int64(std::int64_t, json::string_view, json::error_code&) { return value(false); }
  bool on_uint64(std::uint64_t, json::string_view, json::error_code&) { return value(false); }
  bool on_double(double, json::string_view, json::error_code&) { return value(false); }
  bool on_bool(bool, json::error_code&) { return value(false); }
  bool on_null(json::error_code&) { return value(true); }
  bool on_comment_part(json::string_view, json::error_code&) { return true; }
  bool on_comment(json::string_view, json::error_code&) { return true; }

 private:
  enum class Expect { none, settings, meta, rev };
  bool watchingKeys() const { return depth_ == 1 || (depth_ == 2 && inMeta_); }
  // Called at the start of every value; settles the member whose value this is.
  bool value(bool isNull) {
    if (depth_ == 1 && expect_ == Expect::settings) settingsPresent = !isNull;
    if (depth_ == 1 && expect_ == Expect::meta) rev.clear();  // a meta that is no object has no rev
    if (depth_ == 2 && inMeta_ && expect_ == Expect::rev && isNull) rev.clear();
    if (depth_ <= 2) expect_ = Expect::none;
    return true;
  }
  int depth_ = 0;
  bool inMeta_ = false;
  Expect expect_ = Expect::none;
  std::string key_;
  std::string revPart_;
};

}  // namespace

DataInfo inspectData(const std::string& content) {
  json::parse_options options;
  options.max_depth = 100000;
  options.allow_invalid_utf8 = true;
  json::basic_parser<ShapeHandler> parser(options);
  json::error_code ec;
  std::size_t used = parser.write_some(false, content.data(), content.size(), ec);
  DataInfo info;
  if (ec || !parser.done()) return info;
  if (content.find_first_not_of(" \t\r\n", used) != std::string::npos) return info;
  info.shapeOk = parser.handler().rootIsObject && parser.handler().settingsPresent;
  info.rev = parser.handler().rev;
  return info;
}

bool hasDataShape(const std::string& content) { return inspectData(content).shapeOk; }

std::string configPath() {
  return joinPath(joinPath(platform::localAppData(), "Invoicing"), "config.json");
}

json::object readConfig() {
  FileRead r = readFile(configPath());
  if (!r.bytes) return {};
  json::error_code ec;
  json::value v = json::parse(*r.bytes, ec);
  if (ec || !v.is_object()) return {};
  return v.as_object();
}

namespace {

// Writes a JSON value indented one space per level, object keys sorted.
void writeIndented(std::string& out, const json::value& v, int level) {
  auto indent = [&](int n) { out.append(1, '\n').append(size_t(n), ' '); };
  if (v.is_object()) {
    const auto& obj = v.as_object();
    if (obj.empty()) {
      out += "{}";
      return;
    }
    std::vector<const json::key_value_pair*> members;
    for (const auto& kv : obj) members.push_back(&kv);
    std::sort(members.begin(), members.end(),
              [](auto* a, auto* b) { return a->key() < b->key(); });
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

Outcome writeConfig(const json::object& config) {
  std::string path = configPath();
  if (auto err = makeDirs(platform::pathText(platform::fsPath(path).parent_path()))) return err;
  std::string text;
  writeIndented(text, config, 0);
  // A half-written configuration reads as empty and would silently send the user back to the
  // default data folder, so it is replaced whole like the data file.
  std::string tmp = path + ".tmp";
  if (auto err = platform::writeFileDurably(tmp, text)) return Failure{*err};
  if (auto err = platform::replaceFile(tmp, path)) {
    std::error_code rmEc;
    fs::remove(platform::fsPath(tmp), rmEc);
    return Failure{*err};
  }
  return std::nullopt;
}

std::string defaultDataDirFor(const std::string& home, const std::string& documents) {
  std::string appFolder = joinPath(joinPath(joinPath(home, "iCloudDrive"), "Lumbro"), "Invoicing App");
  if (exists(appFolder)) return joinPath(appFolder, "data");
  std::string icloud = joinPath(joinPath(home, "iCloudDrive"), "Invoicing");
  if (exists(icloud)) return icloud;
  return joinPath(documents, "Invoicing");
}

std::string defaultDataDir() {
  static const std::string folder = defaultDataDirFor(platform::homeDir(), platform::documentsDir());
  return folder;
}

std::string dataDir() {
  json::object config = readConfig();
  if (auto* v = config.if_contains("dataDir"); v && v->is_string() && !v->as_string().empty())
    return std::string(v->as_string());
  return defaultDataDir();
}

std::string dbPath() { return joinPath(dataDir(), "db.json"); }

Outcome makeDirs(const std::string& folder) {
  std::error_code ec;
  fs::create_directories(platform::fsPath(folder), ec);
  if (ec) return systemFailure("mkdir", folder, ec);
  return std::nullopt;
}

FileRead readFile(const std::string& path) {
  std::error_code ec;
  auto p = platform::fsPath(path);
  auto status = fs::status(p, ec);
  if (ec || !fs::exists(status)) {
    if (!ec) ec = std::make_error_code(std::errc::no_such_file_or_directory);
    return {std::nullopt, systemFailure("open", path, ec)};
  }
  if (fs::is_directory(status))
    return {std::nullopt, Failure{"read " + path + ": is a directory"}};
  std::ifstream in(p, std::ios::binary);
  if (!in) return {std::nullopt, Failure{"open " + path + ": could not open the file"}};
  std::ostringstream buf;
  buf << in.rdbuf();
  if (in.bad()) return {std::nullopt, Failure{"read " + path + ": could not read the file"}};
  return {buf.str(), std::nullopt};
}

FileRead readDB() {
  FileRead r = readFile(dbPath());
  if (r.error && r.error->notFound) r.error.reset();
  return r;
}

Outcome writeDB(const std::string& content, const std::optional<std::string>& base) {
  return writeDBIn(dataDir(), content, base);
}

namespace {

// Keeps the backups folder to the newest names: everything named "db-" counts, snapshots too.
void pruneBackups(const std::string& backups) {
  std::vector<std::string> names;
  std::error_code ec;
  for (fs::directory_iterator it(platform::fsPath(backups), ec), end; !ec && it != end; it.increment(ec)) {
    std::string name = platform::pathText(it->path().filename());
    if (name.rfind("db-", 0) == 0) names.push_back(name);
  }
  std::sort(names.begin(), names.end());
  for (size_t i = 0; i + keptBackups < names.size(); ++i) {
    std::error_code rmEc;
    fs::remove(platform::fsPath(joinPath(backups, names[i])), rmEc);
  }
}

}  // namespace

std::optional<std::string> currentRev(const std::string& folder) {
  FileRead current = readFile(joinPath(folder, "db.json"));
  if (!current.bytes) return std::nullopt;
  return inspectData(*current.bytes).rev;
}

Outcome writeDBIn(const std::string& folder, const std::string& content,
                  const std::optional<std::string>& base) {
  if (!hasDataShape(content)) return Failure{"unexpected data shape"};
  // The page merged against `base`; a file that moved on since (another computer's copy
  // arriving through the cloud drive) must be merged again, never overwritten.
  if (base) {
    auto rev = currentRev(folder);
    if (rev && *rev != *base) return Failure{"conflict", false, true};
  }
  std::string backups = joinPath(folder, "backups");
  if (auto err = makeDirs(backups)) return err;

  std::string db = joinPath(folder, "db.json");
  std::string daily = joinPath(backups, dailyBackupName(std::time(nullptr)));
  std::error_code ec;
  bool haveDb = fs::exists(platform::fsPath(db), ec) && !ec;
  std::error_code dailyEc;
  auto dailyStatus = fs::status(platform::fsPath(daily), dailyEc);
  bool dailyMissing = !dailyEc ? !fs::exists(dailyStatus) : dailyEc == std::errc::no_such_file_or_directory;
  if (haveDb && dailyMissing) {
    copyFile(db, daily);  // a failed backup must not stop the save
    pruneBackups(backups);
  }

  std::string tmp = joinPath(folder, "db.json.tmp");
  if (auto err = platform::writeFileDurably(tmp, content)) return Failure{*err};
  // Cloud-sync clients and virus scanners hold files open for a moment: give the rename a few
  // chances before falling back to writing in place.
  std::optional<std::string> renameErr;
  for (int attempt = 0; attempt < 6; ++attempt) {
    renameErr = platform::replaceFile(tmp, db);
    if (!renameErr) return std::nullopt;
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  }
  std::error_code rmEc;
  fs::remove(platform::fsPath(tmp), rmEc);
  if (auto err = platform::writeFileDurably(db, content)) return Failure{*err};
  return std::nullopt;
}

Outcome copyFile(const std::string& source, const std::string& destination) {
  std::ifstream in(platform::fsPath(source), std::ios::binary);
  if (!in) {
    std::error_code ec;
    bool missing = !fs::exists(platform::fsPath(source), ec);
    return Failure{"open " + source + ": " + (missing ? "no such file or directory" : "could not open the file"),
                   missing};
  }
  std::ofstream out(platform::fsPath(destination), std::ios::binary | std::ios::trunc);
  if (!out) return Failure{"open " + destination + ": could not create the file"};
  char buf[1 << 16];
  while (in) {
    in.read(buf, sizeof buf);
    if (in.gcount() > 0) out.write(buf, in.gcount());
  }
  if (in.bad()) return Failure{"read " + source + ": could not read the file"};
  out.close();
  if (!out) return Failure{"write " + destination + ": could not write the file"};
  return std::nullopt;
}
