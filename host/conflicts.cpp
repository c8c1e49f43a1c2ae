// Conflicted copies of a data file: finding them beside db.json, reading one, and putting one
// away among the folder's backups.
#include "conflicts.h"

#include <algorithm>
#include <atomic>
#include <boost/json.hpp>
#include <chrono>
#include <ctime>
#include <filesystem>
#include <mutex>
#include <set>
#include <vector>

#include "backups.h"
#include "datafile.h"
#include "layout.h"
#include "platform.h"
#include "shape.h"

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
  if (name.empty() || name == "." || name == "..") return false;
  // A NUL cuts the name short where the system reads it ("db (1).json\0x" opens another file);
  // no cloud client puts any control character into a name, so none counts, as in backup names.
  for (unsigned char c : name)
    if (c == '/' || c == '\\' || c < 0x20 || c == 0x7F) return false;
  return true;
}

// `s` from `at` on holds `count` digits.
bool digitsAt(const std::string& s, size_t at, size_t count) {
  if (s.size() < at + count) return false;
  return std::all_of(s.begin() + at, s.begin() + at + count, isDigit);
}

// "-YYYYMMDD-HHMMSS" at `at`: the time stamp Syncthing and ownCloud put into a copy's name.
bool stampAt(const std::string& s, size_t at) {
  return s.size() >= at + 16 && s[at] == '-' && digitsAt(s, at + 1, 8) && s[at + 9] == '-' &&
         digitsAt(s, at + 10, 6);
}

bool deviceId(const std::string& s) {
  return s.size() == 7 &&
         std::all_of(s.begin(), s.end(), [](char c) { return isDigit(c) || (c >= 'A' && c <= 'Z'); });
}

// How a name marks a copy of db.json.
struct Mark {
  bool copy = false;
  // The computer's name when that is the name's only mark; "" when the name counts by itself.
  std::string computer;
};

Mark markOf(const std::string& name) {
  Mark none;
  if (!plainName(name)) return none;
  if (name.size() <= stem.size() + ext.size()) return none;
  if (name.compare(0, stem.size(), stem) != 0) return none;
  if (name.compare(name.size() - ext.size(), ext.size(), ext) != 0) return none;
  // What the cloud client put between "db" and ".json".
  std::string mid = name.substr(stem.size(), name.size() - stem.size() - ext.size());
  // "db (1)", "db (PC-NAME's conflicted copy 2026-12-16)", and "db (PC-NAME)"
  if (mid.size() > 3 && mid.rfind(" (", 0) == 0 && mid.back() == ')') {
    std::string inner = mid.substr(2, mid.size() - 3);
    if (allDigits(inner) || inner.find("conflicted copy") != std::string::npos) return {true, ""};
    return {true, inner};
  }
  // "db 2": a number only, as iCloud Drive counts
  if (mid.size() > 1 && mid[0] == ' ' && allDigits(mid.substr(1))) return {true, ""};
  // "db.sync-conflict-20261216-101010-ABCDEF7": a time and the short id of the other device
  const std::string sync = ".sync-conflict";
  if (mid.rfind(sync, 0) == 0)
    return {stampAt(mid, sync.size()) && mid.size() > sync.size() + 17 && mid[sync.size() + 16] == '-' &&
                deviceId(mid.substr(sync.size() + 17)),
            ""};
  // "db_conflict-20261216-101010"
  const std::string owned = "_conflict";
  if (mid.rfind(owned, 0) == 0) return {mid.size() == owned.size() + 16 && stampAt(mid, owned.size()), ""};
  // "db-PC-NAME", but never a backup ("db-2024-05-01…") that strayed out of the backups folder
  if (mid.size() > 1 && mid[0] == '-' && !startsWithDate(mid.substr(1))) return {true, mid.substr(1)};
  return none;
}

// A free name that counts as a copy by itself, for a copy that cannot go back under its own.
std::string numberedCopyName(int n) { return stem + " (" + std::to_string(n) + ")" + ext; }

