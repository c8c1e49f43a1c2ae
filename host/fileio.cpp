// Whole-file reading, writing and copying with the system's error texts.
#include "fileio.h"

#include <filesystem>
#include <fstream>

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

FileRead readFile(const std::string& path, std::uint64_t limit) {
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

Outcome writeFileAtomically(const std::string& path, std::string_view bytes) {
  std::string tmp = tempFileFor(path);
  if (auto err = platform::writeFileDurably(tmp, bytes)) {
    removeQuietly(tmp);
    return Failure{*err};
  }
  if (auto err = platform::replaceFile(tmp, path)) {
    removeQuietly(tmp);
    return Failure{*err};
  }
  return std::nullopt;
}

Outcome copyFile(const std::string& source, const std::string& destination) {
  std::error_code ec;
  if (!fs::exists(platform::fsPath(source), ec)) {
    if (!ec) ec = std::make_error_code(std::errc::no_such_file_or_directory);
    return systemFailure("open", source, ec);
  }
  std::string tmp = tempFileFor(destination);
  if (auto err = platform::copyFileDurably(source, tmp)) {
    removeQuietly(tmp);
    return Failure{*err};
  }
  if (auto err = platform::replaceFile(tmp, destination)) {
    removeQuietly(tmp);
    return Failure{*err};
  }
  return std::nullopt;
}
