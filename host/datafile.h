// The data folder, the configuration file and the data file: where data lives, reading it, and
// replacing it safely (shape check, daily backup, pruning, temporary file and rename).
#pragma once

#include <boost/json/object.hpp>
#include <mutex>
#include <optional>
#include <string>

#include "outcome.h"

// Serialises every file operation of the host; also taken by the exit paths so that ending
// the process never cuts a write in half. Not re-entrant.
std::mutex& dataLock();

std::string configPath();
boost::json::object readConfig();
// Writes the configuration object indented one space per level, keys sorted, no final line feed.
Outcome writeConfig(const boost::json::object& config);

// The default data folder for a given profile folder and Documents folder (no caching).
std::string defaultDataDirFor(const std::string& home, const std::string& documents);
// The default data folder, decided once per process.
std::string defaultDataDir();
// The chosen data folder from the configuration, else the default one.
std::string dataDir();
std::string dbPath();

// Joins path parts with the system's separator.
std::string joinPath(const std::string& a, const std::string& b);

// What the host needs to know of a data file's content: whether it has the shape of one (one
// JSON object with a member "settings" that is not null) and its revision ("meta.rev", "" when
// it has none).
struct DataInfo {
  bool shapeOk = false;
  std::string rev;
};
DataInfo inspectData(const std::string& content);
bool hasDataShape(const std::string& content);
// The revision of the data file in `folder`; nullopt when there is no readable file.
std::optional<std::string> currentRev(const std::string& folder);

// Creates a folder with all missing parents.
Outcome makeDirs(const std::string& folder);

struct FileRead {
  std::optional<std::string> bytes;  // nullopt: no such file (not an error) or a failure
  Outcome error;
};
FileRead readFile(const std::string& path);
FileRead readDB();

// With a `base` revision, the write fails with a conflict when the file on disk has another one.
Outcome writeDB(const std::string& content, const std::optional<std::string>& base = std::nullopt);
Outcome writeDBIn(const std::string& folder, const std::string& content,
                  const std::optional<std::string>& base = std::nullopt);
Outcome copyFile(const std::string& source, const std::string& destination);

// How many backups the daily pruning keeps.
constexpr size_t keptBackups = 60;
