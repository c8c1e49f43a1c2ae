// The executable as its own installer: the command-line step that runs before start-up, the
// per-user install (copy, shortcuts, installed-programs entry), the update over a running copy,
// and the removal, which never touches the user's data.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "lifecycle.h"
#include "outcome.h"

// The version written into the list of installed programs.
constexpr const char* installVersion = "1.0";

// The per-user install folder: <local app data>/Programs/Invoicing.
std::string installDir();
// The installed executable inside it.
std::string installedExe();
// The folder that holds the browser profile and the configuration file (<local app data>/Invoicing).
std::string profileParent();

// The first step of start-up. `args` are the arguments after the program name, `exe` the
// running executable's path, `port` where a running copy would answer. Returns true when the
// process is done (it then ends with code 0), false when start-up goes on.
bool handleCommandLine(const std::vector<std::string>& args, const std::string& exe, int port = defaultPort);

// Installs the executable at `source`: creates the install folder, copies the file (several
// attempts: a copy just told to quit may hold it for a moment) and writes the shortcuts and
// the installed-programs entry.
Outcome install(const std::string& source);

// Asks, stops a running copy on `port`, removes the shortcuts and the entry, says where the
// data stays and has the program's folders deleted once this process has ended.
void uninstall(int port = defaultPort);

// How many times install tries to copy the executable.
constexpr int copyAttempts = 5;
// Replaces the wait between two copy attempts (1 second), or restores it with nullptr. For
// tests; `failed` counts the attempts that failed so far.
void setCopyRetryPause(std::function<void(int failed)> pause);

// The folders removal deletes once the process has ended: the install folder and the profile
// parent, each left out ("") when the data folder lies inside it.
std::pair<std::string, std::string> foldersToRemove(const std::string& dataFolder);

// Whether two folder paths name the same folder once cleaned, letter case ignored.
bool sameFolderText(const std::string& a, const std::string& b);
