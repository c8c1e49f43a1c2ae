// Conflicted copies of a data file: when two computers write db.json while apart, a cloud-drive
// client keeps both files side by side under a name of its own ("db (PC's conflicted copy
// 2026-12-16).json", "db-PC.json", "db (1).json", "db 2.json", "db (PC).json"). The host only
// finds, reads and puts such copies away; merging them is the page's business.
#pragma once

#include <boost/json/array.hpp>
#include <optional>
#include <string>

#include "outcome.h"

// Whether `name` (a plain file name) is one a cloud client gives a conflicting copy of db.json.
// Backup names ("db-" and a date), the temporary file and db.json itself are not.
bool conflictedCopyName(const std::string& name);

// The conflicted copies beside the folder's db.json that hold a data file of this app, in name
// order. Each element: {"name", "size", "modified"} as listed backups have them. Never fails:
// an unreadable folder or file only shortens the list.
boost::json::array listConflicts(const std::string& folder);

// The text of one conflicted copy; "not a conflicted copy" for any other name.
Result<std::string> readConflict(const std::string& folder, const std::string& name);

// Moves one conflicted copy into the folder's backups under a labelled backup name, so it
// leaves the synced folder but can still be restored, and answers that name (also when only
// removing the copy afterwards failed). A name already taken is never replaced.
// With `rev`, the copy must still carry that revision: one a cloud client replaced since the
// page merged it holds work not merged yet and stays where it is.
Result<std::optional<std::string>> moveConflict(const std::string& folder, const std::string& name,
                                                const std::string& label,
                                                const std::optional<std::string>& rev = std::nullopt);
