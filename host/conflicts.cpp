// Conflicted copies of a data file: finding them beside db.json, reading one, and putting one
// away among the folder's backups.
#include "conflicts.h"

#include <algorithm>
#include <boost/json.hpp>
#include <chrono>
#include <ctime>
#include <filesystem>
#include <vector>

#include "backups.h"
#include "datafile.h"
#include "layout.h"
#include "shape.h"
#include "platform.h"

namespace fs = std::filesystem;

namespace {

// The data file's name split where a cloud client puts its mark: "db" + mark + ".json".
const std::string stem(layout::dataFile.substr(0, layout::dataFile.size() - layout::backupSuffix.size()));
const std::string ext(layout::backupSuffix);

bool isDigit(char c) { return c >= '0' && c <= '9'; }

bool allDigits(const std::string& s) { return !s.empty() && std::all_of(s.begin(), s.end(), isDigit); }

// "YYYY-MM-DD" at the start: every backup name continues "db-" so.
bool startsWithDate(const std::string& s) {
  if (s.size() < 10) return false;
  for (size_t i = 0; i < 10; ++i) {
    bool dash = i == 4 || i == 7;
    if (dash ? s[i] != '-' : !isDigit(s[i])) return false;
  }
  return true;
}

bool plainName(const std::string& name) {
  return !name.empty() && name.find('/') == std::string::npos && name.find('\\') == std::string::npos &&
         name != "." && name != "..";
}

}  // namespace

bool conflictedCopyName(const std::string& name) {
  if (!plainName(name)) return false;
  if (name.size() <= stem.size() + ext.size()) return false;
  if (name.compare(0, stem.size(), stem) != 0) return false;
  if (name.compare(name.size() - ext.size(), ext.size(), ext) != 0) return false;
  // What the cloud client put between "db" and ".json".
  std::string mid = name.substr(stem.size(), name.size() - stem.size() - ext.size());
  // "db (1)", "db (PC-NAME)", "db (PC-NAME's conflicted copy 2026-12-16)"
  if (mid.size() > 3 && mid.rfind(" (", 0) == 0 && mid.back() == ')') return true;
  // "db 2": a number only, as iCloud Drive counts
  if (mid.size() > 1 && mid[0] == ' ' && allDigits(mid.substr(1))) return true;
  // "db-PC-NAME", but never a backup ("db-2024-05-01…") that strayed out of the backups folder
  if (mid.size() > 1 && mid[0] == '-' && !startsWithDate(mid.substr(1))) return true;
  return false;
}

boost::json::array listConflicts(const std::string& folder) {
  std::vector<fs::path> entries;
  std::error_code ec;
  for (fs::directory_iterator it(platform::fsPath(folder), ec), end; !ec && it != end; it.increment(ec)) {
    std::error_code typeEc;
    if (it->is_regular_file(typeEc) && !typeEc &&
        conflictedCopyName(platform::pathText(it->path().filename())))
      entries.push_back(it->path());
  }
  std::sort(entries.begin(), entries.end(), [](const fs::path& a, const fs::path& b) {
    return platform::pathText(a.filename()) < platform::pathText(b.filename());
  });
  boost::json::array out;
  for (const auto& p : entries) {
    // Another program's "db (1).json" looks the same by name: only a data file of ours counts.
    auto r = readFile(platform::pathText(p));
    if (!r.value || !hasDataShape(*r.value)) continue;
    std::error_code timeEc;
    auto mtime = fs::last_write_time(p, timeEc);
    if (timeEc) continue;
    auto sys = std::chrono::file_clock::to_sys(mtime);
    boost::json::object item;
    item["name"] = platform::pathText(p.filename());
    item["size"] = static_cast<std::uint64_t>(r.value->size());
    item["modified"] = rfc3339Local(std::chrono::system_clock::to_time_t(sys));
    out.push_back(std::move(item));
  }
  return out;
}

Result<std::string> readConflict(const std::string& folder, const std::string& name) {
  if (!conflictedCopyName(name)) return {"", Failure{"not a conflicted copy"}};
  auto r = readFile(joinPath(folder, name));
  if (r.error) {
    r.error->notFound = false;  // the call names the file it meant: a 400, never a 404
    return {"", r.error};
  }
  if (!r.value) return {"", Failure{"the conflicted copy is gone"}};
  return {*r.value, std::nullopt};
}

Result<std::optional<std::string>> moveConflict(const std::string& folder, const std::string& name,
                                                const std::string& label,
                                                const std::optional<std::string>& rev) {
  if (!conflictedCopyName(name)) return {std::nullopt, Failure{"not a conflicted copy"}};
  std::string source = joinPath(folder, name);
  auto r = readFile(source);
  if (r.error) return {std::nullopt, Failure{r.error->text}};
  if (!r.value) return {std::nullopt, Failure{"the conflicted copy is gone"}};
  // Only a copy that is still a data file goes among the backups, where a restore would take it.
  DataInfo info = inspectData(*r.value);
  if (!info.shapeOk) return {std::nullopt, Failure{refusal(info)}};
  if (rev && info.rev != *rev)
    return {std::nullopt, Failure{"the conflicted copy changed since it was read"}};

  std::string backups = layout::backupsIn(folder);
  if (auto err = makeDirs(backups)) return {std::nullopt, Failure{err->text}};
  // Two copies put away within the same second would get one name: count on instead of
  // replacing the backup already there.
  std::string clean = cleanLabel(label);
  std::time_t now = std::time(nullptr);
  std::string target;
  for (int n = 1; n <= 100 && target.empty(); ++n) {
    std::string candidate = labelledBackupName(now, n == 1 ? clean : clean + "-" + std::to_string(n));
    std::error_code ec;
    if (!fs::exists(platform::fsPath(joinPath(backups, candidate)), ec) && !ec) target = candidate;
  }
  if (target.empty()) return {std::nullopt, Failure{"no free backup name"}};

  // The bytes read above go to a temporary file that is renamed into place, so a backup is
  // never half written; only then does the copy leave the synced folder.
  if (auto err = writeFileAtomically(joinPath(backups, target), *r.value)) return {std::nullopt, err};
  std::error_code ec;
  fs::remove(platform::fsPath(source), ec);
  // The backup is in place; a copy that could not be removed (a cloud client holding it open)
  // is still reported, so the page does not count it as put away.
  if (ec) return {target, Failure{platform::errorText(ec)}};
  return {target, std::nullopt};
}
