// The HTTP server: binds the loopback listener and moves requests and replies between sockets
// and the routes.
#include "server.h"

#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <algorithm>
#include <cctype>
#include <thread>

#include "platform.h"

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;

std::unique_ptr<tcp::acceptor> listenLoopback(asio::io_context& io, int port, std::string& error) {
  auto acceptor = std::make_unique<tcp::acceptor>(io);
  tcp::endpoint endpoint(asio::ip::make_address("127.0.0.1"), static_cast<unsigned short>(port));
  boost::system::error_code ec;
  acceptor->open(endpoint.protocol(), ec);
  if (!ec && platform::listenerReusesAddress()) acceptor->set_option(tcp::acceptor::reuse_address(true), ec);
  if (!ec) acceptor->bind(endpoint, ec);
  if (!ec) acceptor->listen(asio::socket_base::max_listen_connections, ec);
  if (ec) {
    error = platform::errorText(ec);
    return nullptr;
  }
  return acceptor;
}

namespace {

// A body this much over its limit is read and dropped so the client gets its reply; beyond
// it, the connection is simply closed after the reply.
constexpr std::uint64_t drainLimit = 2 * dbBodyLimit;

void session(tcp::socket socket, RouteHooks hooks) {
  beast::flat_buffer buffer;
  for (;;) {
    http::request_parser<http::string_body> parser;
    parser.header_limit(64 * 1024);
    // Beast checks a declared length against the limit as soon as the header is in; lift it
    // here so an oversized request still gets its reply, and apply the route's limit below.
    parser.body_limit(boost::none);
    boost::system::error_code ec;
    http::read_header(socket, buffer, parser, ec);
    if (ec) break;
    std::string target(parser.get().target());
    std::uint64_t limit = target.rfind("/api/", 0) == 0 ? dbBodyLimit : callBodyLimit;
    bool tooLarge = false;
    bool canContinue = true;
    auto length = parser.content_length();
    if (length && *length > limit) {
      tooLarge = true;
      if (*length <= drainLimit) {
        parser.body_limit(*length);
        http::read(socket, buffer, parser, ec);
        if (ec) break;
      } else {
        canContinue = false;
      }
    } else {
      parser.body_limit(limit);
      http::read(socket, buffer, parser, ec);
      if (ec == http::error::body_limit) {
        tooLarge = true;
        canContinue = false;
      } else if (ec) {
        break;
      }
    }

    auto& msg = parser.get();
    Request req;
    req.method = std::string(msg.method_string());
    req.target = target;
    for (const auto& field : msg) {
      std::string name(field.name_string());
      std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::tolower(c); });
      req.headers.emplace_back(std::move(name), std::string(field.value()));
    }
    if (!tooLarge) req.body = std::move(msg.body());
    req.bodyTooLarge = tooLarge;

    Response res = handle(req, hooks);
    http::response<http::string_body> out{static_cast<http::status>(res.status), msg.version()};
    for (const auto& [name, value] : res.headers) out.set(name, value);
    out.body() = std::move(res.body);
    out.prepare_payload();
    bool keepAlive = canContinue && msg.keep_alive();
    out.keep_alive(keepAlive);
    http::write(socket, out, ec);
    if (ec || !keepAlive) break;
  }
  boost::system::error_code ignored;
  socket.shutdown(tcp::socket::shutdown_send, ignored);
}

}  // namespace

void serve(tcp::acceptor& acceptor, const RouteHooks& hooks) {
  for (;;) {
    boost::system::error_code ec;
    tcp::socket socket(acceptor.get_executor());
    acceptor.accept(socket, ec);
    if (ec) {
      // Out of descriptors or a reset before accept: try again shortly rather than spin.
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      continue;
    }
    std::thread(session, std::move(socket), hooks).detach();
  }
}
