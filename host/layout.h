// The layout of a folder that holds a data file: the file itself, the temporary file that
// replaces it, and the backups folder with the names of its files. Every other file builds
// these paths from here.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "fileio.h"

namespace layout {

inline constexpr std::string_view dataFile = "db.json";
inline constexpr std::string_view backupsFolder = "backups";
// Every backup name begins and ends so; pruning goes by the beginning alone.
inline constexpr std::string_view backupPrefix = "db-";
inline constexpr std::string_view backupSuffix = ".json";
// How many backups the daily pruning keeps.
inline constexpr std::size_t keptBackups = 60;

inline std::string dataFileIn(const std::string& folder) { return joinPath(folder, std::string(dataFile)); }
inline std::string backupsIn(const std::string& folder) {
  return joinPath(folder, std::string(backupsFolder));
}

inline bool startsWith(std::string_view s, std::string_view head) { return s.substr(0, head.size()) == head; }
inline bool endsWith(std::string_view s, std::string_view tail) {
  return s.size() >= tail.size() && s.substr(s.size() - tail.size()) == tail;
}
// Counted, and so pruned, as a backup.
inline bool countsAsBackup(std::string_view name) { return startsWith(name, backupPrefix); }
// Listed as a backup.
inline bool isBackupName(std::string_view name) {
  return startsWith(name, backupPrefix) && endsWith(name, backupSuffix);
}

}  // namespace layout
