// The data file of a folder: reading it, and replacing it safely.
#include "datafile.h"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <map>
#include <mutex>
#include <vector>

#include "backups.h"
#include "layout.h"
#include "platform.h"
#include "shape.h"

namespace fs = std::filesystem;

Result<std::optional<std::string>> readDB() {
  auto r = readFile(dbPath());
  if (r.error && r.error->notFound) r.error.reset();
  return r;
}

Outcome writeDB(std::string_view content, const std::optional<std::string>& base) {
  return writeDBIn(dataDir(), content, base);
}

namespace {

// The revision of each data file this host last wrote, with the size and time of change the
// file had then. A compare-and-swap write must know the revision on disk; reading and parsing a
// file of many megabytes for it on every save doubles the cost of the save, and the file has
// changed since only when its size or time of change has.
struct KnownRev {
  std::string rev;
  std::uintmax_t size = 0;
  fs::file_time_type modified;
};
std::mutex knownLock;
std::map<std::string, KnownRev> known;

std::optional<KnownRev> stamp(const std::string& db) {
  std::error_code sizeEc, timeEc;
  auto p = platform::fsPath(db);
  KnownRev k;
  k.size = fs::file_size(p, sizeEc);
  k.modified = fs::last_write_time(p, timeEc);
  if (sizeEc || timeEc) return std::nullopt;
  return k;
}

void remember(const std::string& db, const std::string& rev) {
  auto k = stamp(db);
  std::lock_guard<std::mutex> lock(knownLock);
  if (!k) {
    known.erase(db);
    return;
  }
  k->rev = rev;
  known[db] = *k;
}

// Keeps the backups folder to the newest names: everything named "db-" counts, snapshots too.
// A temporary file found here is a leftover (the caller holds the data lock) and goes.
void pruneBackups(const std::string& backups) {
  std::vector<std::string> names;
  std::error_code ec;
  for (fs::directory_iterator it(platform::fsPath(backups), ec), end; !ec && it != end; it.increment(ec)) {
    std::string name = platform::pathText(it->path().filename());
    if (!layout::countsAsBackup(name)) continue;
    if (layout::endsWith(name, tempSuffix))
      removeQuietly(joinPath(backups, name));
    else
      names.push_back(name);
  }
  std::sort(names.begin(), names.end());
  for (size_t i = 0; i + layout::keptBackups < names.size(); ++i) removeQuietly(joinPath(backups, names[i]));
}

// Cloud-sync clients and virus scanners hold files open for a moment: the rename of a new data
// file gets a few chances before the file is written in place.
constexpr RenameRetry dataFileRename{6, std::chrono::milliseconds(200), true};

}  // namespace

std::optional<std::string> currentRev(const std::string& folder) {
  std::string db = layout::dataFileIn(folder);
  auto now = stamp(db);
  if (!now) return std::nullopt;
  {
    std::lock_guard<std::mutex> lock(knownLock);
    auto it = known.find(db);
    if (it != known.end() && it->second.size == now->size && it->second.modified == now->modified)
      return it->second.rev;
  }
  auto current = readFile(db);
  if (!current.value) return std::nullopt;
  std::string rev = inspectData(*current.value).rev;
  remember(db, rev);
  return rev;
}

Outcome writeDBIn(const std::string& folder, std::string_view content,
                  const std::optional<std::string>& base) {
  DataInfo info = inspectData(content);
  if (!info.shapeOk) return Failure{refusal(info)};
  // The page merged against `base`; a file that moved on since (another computer's copy
  // arriving through the cloud drive) must be merged again, never overwritten.
  if (base) {
    auto rev = currentRev(folder);
    if (rev && *rev != *base) return Failure{"conflict", false, true};
  }
  std::string backups = layout::backupsIn(folder);
  if (auto err = makeDirs(backups)) return err;

  std::string db = layout::dataFileIn(folder);
  std::string daily = joinPath(backups, dailyBackupName(std::time(nullptr)));
  std::error_code ec;
  bool haveDb = fs::exists(platform::fsPath(db), ec) && !ec;
  std::error_code dailyEc;
  auto dailyStatus = fs::status(platform::fsPath(daily), dailyEc);
  bool dailyMissing = !dailyEc ? !fs::exists(dailyStatus) : dailyEc == std::errc::no_such_file_or_directory;
  // A failed copy leaves no file behind, so the next write of the day tries again; it must not
  // stop the save.
  if (haveDb && dailyMissing && copyFile(db, daily).ok()) pruneBackups(backups);

  if (auto err = writeFileAtomically(db, content, dataFileRename)) return err;
  remember(db, info.rev);
  return std::nullopt;
}

void removeStaleTemps(const std::string& folder) {
  removeQuietly(tempFileFor(layout::dataFileIn(folder)));
  std::string backups = layout::backupsIn(folder);
  std::error_code ec;
  for (fs::directory_iterator it(platform::fsPath(backups), ec), end; !ec && it != end; it.increment(ec)) {
    std::string name = platform::pathText(it->path().filename());
    if (layout::countsAsBackup(name) && layout::endsWith(name, tempSuffix))
      removeQuietly(joinPath(backups, name));
  }
}

void removeStaleTemps() {
  removeQuietly(tempFileFor(configPath()));
  removeStaleTemps(dataDir());
}
