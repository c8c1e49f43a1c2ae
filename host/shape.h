// The data file's outer shape as the host checks it, read with a streaming parser.
#pragma once

#include <string>
#include <string_view>

// What the host needs to know of a data file's content: whether it has the shape of one (one
// JSON object with a member "settings" that is not null) and its revision ("meta.rev", "" when
// it has none).
struct DataInfo {
  bool shapeOk = false;
  std::string rev;
};
DataInfo inspectData(std::string_view content);
bool hasDataShape(std::string_view content);
