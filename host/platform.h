// The one seam between the host and the operating system. Everything the host asks of the
// system beyond standard C++ goes through these functions; platform_posix.cpp and
// platform_win32.cpp each implement all of them. No other file tests for the platform.
#pragma once

#include <chrono>
#include <cstdint>
#include <ctime>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace platform {

// The system's text for an error, in UTF-8 (the C++ library's own text is in the local code
// page on Windows, which garbles every non-English message).
std::string errorText(const std::error_code& ec);

// Returns the value of the environment variable `name` (UTF-8), or "" when it is unset.
std::string env(const std::string& name);

// Converts a UTF-8 path text into a filesystem path, and back. Every path the host builds goes
// through these so that non-ASCII folder names survive on every system.
std::filesystem::path fsPath(const std::string& utf8);
std::string pathText(const std::filesystem::path& p);

// The user's profile folder: USERPROFILE when set, else the home folder.
std::string homeDir();

// The user's Documents folder; falls back to <home>/Documents.
std::string documentsDir();

// The per-user application data folder: LOCALAPPDATA when set, else the system's equivalent.
std::string localAppData();

// The computer's name, or "" when it cannot be read.
std::string hostName();

// Roots of the mounted drives on which a synced "My Drive" folder may appear (D: to Z: on
// Windows, in order). Empty where the system has no drive letters.
std::vector<std::string> driveRoots();

// Resolves symbolic links (and junctions) of an existing path; nullopt when that fails.
std::optional<std::string> realPath(const std::string& path);

// Local calendar time of `t` with its offset from UTC in seconds.
struct LocalTime {
  std::tm tm{};
  long utcOffset = 0;
};
LocalTime localTime(std::time_t t);

// Writes `bytes` to `path` (created or truncated, an ordinary file) and flushes them to the
// disk before returning. On failure returns the system's error text; on success nullopt.
std::optional<std::string> writeFileDurably(const std::string& path, std::string_view bytes);

// Copies the bytes of `from` into `to` (created or truncated, an ordinary file; no timestamps or
// attributes are copied) and flushes them to the disk before returning. On failure returns the
// system's error text, and `to` may hold part of the bytes; on success nullopt.
std::optional<std::string> copyFileDurably(const std::string& from, const std::string& to);

// Renames `from` over `to`, replacing it, and makes the rename itself durable. On failure
// returns the system's error text; on success nullopt.
std::optional<std::string> replaceFile(const std::string& from, const std::string& to);

// Renames `from` to `to` in one step, only when nothing is named `to` yet: a file that appeared
// under that name meanwhile is never replaced. On failure (also when `to` exists) returns the
// system's error text and `from` is left as it was; on success nullopt.
std::optional<std::string> renameNoReplace(const std::string& from, const std::string& to);

// Shows a message box with the host's title, the text and the style (Windows MB_* numbers,
// brought to the front); waits for the user and returns the button code (1 OK, 2 Cancel,
// 6 Yes, 7 No).
int msgBox(const std::string& text, unsigned style);

// Where a browser that can open an application window may be installed, in order of
// preference. Paths that do not exist are left in; the caller skips them.
std::vector<std::string> browserCandidates();

// A started process, owned by the caller; release() is implicit when it goes out of scope.
struct Process {
  std::intptr_t handle = 0;  // pid on POSIX, process HANDLE on Windows
  bool valid() const { return handle != 0; }
};

// Starts `exe` with `args`. On success returns a running process; on failure an invalid one.
Process startProcess(const std::string& exe, const std::vector<std::string>& args);

// Waits until a started process ends.
void waitProcess(Process p);

// Opens `url` in the user's default browser, in the background. Errors are ignored.
void openDefault(const std::string& url);

// Shows a native folder dialog and waits for it. Returns the chosen folder, or "" when the
// user cancelled or the dialog could not be shown.
std::string pickFolder(const std::string& prompt);

// Hands memory the process has freed back to the system where the allocator keeps it (after a
// request that held a data file of many megabytes). Never fails.
void releaseFreeMemory();

}  // namespace platform

namespace platform {
// Whether a listening socket should set SO_REUSEADDR. On POSIX it only lets a restarted host
// rebind past TIME_WAIT; on Windows it would let a second process bind the same port.
bool listenerReusesAddress();
}  // namespace platform

// ---- a file sent on a socket ----------------------------------------------------------------
// The data file travels to the page from the disk to the socket without a copy through this
// process (sendfile): reading it into memory first costs more than the rest of the reply
// together. The file is sent from a handle opened beforehand, with no lock held, which is sound
// only where a save can replace the file by rename while that handle stays open. POSIX allows
// that; Windows refuses to replace a file that any handle holds open, so there a held handle
// would make saves fail, and the file is read into memory instead.
namespace platform {

// A regular file open for reading, closed when this goes out of scope. Its size and the time it
// last changed are read from the open handle itself, so they describe the file that is sent
// even when another one takes its name meanwhile.
struct OpenFile {
  std::intptr_t handle = -1;    // a descriptor; -1 when none
  std::uint64_t size = 0;       // when it was opened
  std::int64_t changedAt = 0;   // the time of the last change when it was opened, in the system's units

