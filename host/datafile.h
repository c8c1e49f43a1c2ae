// The data file of a folder: reading it, and replacing it safely (shape check, revision check,
// daily backup with pruning, temporary file and rename).
#pragma once

#include <optional>
#include <string>
#include <string_view>

// Callers of the data file nearly always need the data folder, the file helpers and the lock
// along with it.
#include "config.h"
#include "datalock.h"
#include "fileio.h"
#include "outcome.h"

// The data folder's data file; no data (and no error) when there is none.
Result<std::optional<std::string>> readDB();

// With a `base` revision, the write fails with a conflict when the file on disk has another one.
Outcome writeDB(std::string_view content, const std::optional<std::string>& base = std::nullopt);
Outcome writeDBIn(const std::string& folder, std::string_view content,
                  const std::optional<std::string>& base = std::nullopt);
// The revision of the data file in `folder`; nullopt when there is no readable file.
std::optional<std::string> currentRev(const std::string& folder);

// Removes the temporary files a crash or a failed write left in `folder` (beside the data file
// and in its backups folder). Only for folders this host alone writes at the moment.
void removeStaleTemps(const std::string& folder);
// The same for the data folder and the configuration file, at start-up.
void removeStaleTemps();
