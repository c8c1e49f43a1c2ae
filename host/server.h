// The HTTP server: binds the loopback listener and moves requests and replies between sockets
// and the routes. One thread per connection, keep-alive, no time-outs.
#pragma once

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <memory>
#include <string>

#include "routes.h"

// Binds 127.0.0.1:<port> (0 for any free port). On failure returns nullptr and sets `error`.
std::unique_ptr<boost::asio::ip::tcp::acceptor> listenLoopback(boost::asio::io_context& io, int port,
                                                               std::string& error);
// Accepts connections forever, each served on a thread of its own.
void serve(boost::asio::ip::tcp::acceptor& acceptor, const RouteHooks& hooks);
