// Cloud-drive discovery, the device description the page syncs with, and choosing or moving
// the data folder.
#include "folders.h"

#include <algorithm>
#include <boost/json.hpp>
#include <cctype>
#include <filesystem>

#include "backups.h"
#include "datafile.h"
#include "layout.h"
#include "platform.h"

namespace fs = std::filesystem;
namespace json = boost::json;

namespace {

// Lower-cases byte by byte through tolower on unsigned char, so with the C locale only ASCII
// letters change. It serves case-blind comparison of paths and JSON member names.
std::string lower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
  return s;
}

// An empty path is no folder. Unset environment variables and a Dropbox account without a path
// give "", and isFolder turns those candidates away. A filesystem error also answers false.
bool isFolder(const std::string& path) {
  std::error_code ec;
  return !path.empty() && fs::is_directory(platform::fsPath(path), ec);
}

// Dropbox records its folders in info.json: {"personal": {"path": ...}, "business": {...}}.
// Member names are matched without regard to case.
std::string dropboxPath(const json::object* info, const std::string& account) {
  if (!info) return "";
  for (const auto& kv : *info) {
    // `account` must already be in lower case, since only the member name is lowered. The first
    // matching account with a string "path" member gives the answer.
    if (lower(std::string(kv.key())) != account || !kv.value().is_object()) continue;
    for (const auto& inner : kv.value().as_object())
      if (lower(std::string(inner.key())) == "path" && inner.value().is_string())
        return std::string(inner.value().as_string());
  }
  return "";
}

}  // namespace

std::string cleanPath(const std::string& path) {
  if (path.empty()) return path;
  std::string out = platform::pathText(platform::fsPath(path).lexically_normal());
  // lexically_normal keeps a trailing separator ("a/b/"); a folder is the same without it.
  while (out.size() > 1 && (out.back() == '/' || out.back() == '\\') && !(out.size() == 3 && out[1] == ':'))
    out.pop_back();
  return out;
}

bool samePath(const std::string& a, const std::string& b) {
  // When both paths resolve, their real paths are compared. Otherwise, for example for a folder
  // not yet created, the cleaned texts are compared. Either way the comparison ignores case.
  auto ra = platform::realPath(a);
  auto rb = platform::realPath(b);
  if (ra && rb) return lower(*ra) == lower(*rb);
  return lower(cleanPath(a)) == lower(cleanPath(b));
}

std::vector<CloudFolder> cloudFolders() {
  std::string home = platform::homeDir();
  json::value dropboxInfo;
  // A missing or unreadable info.json, or one that fails to parse, leaves dropboxInfo null. Both
  // Dropbox account lookups then answer "".
  auto info = readFile(joinPath(joinPath(platform::localAppData(), "Dropbox"), "info.json"));
  if (info.value) {
    json::error_code ec;
    dropboxInfo = json::parse(*info.value, ec);
    if (ec) dropboxInfo = nullptr;
  }
  const json::object* dropbox = dropboxInfo.is_object() ? &dropboxInfo.as_object() : nullptr;

  // Order matters: the loop below keeps the first candidate for any one folder. So a name listed
  // earlier, such as "OneDrive (work or school)", wins over the later generic one that points at
  // the same place.
  std::vector<CloudFolder> candidates = {
      {"iCloud Drive", joinPath(home, "iCloudDrive")},
      {"OneDrive", platform::env("OneDriveConsumer")},
      {"OneDrive (work or school)", platform::env("OneDriveCommercial")},
      {"OneDrive", platform::env("OneDrive")},
      {"Dropbox", dropboxPath(dropbox, "personal")},
      {"Dropbox (business)", dropboxPath(dropbox, "business")},
      {"Dropbox", joinPath(home, "Dropbox")},
  };
  for (const auto& drive : platform::driveRoots())
    candidates.push_back({"Google Drive", joinPath(drive, "My Drive")});
  candidates.push_back({"Google Drive", joinPath(home, "Google Drive")});
  candidates.push_back({"Google Drive", joinPath(home, "My Drive")});

  std::vector<CloudFolder> found;
  for (const auto& c : candidates) {
    if (!isFolder(c.root)) continue;
    // Two candidates that resolve to the same folder, such as Dropbox's recorded path and
    // home\Dropbox, appear once, under the earlier name.
    bool seen = std::any_of(found.begin(), found.end(),
                            [&](const CloudFolder& f) { return samePath(f.root, c.root); });
    if (!seen) found.push_back(c);
  }
  return found;
}

