// The HTTP server: binds the loopback listener and moves requests and replies between sockets
// and the routes. One thread per connection, keep-alive, an idle time-out, and a bound on the
// memory all request bodies may hold at once.
#pragma once

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <stop_token>
#include <string>

#include "routes.h"

struct ServerOptions {
  // A connection that sends nothing for this long (between requests, or in the middle of one)
  // is closed: the page holds none open for long, and thousands of idle sockets would each hold
  // a thread.
  std::chrono::milliseconds idleTimeout{std::chrono::seconds(60)};
  // The most request-body bytes held in memory by all connections together; a request waits up
  // to `bodyWait` for its share, then is refused with 503. Room for two bodies of the largest kind.
  std::uint64_t bodyMemory = 2 * std::uint64_t(dbBodyLimit);
  std::chrono::milliseconds bodyWait{std::chrono::seconds(60)};
  // Seams for tests. Starting a connection's thread may throw std::system_error, allocating a
  // request body std::bad_alloc; either refuses that one connection with 503. Empty: the real
  // thread and allocation.
  std::function<void(std::function<void()>)> startThread;
  std::function<void(std::string& body, std::size_t size)> allocateBody;
};

// Binds 127.0.0.1:<port> (0 for any free port). On failure returns nullptr and sets `error`.
std::unique_ptr<boost::asio::ip::tcp::acceptor> listenLoopback(boost::asio::io_context& io, int port,
                                                               std::string& error);
// Accepts connections, each served on a thread of its own, until `stop` is requested (checked
// after each accepted connection).
void serve(boost::asio::ip::tcp::acceptor& acceptor, const RouteHooks& hooks,
           const ServerOptions& options = {}, std::stop_token stop = {});
