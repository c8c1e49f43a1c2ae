// Backup file names, snapshots on request, and listing and reading a folder's backups.
#pragma once

#include <boost/json/array.hpp>
#include <ctime>
#include <optional>
#include <string>

#include "outcome.h"

// "db-YYYY-MM-DD.json" for the local date of `t`.
std::string dailyBackupName(std::time_t t);
// "db-YYYY-MM-DD-<label>-HHMMSS.json" for the local date and time of `t`; the label as given.
std::string labelledBackupName(std::time_t t, const std::string& label);
// Keeps ASCII letters, digits and "-"; "manual" when nothing is left.
std::string cleanLabel(const std::string& label);
// A backup name may be read when it starts "db-", ends ".json" and names no other folder.
bool validBackupName(const std::string& name);

std::string backupDir();

// Copies the folder's db.json into its backups under a labelled name and answers that name; no
// name (and no error) when the folder holds no db.json. A failed copy still names the file it
// meant to make.
Result<std::optional<std::string>> snapshot(const std::string& folder, const std::string& label);
// Each element: {"name", "size", "modified"} in that order; modified as RFC 3339 local time.
boost::json::array listBackups(const std::string& folder);
Result<std::string> readBackup(const std::string& folder, const std::string& name);
// Stores `content` in the folder's backups as "db-<date>-unsaved-<time>.json"; answers the name.
std::optional<std::string> keepUnsaved(const std::string& folder, const std::string& content);
// RFC 3339 with whole seconds in local time, "Z" when local time is UTC.
std::string rfc3339Local(std::time_t t);
