// The host's HTTP interface as plain functions: a Request in, a Response out.
#include "routes.h"

#include <algorithm>
#include <boost/json.hpp>
#include <filesystem>
#include <stdexcept>

#include "backups.h"
#include "conflicts.h"
#include "datafile.h"
#include "folders.h"
#include "layout.h"
#include "pagefiles.h"
#include "platform.h"
#include "shape.h"

namespace json = boost::json;
namespace fs = std::filesystem;

std::optional<std::string> Request::header(const std::string& lowerName) const {
  for (const auto& [name, value] : headers)
    if (name == lowerName) return value;
  return std::nullopt;
}

std::string Response::text() const {
  if (!diskFile) return body + file + tail;
  auto bytes = platform::readAll(*diskFile);
  if (!bytes) throw std::runtime_error("could not read the data file of a reply");
  return body + *bytes + tail;
}

Response jsonReply(int status, const json::value& value) {
  Response r;
  r.status = status;
  r.headers.push_back({"Content-Type", "application/json"});
  r.body = json::serialize(value) + "\n";
  return r;
}

namespace {

Response errorReply(int status, const std::string& text) {
  json::object o;
  o["error"] = text;
  return jsonReply(status, o);
}

Response emptyReply(int status) { return Response{status, {}, ""}; }

// Only members holding a string count; anything else reads as "".
std::string arg(const json::object& args, const char* name) {
  auto* v = args.if_contains(name);
  return v && v->is_string() ? std::string(v->as_string()) : std::string();
}

std::string workingFolder(const json::object& args) {
  std::string folder = arg(args, "folder");
  if (folder.empty()) return dataDir();
  std::error_code ec;
  auto absolute = fs::absolute(platform::fsPath(folder), ec);
  if (ec) return dataDir();
  return platform::pathText(absolute);
}

// Only the page itself may use the host. Another web site open in the user's browser can send
// simple requests to 127.0.0.1 (or reach it by rebinding a name of its own to it), so the Host
// must be ours and any Origin must be the page's own. `path` is the decoded path: an encoded
// "/%61pi/db" is the data route and is checked as one.
bool allowed(const Request& req, const std::string& path, const RouteHooks& hooks) {
  std::string port = std::to_string(hooks.port);
  auto host = req.header("host");
  if (!host || (*host != "127.0.0.1:" + port && *host != "localhost:" + port)) return false;
  if (path.rfind("/api/", 0) != 0) return true;
  if (auto origin = req.header("origin")) {
    if (*origin != "http://127.0.0.1:" + port && *origin != "http://localhost:" + port) return false;
  }
  if (auto site = req.header("sec-fetch-site")) {
    if (*site == "cross-site" || *site == "same-site") return false;
  }
  return true;
}

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The value of one query parameter, percent-decoded; nullopt when the target lacks it.
std::optional<std::string> queryParam(const std::string& target, const std::string& name) {
  auto q = target.find('?');
  if (q == std::string::npos) return std::nullopt;
  std::string query = target.substr(q + 1, target.find('#', q) - q - 1);
  size_t start = 0;
  while (start <= query.size()) {
    size_t end = query.find('&', start);
    if (end == std::string::npos) end = query.size();
    std::string pair = query.substr(start, end - start);
    size_t eq = pair.find('=');
    if (pair.substr(0, eq) == name) {
      std::string raw = eq == std::string::npos ? "" : pair.substr(eq + 1), out;
      for (size_t i = 0; i < raw.size(); ++i) {
        if (raw[i] == '%' && i + 2 < raw.size() && hexValue(raw[i + 1]) >= 0 && hexValue(raw[i + 2]) >= 0) {
          out += char(hexValue(raw[i + 1]) * 16 + hexValue(raw[i + 2]));
          i += 2;
        } else {
          out += raw[i] == '+' ? ' ' : raw[i];
        }
      }
      return out;
    }
    start = end + 1;
  }
  return std::nullopt;
}

Response dbRoute(const Request& req) {
  std::lock_guard<std::mutex> lock(dataLock());
  if (req.method == "GET") {
    Response out;
    out.headers = {{"Content-Type", "application/json"}, {"Cache-Control", "no-store"}};
    out.body = "{\"db\":";
    out.tail = "}";
    // The file goes from the disk to the socket. Opening it under the lock is what makes the
    // reply one version of it: saves replace the file by rename, so the open handle keeps
    // reading the file it opened, and the send itself, however slow the reader, holds no lock.
    // What cannot be opened that way (no file, a folder, no permission, or a system where an
    // open file cannot be replaced) is read the ordinary way, which answers as it always has.
    if (auto file = platform::openToSend(dbPath())) {
      out.diskFile = std::make_shared<const platform::OpenFile>(std::move(*file));
      return out;
    }
    auto r = readDB();
    if (r.error) return errorReply(500, r.error->text);
    out.file = r.value ? std::move(*r.value) : std::string("null");
    return out;
  }
  if (req.method == "PUT" || req.method == "POST") {
    if (req.bodyTooLarge || req.body.size() > dbBodyLimit) return errorReply(400, "request body too large");
    auto base = queryParam(req.target, "base");
    if (auto err = writeDB(req.body, base)) {
      if (!err->conflict) return errorReply(400, err->text);
      // The last save a closing window sends cannot merge: keep it beside the data file
      // rather than overwrite what another computer saved, or drop it.
      if (req.method == "POST") keepUnsaved(dataDir(), req.body);
      return errorReply(409, err->text);
    }
    json::object ok;
    ok["ok"] = true;
    return jsonReply(200, ok);
  }
  return emptyReply(405);
}

Response callRoute(const Request& req, const std::string& path) {
  if (req.method != "POST") return emptyReply(405);
  json::object args;
  std::string name = path.size() > 4 && path.rfind("/api/", 0) == 0 ? path.substr(5) : path;
  // A body over its limit is dropped whole: the call runs without arguments.
  if (!req.bodyTooLarge && req.body.size() <= bodyLimitFor(req.target)) {
    json::error_code ec;
    json::value v = json::parse(req.body, ec);
    if (!ec && v.is_object()) args = std::move(v.as_object());
    // The parser drops a body with broken UTF-8 whole; a write would then be refused for its
    // shape, which would send the user looking for the wrong fault.
    if (ec && name == "writeData" && !validUtf8(req.body))
      return errorReply(400, "the data is not valid UTF-8 text");
  }
  Result<std::optional<json::value>> out;
  {
    std::lock_guard<std::mutex> lock(dataLock());
    out = apiCall(name, args);
  }
  if (out.error && out.error->notFound && !out.value) return errorReply(404, out.error->text);
  if (out.error && out.error->conflict) return errorReply(409, out.error->text);
  if (out.error) return errorReply(400, out.error->text);
  json::object reply;
  reply["result"] = out.value ? *out.value : json::value(nullptr);
  return jsonReply(200, reply);
}

Response pageRoute(const Request& req, std::string path) {
  Response out;
  out.headers.push_back({"Cache-Control", "no-store"});
  // Another web site could show the page in a frame of its own: the page's requests would then
  // pass every origin check, and clicks lured onto the hidden frame would change data.
  out.headers.push_back({"Content-Security-Policy", "frame-ancestors 'none'"});
  out.headers.push_back({"X-Frame-Options", "DENY"});
  if (req.method != "GET" && req.method != "HEAD") {
    out.status = 405;
    return out;
  }
  if (path.empty() || path.back() == '/') path += "index.html";
  const PageFile* file = findPageFile(path.substr(1));
  if (!file) {
    out.status = 404;
    out.headers.push_back({"Content-Type", "text/plain; charset=utf-8"});
    out.body = "404 page not found\n";
    return out;
  }
  out.headers.push_back({"Content-Type", contentTypeFor(path)});
  if (req.method == "GET") out.body.assign(file->data, file->size);
  return out;
}

}  // namespace

