// The host's HTTP interface as plain functions: a Request in, a Response out. The socket code in
// server.cpp only moves bytes, so everything here is tested without a network.
#pragma once

#include <boost/json/object.hpp>
#include <boost/json/value.hpp>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "outcome.h"

struct Request {
  std::string method;
  std::string target;                                         // path and query, as sent
  std::vector<std::pair<std::string, std::string>> headers;  // names in lower case
  std::string body;
  bool bodyTooLarge = false;  // the body passed the server's limit and was not read whole

  std::optional<std::string> header(const std::string& lowerName) const;
};

struct Response {
  int status = 200;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
};

// Body limits of the two data routes.
constexpr size_t dbBodyLimit = 64u << 20;
constexpr size_t callBodyLimit = 1u << 20;

struct RouteHooks {
  int port = 0;                    // the port the page is served on; its origin is the only one allowed
  std::function<void()> onPing;    // a ping arrived
  std::function<void()> onQuit;    // a quit was accepted; called after the reply is built
};

// A JSON reply: compact, members in the order they were added, one line feed at the end.
Response jsonReply(int status, const boost::json::value& value);

struct CallOutcome {
  std::optional<boost::json::value> result;  // nullopt: no result at all (null is a result)
  Outcome error;
};
// Runs one named call with its arguments. The caller holds the data lock.
CallOutcome apiCall(const std::string& name, const boost::json::object& args);

// Answers one request.
Response handle(const Request& request, const RouteHooks& hooks);
