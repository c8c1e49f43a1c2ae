// Backup file names, snapshots on request, and listing and reading a folder's backups.
#include "backups.h"

#include <algorithm>
#include <boost/json.hpp>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <vector>

#include "config.h"
#include "fileio.h"
#include "layout.h"
#include "platform.h"

namespace fs = std::filesystem;

namespace {

std::string dateOf(const std::tm& tm) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday);
  return buf;
}

std::string timeOf(const std::tm& tm) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%02d%02d%02d", tm.tm_hour, tm.tm_min, tm.tm_sec);
  return buf;
}

}  // namespace

std::string dailyBackupName(std::time_t t) {
  return std::string(layout::backupPrefix) + dateOf(platform::localTime(t).tm) +
         std::string(layout::backupSuffix);
}

std::string labelledBackupName(std::time_t t, const std::string& label) {
  // One reading of the clock for both date and time, so a copy made at midnight is consistent.
  auto lt = platform::localTime(t);
  return std::string(layout::backupPrefix) + dateOf(lt.tm) + "-" + label + "-" + timeOf(lt.tm) +
         std::string(layout::backupSuffix);
}

std::string cleanLabel(const std::string& label) {
  std::string out;
  for (char c : label) {
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-') out += c;
  }
  return out.empty() ? "manual" : out;
}

bool validBackupName(const std::string& name) {
  if (!layout::isBackupName(name)) return false;
  // A separator would name another folder; a NUL would cut the name short on its way to the
  // system ("db-x\0.json" opens "db-x"); other control characters have no place in our names.
  for (unsigned char c : name)
    if (c == '/' || c == '\\' || c < 0x20 || c == 0x7F) return false;
  return true;
}

std::string backupDir() { return layout::backupsIn(dataDir()); }

std::string rfc3339Local(std::time_t t) {
  auto lt = platform::localTime(t);
  char buf[40];
  std::snprintf(buf, sizeof buf, "%sT%02d:%02d:%02d", dateOf(lt.tm).c_str(), lt.tm.tm_hour, lt.tm.tm_min,
                lt.tm.tm_sec);
  std::string out = buf;
  if (lt.utcOffset == 0) return out + "Z";
  long off = lt.utcOffset < 0 ? -lt.utcOffset : lt.utcOffset;
  std::snprintf(buf, sizeof buf, "%c%02ld:%02ld", lt.utcOffset < 0 ? '-' : '+', off / 3600, (off / 60) % 60);
  return out + buf;
}

namespace {

// A labelled backup name no file in `backups` has yet: two copies made within one second (two
// imports in a row) would otherwise get one name, and the second would replace the first.
std::optional<std::string> freeLabelledName(const std::string& backups, const std::string& label) {
  std::time_t now = std::time(nullptr);
  for (int n = 1; n <= 100; ++n) {
    std::string name = labelledBackupName(now, n == 1 ? label : label + "-" + std::to_string(n));
    std::error_code ec;
    if (!fs::exists(platform::fsPath(joinPath(backups, name)), ec) && !ec) return name;
  }
  return std::nullopt;
}

}  // namespace

Result<std::optional<std::string>> snapshot(const std::string& folder, const std::string& label) {
  std::string db = layout::dataFileIn(folder);
  std::error_code ec;
  if (!fs::exists(platform::fsPath(db), ec) || ec) return {};
  std::string clean = cleanLabel(label);
  std::string backups = layout::backupsIn(folder);
  if (auto err = makeDirs(backups)) return {std::nullopt, err};
  auto free = freeLabelledName(backups, clean);
  if (!free) return {std::nullopt, Failure{"no free backup name"}};
  std::string name = *free;
  // The copy appears whole or not at all: a full disk leaves no empty backup to list.
  Outcome err = copyFile(db, joinPath(backups, name));
  // A failed copy still names the file it meant to write, so the call reports 400, not 404.
  if (err) err->notFound = false;
  return {name, err};
}

boost::json::array listBackups(const std::string& folder) {
  boost::json::array out;
  std::vector<fs::path> entries;
  std::error_code ec;
  for (fs::directory_iterator it(platform::fsPath(layout::backupsIn(folder)), ec), end; !ec && it != end;
       it.increment(ec))
    entries.push_back(it->path());
  std::sort(entries.begin(), entries.end(), [](const fs::path& a, const fs::path& b) {
    return platform::pathText(a.filename()) < platform::pathText(b.filename());
  });
  for (const auto& p : entries) {
    std::string name = platform::pathText(p.filename());
    if (!layout::isBackupName(name)) continue;
    std::error_code sizeEc, timeEc;
    auto size = fs::file_size(p, sizeEc);
    auto mtime = fs::last_write_time(p, timeEc);
    if (sizeEc || timeEc) continue;
    auto sys = std::chrono::file_clock::to_sys(mtime);
    boost::json::object item;
    item["name"] = name;
    item["size"] = static_cast<std::uint64_t>(size);
    item["modified"] = rfc3339Local(std::chrono::system_clock::to_time_t(sys));
    out.push_back(std::move(item));
  }
  return out;
}

Result<std::string> readBackup(const std::string& folder, const std::string& name) {
  if (!validBackupName(name)) return {"", Failure{"bad backup name"}};
  auto r = readFile(joinPath(layout::backupsIn(folder), name));
  if (r.error) {
    // The call answers a value with this failure, so it is a 400, never a 404.
    r.error->notFound = false;
    return {"", r.error};
  }
  return {*r.value, std::nullopt};
}

std::optional<std::string> keepUnsaved(const std::string& folder, const std::string& content) {
  std::string backups = layout::backupsIn(folder);
  if (!makeDirs(backups).ok()) return std::nullopt;
  auto name = freeLabelledName(backups, "unsaved");
  if (!name || !writeFileAtomically(joinPath(backups, *name), content).ok()) return std::nullopt;
  return *name;
}