Result<std::optional<json::value>> apiCall(const std::string& name, const json::object& args) {
  if (name == "readData") {
    // Held to the limit of a write, so that any file the host wrote can be read back and no
    // larger one is taken into memory.
    auto r = readFile(layout::dataFileIn(workingFolder(args)), dbBodyLimit);
    return {r.value ? json::value(*r.value) : json::value(nullptr), std::nullopt};
  }
  if (name == "writeData") {
    std::optional<std::string> base;
    if (auto* b = args.if_contains("base"); b && b->is_string()) base = std::string(b->as_string());
    // The data is handed on where it lies in the parsed arguments: it may be many megabytes.
    auto* data = args.if_contains("data");
    std::string_view content =
        data && data->is_string() ? std::string_view(data->as_string()) : std::string_view();
    Outcome err = writeDBIn(workingFolder(args), content, base);
    if (err) err->notFound = false;
    return {json::value(true), err};
  }
  if (name == "snapshot") {
    auto s = snapshot(workingFolder(args), arg(args, "label"));
    if (s.error && !s.value) return {std::nullopt, s.error};
    return {s.value ? json::value(*s.value) : json::value(nullptr), s.error};
  }
  if (name == "listBackups") return {json::value(listBackups(workingFolder(args))), std::nullopt};
  if (name == "readBackup") {
    auto b = readBackup(workingFolder(args), arg(args, "name"));
    return {json::value(b.value), b.error};
  }
  // Conflicted copies a cloud client left beside the working folder's data file.
  if (name == "listConflicts") return {json::value(listConflicts(workingFolder(args))), std::nullopt};
  if (name == "readConflict") {
    auto c = readConflict(workingFolder(args), arg(args, "name"));
    return {json::value(c.value), c.error};
  }
  if (name == "moveConflict") {
    std::optional<std::string> rev;
    if (auto* v = args.if_contains("rev"); v && v->is_string()) rev = std::string(v->as_string());
    auto m = moveConflict(workingFolder(args), arg(args, "name"), arg(args, "label"), rev);
    return {m.value ? json::value(*m.value) : json::value(nullptr), m.error};
  }
  if (name == "syncInfo") return {syncInfo(), std::nullopt};
  if (name == "setFolder") {
    Outcome err = setFolder(arg(args, "path"), arg(args, "mode"));
    if (err) err->notFound = false;
    return {json::value(true), err};
  }
  if (name == "checkFolder") {
    auto r = readFile(layout::dataFileIn(arg(args, "path")));
    json::object o;
    if (r.value) {
      o["data"] = *r.value;
      o["exists"] = true;
    } else {
      o["exists"] = false;
    }
    return {json::value(std::move(o)), std::nullopt};
  }
  if (name == "pickFolder") return {json::value(pickFolder()), std::nullopt};
  return {std::nullopt, Failure{"not found", true}};
}

