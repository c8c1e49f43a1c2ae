// The host's HTTP interface as plain functions: a Request in, a Response out. The socket code in
// server.cpp only moves bytes, so everything here is tested without a network.
#pragma once

#include <boost/json/object.hpp>
#include <boost/json/value.hpp>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "outcome.h"
#include "platform.h"

struct Request {
  std::string method;
  std::string target;                                        // path and query, as sent
  std::vector<std::pair<std::string, std::string>> headers;  // names in lower case
  std::string body;
  bool bodyTooLarge = false;  // the body passed the server's limit and was not read whole

  std::optional<std::string> header(const std::string& lowerName) const;
};

// The header of the quit reply that names the process of the copy that is ending, so that the
// one replacing or removing it can wait for that process to end.
inline constexpr const char* processHeader = "X-Invoicing-Process";

struct Response {
  int status = 200;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
  // A data file sent as it is after `body`, then `tail`: the three go out as separate buffers,
  // so a file of many megabytes is never copied into a reply of its own.
  std::string file;
  std::string tail;
  // In place of `file`: the data file itself, sent from the disk without passing through memory.
  // It was opened under the data lock and is sent after the lock is let go: a save meanwhile
  // puts a new file in its place by rename, and this handle still reads the one it opened.
  std::shared_ptr<const platform::OpenFile> diskFile;

  // The whole reply body; reads the disk file when there is one (throws when that fails).
  std::string text() const;
};

// Body limits: a data file travels whole in PUT /api/db and in the calls "writeData" (a
// business kept in a folder of its own) and "readData"; every other call takes a small object.
constexpr size_t dbBodyLimit = 64u << 20;
constexpr size_t callBodyLimit = 1u << 20;
// The body limit of a request to `target` (path and query, as sent).
size_t bodyLimitFor(const std::string& target);

// The path of a target, percent-decoded once; nullopt when the encoding is broken or decodes to
// a control character. Routing goes by this path only.
std::optional<std::string> decodedPath(const std::string& target);

struct RouteHooks {
  int port = 0;                  // the port the page is served on; its origin is the only one allowed
  std::function<void()> onPing;  // a ping arrived
  std::function<void()> onQuit;  // a quit was accepted; called after the reply is built
};

// A JSON reply: compact, members in the order they were added, one line feed at the end.
Response jsonReply(int status, const boost::json::value& value);

// Runs one named call with its arguments and answers its result; no result at all is not the
// same as null, which is one. The caller holds the data lock.
Result<std::optional<boost::json::value>> apiCall(const std::string& name, const boost::json::object& args);

// The answer to a request that must be refused on its request line and headers alone (a target
// that does not decode, a foreign Host or Origin), so that its body is never read; nullopt when
// the request may go on.
std::optional<Response> refuseEarly(const Request& head, const RouteHooks& hooks);

// Answers one request.
Response handle(const Request& request, const RouteHooks& hooks);
