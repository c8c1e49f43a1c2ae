// How the host hands a script to PowerShell, and the scripts of installation and removal.
// A script travels as Base64 of its UTF-16LE text (-EncodedCommand), so no quoting rule of the
// command line ever meets it; and no changing value (a path, a version) is ever written into a
// script's text: each script reads them from environment variables set for that one run, so a
// folder named "O'Brien $Söhne" can neither break the script nor run as code.
#pragma once

#include <string>
#include <vector>

#include "platform.h"

namespace powershell {

// Base64 of the script's UTF-16LE text, as -EncodedCommand takes it.
std::string encodeCommand(const std::string& script);

// PowerShell's arguments for running `script`: no profile, no prompts, no execution policy in
// the way, and the script encoded.
std::vector<std::string> arguments(const std::string& script);

// Writes the menu and desktop shortcuts and the installed-programs entry; stops at its first
// error. Reads INV_EXE, INV_DIR and INV_VER.
extern const char* const installScript;
// Deletes the shortcuts of both names and the installed-programs entry, silently.
extern const char* const removalScript;
// Waits 2 seconds, then deletes INV_DIR and INV_PROFILE with everything in them, silently.
extern const char* const delayedRemovalScript;

// The environment entries ("NAME=value") of the install script for `entry`.
std::vector<std::string> installEnvironment(const platform::InstallEntry& entry);
// The environment entries of the delayed removal.
std::vector<std::string> delayedRemovalEnvironment(const std::string& installDir,
                                                   const std::string& profileFolder);

}  // namespace powershell