std::optional<std::string> decodedPath(const std::string& target) {
  std::string raw = target.substr(0, target.find_first_of("?#")), out;
  for (size_t i = 0; i < raw.size(); ++i) {
    char c = raw[i];
    if (c == '%') {
      if (i + 2 >= raw.size() || hexValue(raw[i + 1]) < 0 || hexValue(raw[i + 2]) < 0) return std::nullopt;
      c = char(hexValue(raw[i + 1]) * 16 + hexValue(raw[i + 2]));
      i += 2;
    }
    if ((unsigned char)c < 0x20 || c == 0x7F) return std::nullopt;
    out += c;
  }
  return out;
}

size_t bodyLimitFor(const std::string& target) {
  auto path = decodedPath(target);
  if (path && (*path == "/api/db" || *path == "/api/writeData" || *path == "/api/readData"))
    return dbBodyLimit;
  return callBodyLimit;
}

std::optional<Response> refuseEarly(const Request& req, const RouteHooks& hooks) {
  auto path = decodedPath(req.target);
  if (!path) return errorReply(400, "bad request target");
  if (!allowed(req, *path, hooks)) return errorReply(403, "forbidden");
  return std::nullopt;
}

Response handle(const Request& req, const RouteHooks& hooks) {
  if (auto refused = refuseEarly(req, hooks)) return *refused;
  std::string path = *decodedPath(req.target);
  if (path == "/api/db") return dbRoute(req);
  if (path == "/api/ping") {
    if (hooks.onPing) hooks.onPing();
    // Which process answers, so that a copy being updated over can be waited for (and, if it
    // stops answering, ended) by its process.
    return Response{200,
                    {{"Content-Type", "text/plain; charset=utf-8"},
                     {processHeader, std::to_string(platform::processId())}},
                    "invoicing"};
  }
  if (path == "/api/quit") {
    if (req.method != "POST") return emptyReply(405);
    if (hooks.onQuit) hooks.onQuit();
    return Response{200,
                    {{"Content-Type", "text/plain; charset=utf-8"},
                     {processHeader, std::to_string(platform::processId())}},
                    "bye"};
  }
  if (path.rfind("/api/", 0) == 0) return callRoute(req, path);
  return pageRoute(req, path);
}
