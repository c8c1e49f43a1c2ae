// The data file's outer shape as the host checks it, read with a streaming parser.
#pragma once

#include <string>
#include <string_view>

// What the host needs to know of a data file's content: whether it has the shape of one (one
// JSON object with a member "settings" that is not null, in valid UTF-8 text), its revision
// ("meta.rev", "" when it has none) and the computer that saved it ("meta.savedBy", "" when it
// names none; read as far as the text goes, also when the shape is not ok).
struct DataInfo {
  bool shapeOk = false;
  // False when the text is not valid UTF-8 (then shapeOk is false too): a data file the page
  // cannot read back as text whatever its shape.
  bool utf8Ok = true;
  std::string rev;
  std::string savedBy;
};
DataInfo inspectData(std::string_view content);
bool hasDataShape(std::string_view content);
// Why a file whose shape is not ok is refused, in the words the page shows.
std::string refusal(const DataInfo& info);

// Whether `text` is valid UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.
bool validUtf8(std::string_view text);
