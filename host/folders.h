// Cloud-drive discovery, the device description the page syncs with, and choosing or moving
// the data folder.
#pragma once

#include <boost/json/value.hpp>
#include <string>
#include <vector>

#include "outcome.h"

struct CloudFolder {
  std::string name;  // the provider's label, e.g. "OneDrive (work or school)"
  std::string root;  // the drive's folder itself
};

// The cloud-drive folders found on this computer, in probe order, each folder once.
std::vector<CloudFolder> cloudFolders();
// The cloud folders as the page gets them ("name", "path", "root"); null when none was found.
// `dataFolder` is the current data folder; the offered path is that folder when it already lies
// inside the drive, else the drive joined with "Invoicing".
boost::json::value cloudTargets(const std::vector<CloudFolder>& found, const std::string& dataFolder);
// This computer's name ("Windows PC" when it cannot be read). INVOICING_DEVICE overrides it.
std::string deviceName();
// Whether two paths name the same folder (links resolved, letter case ignored).
bool samePath(const std::string& a, const std::string& b);
// Removes redundant separators, "." and ".." without touching the disk.
std::string cleanPath(const std::string& path);
// The "syncInfo" result.
boost::json::value syncInfo();
// Makes `path` the data folder; with mode "move" the current data and backups go along.
Outcome setFolder(const std::string& path, const std::string& mode);
// Shows the folder dialog; "" when cancelled.
std::string pickFolder();