  OpenFile() = default;
  OpenFile(OpenFile&& other) noexcept;
  OpenFile& operator=(OpenFile&& other) noexcept;
  OpenFile(const OpenFile&) = delete;
  OpenFile& operator=(const OpenFile&) = delete;
  ~OpenFile();
};

// Opens `path` for sending when it is a regular file; nullopt when it is something else or cannot
// be opened, and the caller then reads it the ordinary way (which reports why it failed).
// Always nullopt on Windows (see above).
std::optional<OpenFile> openToSend(const std::string& path);

// The file's bytes from its start, read through the handle (the file's `size` of them, or fewer
// when it has since been cut short). nullopt when reading fails.
std::optional<std::string> readAll(const OpenFile& file);

// Writes `head`, the file's `size` bytes from its start and `tail` to the connected socket
// `socket`, the file's bytes straight from the system's file cache, and gives up after `limit`.
// The socket may be blocking or not, and is left as it was. When the file turns out shorter than
// it was, or was written in place while it was being sent (by another program, or by a save
// whose rename failed), the tail is withheld and an error answered: the client sees a reply cut
// short rather than torn bytes in a whole one. After any error the connection is of no further
// use.
std::error_code sendWithFile(std::intptr_t socket, std::string_view head, const OpenFile& file,
                             std::string_view tail, std::chrono::milliseconds limit);

}  // namespace platform

// ---- installation ---------------------------------------------------------------------------
// What the command-line step, install and uninstall ask of the system. On Windows the shortcuts
// and the installed-programs entry are made by hidden PowerShell scripts; the POSIX stand-in
// writes .desktop entries for the menu and the desktop and a small manifest file instead.
namespace platform {

// The command-line arguments after the program name, in UTF-8. Windows reads its own wide
// command line (argv there is in the local code page); POSIX takes argv as it is.
std::vector<std::string> arguments(int argc, char** argv);

// The full path of the running executable; "" when the system cannot tell.
std::string selfPath();

// The file name the installed executable gets ("Invoicing.exe" on Windows).
std::string executableName();

// The text in lower case, non-ASCII letters included, for comparing names the way the system
// compares file names when it ignores letter case.
std::string foldCase(const std::string& text);

// This process's id, as the system's process functions take it.
unsigned long processId();

// Ends this process at once with `code`: no destructors, no handlers, nothing flushed. On
// Windows the usual exit still calls every library's detach hook with the loader locked, and
// with other threads cut off mid-call that can hang; a copy hung there keeps its executable
// locked, so an update cannot replace it.
[[noreturn]] void exitNow(int code);

// Waits, up to `limit`, until the process `pid` has ended: Windows keeps a program's executable
// locked until then, which on a busy computer may be a while after it stopped answering.
// Answers whether it has ended (a process that cannot be found has). POSIX never locks a
// running executable, so the stand-in answers at once.
bool waitForProcessEnd(unsigned long pid, std::chrono::milliseconds limit);

// Ends the process `pid` without asking it: for a copy the user agreed to close that, asked to
// quit, is still there after the waits (it stopped taking requests). Quietly does nothing when
// the process is gone or may not be ended.
void endProcess(unsigned long pid);

// Lets the file at `path` be started as a program (a copied file is not, on POSIX). On failure
// returns the system's error text; on success nullopt.
std::optional<std::string> makeExecutable(const std::string& path);

// An installed copy as the shortcuts and the installed-programs entry describe it.
struct InstallEntry {
  std::string exe;      // the installed executable
  std::string dir;      // the install folder
  std::string version;  // the version shown in the list of installed programs
  std::string iconPng;  // the icon as PNG bytes, for systems whose shortcuts cannot read it
                        // from the executable (Windows uses the executable's first icon)
};

// Removes the shortcuts of the old name, writes the menu and desktop shortcuts and the
// installed-programs entry, and waits until that is done. On failure returns the error's text
// (for a script, "exit status" and its number); on success nullopt.
std::optional<std::string> registerInstall(const InstallEntry& entry);

// Removes the shortcuts (both names) and the installed-programs entry and waits until that is
// done. Whatever is missing or cannot be removed is passed over silently.
void unregisterInstall();

// Starts, without waiting, a hidden process that waits 2 seconds (so that this process has
// ended and released its executable) and then deletes the install folder and the profile
// folder with everything in them, silently passing over what cannot be deleted. An empty path
// is left alone.
void removeLater(const std::string& installDir, const std::string& profileFolder);

}  // namespace platform
