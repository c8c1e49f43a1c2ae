// The configuration file and the data folder it names: where the user's data lives.
#pragma once

#include <boost/json/object.hpp>
#include <string>

#include "outcome.h"

std::string configPath();
// The configuration object; empty when the file is missing, unreadable or not a JSON object.
boost::json::object readConfig();
// Writes the configuration object indented one space per level, keys sorted, no final line
// feed, replacing the file whole.
Outcome writeConfig(const boost::json::object& config);

// The default data folder for a given profile folder and Documents folder (no caching).
std::string defaultDataDirFor(const std::string& home, const std::string& documents);
// The default data folder, decided once per process.
std::string defaultDataDir();
// The chosen data folder from the configuration, else the default one.
std::string dataDir();
// The data file of the data folder.
std::string dbPath();