// Puts a copy taken out from under its name back into the synced folder, under that name or,
// when another copy took it meanwhile, under a free numbered one; nothing is ever replaced.
// Answers the name it went back under, or nullopt when every rename failed (the copy then stays
// under its private name, still whole).
std::optional<std::string> putBack(const std::string& folder, const std::string& taken,
                                   const std::string& name) {
  if (!platform::renameNoReplace(taken, joinPath(folder, name))) return name;
  for (int n = 1; n <= 1000; ++n)
    if (!platform::renameNoReplace(taken, joinPath(folder, numberedCopyName(n)))) return numberedCopyName(n);
  return std::nullopt;
}

const std::string movingSuffix = ".moving";

// A name of the folder's own that no cloud client and no other move uses, and that is never
// listed as a copy.
std::string privateName(const std::string& name) {
  static std::atomic<unsigned> counter{0};
  return name + "." + std::to_string(platform::processId()) + "-" + std::to_string(++counter) + movingSuffix;
}

// The copy's own name inside a private name ("db (1).json.123-4.moving" holds "db (1).json");
// nullopt for any other name, and for one that would not hold a copy.
std::optional<std::string> takenFrom(const std::string& file) {
  if (file.size() <= movingSuffix.size() ||
      file.compare(file.size() - movingSuffix.size(), movingSuffix.size(), movingSuffix) != 0)
    return std::nullopt;
  std::string rest = file.substr(0, file.size() - movingSuffix.size());
  size_t dot = rest.rfind('.');
  if (dot == std::string::npos) return std::nullopt;
  std::string tag = rest.substr(dot + 1);
  size_t dash = tag.find('-');
  if (dash == std::string::npos || !allDigits(tag.substr(0, dash)) || !allDigits(tag.substr(dash + 1)))
    return std::nullopt;
  std::string name = rest.substr(0, dot);
  if (!conflictedCopyName(name)) return std::nullopt;
  return name;
}

// The private names this process's moves hold right now. Each is held from before the copy is
// renamed to it until the copy has left it, so a listing tells a move in progress from one a
// crash cut short. Names alone will do: the counter makes each one unique within the process,
// and a file with this process's id that is not held was left by an earlier process that had
// the same id.
std::mutex heldLock;
std::set<std::string> held;

class Holding {
 public:
  explicit Holding(std::string file) : file_(std::move(file)) {
    std::lock_guard<std::mutex> guard(heldLock);
    held.insert(file_);
  }
  ~Holding() {
    std::lock_guard<std::mutex> guard(heldLock);
    held.erase(file_);
  }
  Holding(const Holding&) = delete;
  Holding& operator=(const Holding&) = delete;

 private:
  std::string file_;
};

// A move cut short (the host crashed, the power went) leaves the copy under its private name,
// where it is never listed and the work in it never merged: it goes back under its own name, or
// a free numbered one, as a move that fails puts it back. The lock stays held while it does, so
// no move can take a name that is being put back.
void recoverLeftovers(const std::string& folder) {
  std::vector<std::pair<std::string, std::string>> leftovers;  // private name, copy's name
  std::error_code ec;
  for (fs::directory_iterator it(platform::fsPath(folder), ec), end; !ec && it != end; it.increment(ec)) {
    std::error_code typeEc;
    std::string file = platform::pathText(it->path().filename());
    if (!it->is_regular_file(typeEc) || typeEc) continue;
    if (auto name = takenFrom(file)) leftovers.emplace_back(file, *name);
  }
  std::lock_guard<std::mutex> guard(heldLock);
  for (const auto& [file, name] : leftovers)
    if (!held.count(file)) putBack(folder, joinPath(folder, file), name);
}

}  // namespace

bool conflictedCopyName(const std::string& name) { return markOf(name).copy; }

