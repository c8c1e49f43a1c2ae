// Whole-file reading, writing and copying with the system's error texts. Writes and copies go
// through a temporary file that is flushed and renamed over the target, so a crash or a full
// disk never leaves a partial file under the target's name.
#pragma once

#include <chrono>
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

// Reads a file whole, into one buffer of the file's size; no bytes when there is no such file
// (a does-not-exist failure) or on any other failure. A file larger than `limit` is not read
// and answers an error.
Result<std::optional<std::string>> readFile(const std::string& path,
                                            std::uint64_t limit = std::numeric_limits<std::uint64_t>::max());

// What a temporary file's name ends with.
inline constexpr std::string_view tempSuffix = ".tmp";
// The temporary file that stands in for `path` until it is complete.
std::string tempFileFor(const std::string& path);
// How a write gets past something that holds the target open for a moment (a cloud-sync
// client, a virus scanner). By default the rename is tried once and its failure is the write's.
struct RenameRetry {
  int attempts = 1;
  std::chrono::milliseconds pause{0};  // after each failed rename
  // When every rename failed, the bytes are written into the target itself: no longer whole or
  // not at all, but saved.
  bool thenWriteInPlace = false;
};
// Writes `bytes` to `path` through its temporary file, flushed to the disk and renamed over the
// target. On failure the temporary file is gone and the target untouched (short of the
// in-place write `retry` may allow).
Outcome writeFileAtomically(const std::string& path, std::string_view bytes, const RenameRetry& retry = {});
// Copies `source` to `destination` through the destination's temporary file: the copy appears
// whole or not at all. A missing source is a does-not-exist failure.
Outcome copyFile(const std::string& source, const std::string& destination);
// Removes a file, ignoring every error.
void removeQuietly(const std::string& path);