json::value cloudTargets(const std::vector<CloudFolder>& found, const std::string& dataFolder) {
  // Answers null rather than an empty array when no cloud folder was found.
  if (found.empty()) return nullptr;
  std::string current = cleanPath(dataFolder);
  // Joins "a" and "b" and takes the character between them, which gives the separator the
  // platform's path join uses.
  std::string sep = platform::pathText(platform::fsPath("a") / "b").substr(1, 1);
  json::array out;
  for (const auto& f : found) {
    // The appended separator stops "C:\Dropbox2\x" from counting as inside "C:\Dropbox". A root
    // that already holds the data folder suggests that folder; any other root suggests
    // root\Invoicing.
    std::string prefix = lower(cleanPath(f.root)) + sep;
    bool inside = lower(current).rfind(prefix, 0) == 0;
    json::object item;
    item["name"] = f.name;
    item["path"] = inside ? current : joinPath(f.root, "Invoicing");
    item["root"] = f.root;
    out.push_back(std::move(item));
  }
  return out;
}

std::string deviceName() {
  // A non-empty INVOICING_DEVICE overrides the host name, and an empty host name falls back to a
  // fixed label.
  std::string forced = platform::env("INVOICING_DEVICE");
  if (!forced.empty()) return forced;
  std::string name = platform::hostName();
  return name.empty() ? "Windows PC" : name;
}

json::value syncInfo() {
  std::string folder = dataDir();
  json::object out;
  out["canPick"] = true;
  out["cloudFolders"] = cloudTargets(cloudFolders(), folder);
  out["device"] = deviceName();
  out["folder"] = folder;
  out["localFolder"] = defaultDataDir();
  return out;
}

namespace {

// Copies the current data folder's file and backups into `target`, keeping what is there.
Outcome moveDataInto(const std::string& target) {
  std::string backups = layout::backupsIn(target);
  if (auto err = makeDirs(backups)) return err;
  std::string targetDb = layout::dataFileIn(target);
  std::error_code ec;
  // A data file already in the target is first kept as a "replaced" backup. If that copy fails,
  // the move stops before anything is overwritten.
  if (fs::exists(platform::fsPath(targetDb), ec)) {
    std::string name = labelledBackupName(std::time(nullptr), "replaced");
    if (auto err = copyFile(targetDb, joinPath(backups, name))) return err;
  }
  std::error_code listEc;
  for (fs::directory_iterator it(platform::fsPath(backupDir()), listEc), end; !listEc && it != end;
       it.increment(listEc)) {
    std::string name = platform::pathText(it->path().filename());
    // Temporary files are skipped. Backups already present in the target are kept, not replaced. A
    // status error counts as absent, so the copy is tried.
    if (!layout::countsAsBackup(name) || layout::endsWith(name, tempSuffix)) continue;
    std::string dest = joinPath(backups, name);
    std::error_code existsEc;
    auto st = fs::status(platform::fsPath(dest), existsEc);
    if (!existsEc && fs::exists(st)) continue;
    copyFile(platform::pathText(it->path()), dest);  // an old backup that fails to copy is skipped
  }
  std::string currentDb = dbPath();
  // The copy goes through a temporary file and a rename, so the target's file is whole at
  // every moment.
  if (fs::exists(platform::fsPath(currentDb), ec)) return copyFile(currentDb, targetDb);
  return std::nullopt;
}

}  // namespace

Outcome setFolder(const std::string& path, const std::string& mode) {
  if (path.empty()) return Failure{"no folder given"};
  std::error_code ec;
  auto absolute = fs::absolute(platform::fsPath(path), ec);
  if (ec) return Failure{"abs " + path + ": " + platform::errorText(ec)};
  std::string target = cleanPath(platform::pathText(absolute));
  if (auto err = makeDirs(target)) return err;
  // Only mode "move" copies data, and never onto the current folder itself. Other modes just point
  // the configuration at the target and use whatever it holds. The configuration changes only
  // after a successful copy, so a failed move leaves the old folder in use.
  if (mode == "move" && !samePath(target, dataDir())) {
    if (auto err = moveDataInto(target)) return err;
  }
  json::object config = readConfig();
  config["dataDir"] = target;
  return writeConfig(config);
}

std::string pickFolder() {
  std::string chosen = platform::pickFolder(
      "Choose a folder for your Brisquel Invoicing data (ideally one your cloud drive syncs)");
  // Dialog helpers end their answer with a line break; the path itself never does.
  auto first = chosen.find_first_not_of(" \t\r\n");
  // A cancelled dialog or an all-whitespace answer gives "". Otherwise the surrounding whitespace
  // is trimmed, so "C:\Data\r\n" becomes "C:\Data".
  if (first == std::string::npos) return "";
  return chosen.substr(first, chosen.find_last_not_of(" \t\r\n") - first + 1);
}
