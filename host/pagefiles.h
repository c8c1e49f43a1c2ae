// The page's files, embedded in the executable at build time from the web/ folder.
#pragma once

#include <cstddef>
#include <string>

struct PageFile {
  const char* path;  // relative to web/, with "/" separators, e.g. "js/foundation/util.js"
  const char* data;
  std::size_t size;
};

// The embedded file at `path`, or nullptr.
const PageFile* findPageFile(const std::string& path);
// The content type for a file name, from its extension.
std::string contentTypeFor(const std::string& path);
