// Conflicted copies of a data file: when two computers write db.json while apart, a cloud-drive
// client keeps both files side by side under a name of its own ("db (PC's conflicted copy
// 2026-12-16).json", "db-PC.json", "db (1).json", "db 2.json", "db (PC).json",
// "db.sync-conflict-20261216-101010-ABCDEF7.json", "db_conflict-20261216-101010.json"). The host
// only finds, reads and puts such copies away; merging them is the page's business.
#pragma once

#include <boost/json/array.hpp>
#include <functional>
#include <optional>
#include <string>

#include "outcome.h"

// Whether `name` (a plain file name) may be one a cloud client gives a conflicting copy of
// db.json. Backup names ("db-" and a date), the temporary file, db.json itself and names with a
// control character are not.
bool conflictedCopyName(const std::string& name);

// Whether a file named `name` whose own "meta.savedBy" is `savedBy` is a conflicted copy. A name
// whose only mark is a computer's name ("db-PC.json", "db (PC).json") looks the same as one a
// person gave a file ("db-old.json", "db (copy).json"): it counts only when the file was saved
// by that computer.
bool conflictedCopy(const std::string& name, const std::string& savedBy);

// The conflicted copies beside the folder's db.json, in name order, each as
// {"name", "size", "modified", "readable"} (the first three as listed backups have them).
// "readable" is false for a copy that is not a whole data file of this app in valid UTF-8 (empty,
// cut off mid-sync, another program's): it is shown, never merged or moved. Never fails: an
// unreadable folder only shortens the list.
// A copy a move left under its private name when the host stopped midway goes back under its
// own name first (or a free numbered one when that is taken), so it is listed again; a copy a
// move of this process holds right now is left to that move.
boost::json::array listConflicts(const std::string& folder);

// The text of one conflicted copy; "not a conflicted copy" for any other name.
Result<std::string> readConflict(const std::string& folder, const std::string& name);

// Moves one conflicted copy into the folder's backups under a labelled backup name, so it
// leaves the synced folder but can still be restored, and answers that name. A name already
// taken is never replaced, and a copy that is not readable stays where it is.
// With `rev`, the copy must still carry that revision: one a cloud client replaced since the
// page merged it holds work not merged yet and stays in the synced folder (under its own name,
// or under a free copy name when yet another copy took that one meanwhile).
// `afterTaking` runs once the copy is taken out from under its name, before it is checked: the
// place where a cloud client may drop a newer copy under the name, for tests to do so.
Result<std::optional<std::string>> moveConflict(const std::string& folder, const std::string& name,
                                                const std::string& label,
                                                const std::optional<std::string>& rev = std::nullopt,
                                                const std::function<void()>& afterTaking = {});
