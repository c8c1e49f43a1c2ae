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

  bool on_document_begin(json::error_code&) { return true; }
  bool on_document_end(json::error_code&) { return true; }
  bool on_object_begin(json::error_code&) {
    if (depth_ == 0) rootIsObject = true;
    bool meta = depth_ == 1 && expect_ == Expect::meta;
    value(false);
    if (meta) {
      inMeta_ = true;
      rev.clear();
    }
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
        expect_ = key_ == "rev" ? Expect::rev : Expect::none;
      key_.clear();
    }
    return true;
  }
  bool on_string_part(json::string_view s, std::size_t, json::error_code&) {
    if (depth_ == 2 && inMeta_ && expect_ == Expect::rev) {
      revPart_.append(s.data(), s.size());
      return true;
    }
    return value(false);
  }
  bool on_string(json::string_view s, std::size_t, json::error_code&) {
    if (depth_ == 2 && inMeta_ && expect_ == Expect::rev) {
      rev = revPart_ + std::string(s.data(), s.size());
      revPart_.clear();
    }
    return value(false);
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
  enum class Expect { none, settings, meta, rev };
  bool watchingKeys() const { return depth_ == 1 || (depth_ == 2 && inMeta_); }
  // Called at the start of every value; settles the member whose value this is.
  bool value(bool isNull) {
    if (depth_ == 1 && expect_ == Expect::settings) settingsPresent = !isNull;
    if (depth_ == 1 && expect_ == Expect::meta) rev.clear();  // a meta that is no object has no rev
    if (depth_ == 2 && inMeta_ && expect_ == Expect::rev && isNull) rev.clear();
    if (depth_ <= 2) expect_ = Expect::none;
    return true;
  }
  int depth_ = 0;
  bool inMeta_ = false;
  Expect expect_ = Expect::none;
  std::string key_;
  std::string revPart_;
};

}  // namespace

DataInfo inspectData(std::string_view content) {
  json::parse_options options;
  options.max_depth = 100000;
  options.allow_invalid_utf8 = true;
  json::basic_parser<ShapeHandler> parser(options);
  json::error_code ec;
  std::size_t used = parser.write_some(false, content.data(), content.size(), ec);
  DataInfo info;
  if (ec || !parser.done()) return info;
  if (content.find_first_not_of(" \t\r\n", used) != std::string_view::npos) return info;
  info.shapeOk = parser.handler().rootIsObject && parser.handler().settingsPresent;
  info.rev = parser.handler().rev;
  return info;
}

bool hasDataShape(std::string_view content) { return inspectData(content).shapeOk; }