bool conflictedCopy(const std::string& name, const std::string& savedBy) {
  Mark m = markOf(name);
  if (!m.copy) return false;
  if (m.computer.empty()) return true;
  // Compared as the names appear: the cloud client copies the computer's name into the file's
  // name as it is.
  return m.computer == savedBy;
}

boost::json::array listConflicts(const std::string& folder) {
  recoverLeftovers(folder);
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
    std::string name = platform::pathText(p.filename());
    auto r = readFile(platform::pathText(p));
    DataInfo info = r.value ? inspectData(*r.value) : DataInfo{};
    // A name that only carries a computer's name may be one a person gave a file; a copy cut off
    // mid-sync still counts when what arrived names that computer.
    if (!conflictedCopy(name, info.savedBy)) continue;
    std::error_code sizeEc, timeEc;
    std::uint64_t size = r.value ? r.value->size() : fs::file_size(p, sizeEc);
    auto mtime = fs::last_write_time(p, timeEc);
    if (timeEc || sizeEc) continue;  // gone since it was listed
    auto sys = std::chrono::file_clock::to_sys(mtime);
    boost::json::object item;
    item["name"] = name;
    item["size"] = size;
    item["modified"] = rfc3339Local(std::chrono::system_clock::to_time_t(sys));
    item["readable"] = r.value.has_value() && info.shapeOk;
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
                                                const std::optional<std::string>& rev,
                                                const std::function<void()>& afterTaking) {
  if (!conflictedCopyName(name)) return {std::nullopt, Failure{"not a conflicted copy"}};
  std::string source = joinPath(folder, name);
  // The copy is first taken out from under its name in one rename, and only what was taken is
  // checked and put away: a newer copy a cloud client drops under the name after the check would
  // otherwise leave the synced folder unmerged.
  std::string privateFile = privateName(name);
  Holding holding(privateFile);
  std::string taken = joinPath(folder, privateFile);
  if (auto err = platform::renameNoReplace(source, taken)) {
    std::error_code ec;
    if (!fs::exists(platform::fsPath(source), ec) && !ec)
      return {std::nullopt, Failure{"the conflicted copy is gone"}};
    return {std::nullopt, Failure{*err}};
  }
  if (afterTaking) afterTaking();
  auto giveBack = [&](const std::string& why) -> Result<std::optional<std::string>> {
    if (!putBack(folder, taken, name))
      return {std::nullopt,
              Failure{why + "; it is kept as " + platform::pathText(fs::path(taken).filename())}};
    return {std::nullopt, Failure{why}};
  };

  auto r = readFile(taken);
  if (r.error) return giveBack(r.error->text);
  if (!r.value) return {std::nullopt, Failure{"the conflicted copy is gone"}};
  // Only a copy that is still a data file goes among the backups, where a restore would take it.
  DataInfo info = inspectData(*r.value);
  if (!info.shapeOk) return giveBack(refusal(info));
  if (!conflictedCopy(name, info.savedBy)) return giveBack("not a conflicted copy");
  if (rev && info.rev != *rev) return giveBack("the conflicted copy changed since it was read");

  std::string backups = layout::backupsIn(folder);
  if (auto err = makeDirs(backups)) return giveBack(err->text);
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
  if (target.empty()) return giveBack("no free backup name");

  // The bytes read above go to a temporary file that is renamed into place, so a backup is
  // never half written; only then does the copy leave the synced folder.
  if (auto err = writeFileAtomically(joinPath(backups, target), *r.value)) return giveBack(err->text);
  std::error_code ec;
  fs::remove(platform::fsPath(taken), ec);
  // The backup is in place; a copy that could not be removed (a cloud client holding it open)
  // goes back where the page sees it and is still reported, so the page does not count it as
  // put away.
  if (ec) {
    std::string why = platform::errorText(ec);
    putBack(folder, taken, name);
    return {target, Failure{why}};
  }
  return {target, std::nullopt};
}
