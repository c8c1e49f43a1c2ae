// The data file's outer shape as the host checks it, read with a streaming parser.
#include "shape.h"

#include <boost/json/basic_parser_impl.hpp>
#include <cstdint>

namespace json = boost::json;

namespace {

// Looks at the outer shape of a data file without building a tree of it: the file travels
// whole on every save and may be many megabytes. Only the root object's "settings" member and
// its "meta.rev" matter; the last one wins when a key repeats, as with any JSON reader that
// builds a map.
class ShapeHandler {
 public:
  static constexpr std::size_t max_object_size = std::size_t(-1);
  static constexpr std::size_t max_array_size = std::size_t(-1);
  static constexpr std::size_t max_key_size = std::size_t(-1);
  static constexpr std::size_t max_string_size = std::size_t(-1);

  bool rootIsObject = false;
  bool settingsPresent = false;
  std::string rev;
  std::string savedBy;

  bool on_document_begin(json::error_code&) { return true; }
  bool on_document_end(json::error_code&) { return true; }
  bool on_object_begin(json::error_code&) {
    if (depth_ == 0) rootIsObject = true;
    bool meta = depth_ == 1 && expect_ == Expect::meta;
    value(false);
    if (meta) inMeta_ = true;
    ++depth_;
    return true;
  }
  bool on_object_end(std::size_t, json::error_code&) {
    --depth_;
    if (depth_ == 1) inMeta_ = false;
    return true;
  }
  bool on_array_begin(json::error_code&) {
    value(false);
    ++depth_;
    return true;
  }
  bool on_array_end(std::size_t, json::error_code&) {
    --depth_;
    return true;
  }
  bool on_key_part(json::string_view s, std::size_t, json::error_code&) {
    if (watchingKeys()) key_.append(s.data(), s.size());
    return true;
  }
  bool on_key(json::string_view s, std::size_t, json::error_code&) {
    if (watchingKeys()) {
      key_.append(s.data(), s.size());
      if (depth_ == 1)
        expect_ = key_ == "settings" ? Expect::settings : key_ == "meta" ? Expect::meta : Expect::none;
      else
        expect_ = key_ == "rev" ? Expect::rev : key_ == "savedBy" ? Expect::savedBy : Expect::none;
      key_.clear();
    }
    return true;
  }
  bool on_string_part(json::string_view s, std::size_t, json::error_code&) {
    if (metaText()) {
      textPart_.append(s.data(), s.size());
      return true;
    }
    return value(false);
  }
  bool on_string(json::string_view s, std::size_t, json::error_code&) {
    std::string* target = metaText();
    value(false);
    if (target) {
      *target = textPart_ + std::string(s.data(), s.size());
      textPart_.clear();
    }
    return true;
  }
  bool on_number_part(json::string_view, json::error_code&) { return value(false); }
  bool on_int64(std::int64_t, json::string_view, json::error_code&) { return value(false); }
  bool on_uint64(std::uint64_t, json::string_view, json::error_code&) { return value(false); }
  bool on_double(double, json::string_view, json::error_code&) { return value(false); }
  bool on_bool(bool, json::error_code&) { return value(false); }
  bool on_null(json::error_code&) { return value(true); }
  bool on_comment_part(json::string_view, json::error_code&) { return true; }
  bool on_comment(json::string_view, json::error_code&) { return true; }

 private:
  enum class Expect { none, settings, meta, rev, savedBy };
  bool watchingKeys() const { return depth_ == 1 || (depth_ == 2 && inMeta_); }
  // The root meta's member whose string value is being read, if it is one the host keeps.
  std::string* metaText() {
    if (depth_ != 2 || !inMeta_) return nullptr;
    return expect_ == Expect::rev ? &rev : expect_ == Expect::savedBy ? &savedBy : nullptr;
  }
  // Called at the start of every value; settles the member whose value this is. A later
  // repeat of "meta" or of one of its members replaces what an earlier one said.
  bool value(bool isNull) {
    if (depth_ == 1 && expect_ == Expect::settings) settingsPresent = !isNull;
    if (depth_ == 1 && expect_ == Expect::meta) {
      rev.clear();
      savedBy.clear();
    }
    if (std::string* target = metaText()) target->clear();  // only a string says anything
    if (depth_ <= 2) expect_ = Expect::none;
    return true;
  }
  int depth_ = 0;
  bool inMeta_ = false;
  Expect expect_ = Expect::none;
  std::string key_;
  std::string textPart_;
};

}  // namespace

bool validUtf8(std::string_view text) {
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  const auto* end = p + text.size();
  while (p < end) {
    unsigned char c = *p;
    if (c < 0x80) {
      ++p;
      continue;
    }
    // The length of the sequence and the range its second byte must fall in: the narrow ranges
    // are what shuts out overlong forms (E0, F0), surrogates (ED) and code points past U+10FFFF (F4).
    int len;
    unsigned char lo = 0x80, hi = 0xBF;
    if (c >= 0xC2 && c <= 0xDF)
      len = 2;
    else if (c >= 0xE0 && c <= 0xEF) {
      len = 3;
      if (c == 0xE0) lo = 0xA0;
      if (c == 0xED) hi = 0x9F;
    } else if (c >= 0xF0 && c <= 0xF4) {
      len = 4;
      if (c == 0xF0) lo = 0x90;
      if (c == 0xF4) hi = 0x8F;
    } else {
      return false;  // a stray continuation byte, C0/C1 (always overlong) or F5 and above
    }
    if (end - p < len || p[1] < lo || p[1] > hi) return false;
    for (int i = 2; i < len; ++i)
      if ((p[i] & 0xC0) != 0x80) return false;
    p += len;
  }
  return true;
}

DataInfo inspectData(std::string_view content) {
  json::parse_options options;
  options.max_depth = 100000;
  // The parser checks the UTF-8 of every string as it reads it: the one pass over a file of
  // many megabytes also keeps out text the page could never read back. Outside strings only
  // ASCII is valid JSON, so the whole text is checked.
  options.allow_invalid_utf8 = false;
  json::basic_parser<ShapeHandler> parser(options);
  json::error_code ec;
  std::size_t used = parser.write_some(false, content.data(), content.size(), ec);
  DataInfo info;
  if (ec || !parser.done()) {
    // Only a refused file pays for the second look that tells the two faults apart.
    info.utf8Ok = validUtf8(content);
    // A copy cut off mid-sync may still say who saved it before the cut.
    info.savedBy = parser.handler().savedBy;
    return info;
  }
  if (content.find_first_not_of(" \t\r\n", used) != std::string_view::npos) {
    info.utf8Ok = validUtf8(content);
    return info;
  }
  info.shapeOk = parser.handler().rootIsObject && parser.handler().settingsPresent;
  info.rev = parser.handler().rev;
  info.savedBy = parser.handler().savedBy;
  return info;
}

bool hasDataShape(std::string_view content) { return inspectData(content).shapeOk; }

std::string refusal(const DataInfo& info) {
  if (!info.utf8Ok) return "the data is not valid UTF-8 text";
  return "unexpected data shape";
}
