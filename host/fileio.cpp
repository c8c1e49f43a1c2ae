// Whole-file reading, writing and copying with the system's error texts.
#include "fileio.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <thread>

#include "platform.h"

namespace fs = std::filesystem;

std::string joinPath(const std::string& a, const std::string& b) {
  return platform::pathText(platform::fsPath(a) / platform::fsPath(b));
}

Failure systemFailure(const std::string& op, const std::string& path, const std::error_code& ec) {
  return Failure{op + " " + path + ": " + platform::errorText(ec),
                 ec == std::errc::no_such_file_or_directory};
}

Outcome makeDirs(const std::string& folder) {
  std::error_code ec;
  fs::create_directories(platform::fsPath(folder), ec);
  if (ec) return systemFailure("mkdir", folder, ec);
  return std::nullopt;
}

Result<std::optional<std::string>> readFile(const std::string& path, std::uint64_t limit) {
  std::error_code ec;
  auto p = platform::fsPath(path);
  auto status = fs::status(p, ec);
  if (ec || !fs::exists(status)) {
    if (!ec) ec = std::make_error_code(std::errc::no_such_file_or_directory);
    return {std::nullopt, systemFailure("open", path, ec)};
  }
  if (fs::is_directory(status)) return {std::nullopt, Failure{"read " + path + ": is a directory"}};
  auto size = fs::file_size(p, ec);
  if (ec) return {std::nullopt, systemFailure("stat", path, ec)};
  if (size > limit) return {std::nullopt, Failure{"read " + path + ": the file is too large"}};
  std::ifstream in(p, std::ios::binary);
  if (!in) return {std::nullopt, Failure{"open " + path + ": could not open the file"}};
  // One buffer of the file's size, filled by one read: a data file may be many megabytes and
  // is read on every start and every remote check.
  std::string bytes(size, '\0');
  in.read(bytes.data(), std::streamsize(size));
  bytes.resize(size_t(in.gcount()));
  // The file may have grown since it was measured (another program writing it in place).
  char more[65536];
  while (in && in.peek() != std::char_traits<char>::eof()) {
    in.read(more, sizeof more);
    bytes.append(more, size_t(in.gcount()));
    if (bytes.size() > limit) return {std::nullopt, Failure{"read " + path + ": the file is too large"}};
  }
  if (in.bad()) return {std::nullopt, Failure{"read " + path + ": could not read the file"}};
  return {std::move(bytes), std::nullopt};
}

std::string tempFileFor(const std::string& path) { return path + std::string(tempSuffix); }

void removeQuietly(const std::string& path) {
  std::error_code ec;
  fs::remove(platform::fsPath(path), ec);
}

namespace {

// The one way a file is put in place: `fill` writes a file and flushes it to the disk (the
// temporary file, or the target itself when `retry` allows that last resort), and the
// temporary file is renamed over the target.
template <class Fill>
Outcome throughTemporaryFile(const std::string& path, const Fill& fill, const RenameRetry& retry) {
  std::string tmp = tempFileFor(path);
  if (auto err = fill(tmp)) {
    removeQuietly(tmp);
    return Failure{*err};
  }
  std::optional<std::string> renameErr;
  for (int attempt = 0; attempt < std::max(retry.attempts, 1); ++attempt) {
    renameErr = platform::replaceFile(tmp, path);
    if (!renameErr) return std::nullopt;
    if (retry.pause.count() > 0) std::this_thread::sleep_for(retry.pause);
  }
  removeQuietly(tmp);
  if (!retry.thenWriteInPlace) return Failure{*renameErr};
  if (auto err = fill(path)) return Failure{*err};
  return std::nullopt;
}

}  // namespace

Outcome writeFileAtomically(const std::string& path, std::string_view bytes, const RenameRetry& retry) {
  return throughTemporaryFile(
      path, [&](const std::string& file) { return platform::writeFileDurably(file, bytes); }, retry);
}

Outcome copyFile(const std::string& source, const std::string& destination) {
  std::error_code ec;
  if (!fs::exists(platform::fsPath(source), ec)) {
    if (!ec) ec = std::make_error_code(std::errc::no_such_file_or_directory);
    return systemFailure("open", source, ec);
  }
  return throughTemporaryFile(
      destination, [&](const std::string& file) { return platform::copyFileDurably(source, file); }, {});
}
