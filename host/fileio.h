// Whole-file reading, writing and copying with the system's error texts. Writes and copies go
// through a temporary file that is flushed and renamed over the target, so a crash or a full
// disk never leaves a partial file under the target's name.
#pragma once

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

#include "outcome.h"

// Joins path parts with the system's separator.
std::string joinPath(const std::string& a, const std::string& b);

// "<op> <path>: <the system's text>", a does-not-exist error flagged as such.
Failure systemFailure(const std::string& op, const std::string& path, const std::error_code& ec);

// Creates a folder with all missing parents.
Outcome makeDirs(const std::string& folder);

struct FileRead {
  std::optional<std::string> bytes;  // nullopt: no such file (not an error) or a failure
  Outcome error;
};
// Reads a file whole, into one buffer of the file's size. A file larger than `limit` is not
// read and answers an error.
FileRead readFile(const std::string& path, std::uint64_t limit = std::numeric_limits<std::uint64_t>::max());

// What a temporary file's name ends with.
inline constexpr std::string_view tempSuffix = ".tmp";
// The temporary file that stands in for `path` until it is complete.
std::string tempFileFor(const std::string& path);
// Writes `bytes` to `path` through its temporary file. On failure the target is untouched and
// the temporary file is gone.
Outcome writeFileAtomically(const std::string& path, std::string_view bytes);
// Copies `source` to `destination` through the destination's temporary file: the copy appears
// whole or not at all. A missing source is a does-not-exist failure.
Outcome copyFile(const std::string& source, const std::string& destination);
// Removes a file, ignoring every error.
void removeQuietly(const std::string& path);
