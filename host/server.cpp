// The HTTP server: binds the loopback listener and moves requests and replies between sockets
// and the routes.
//
// Each connection runs on a thread of its own with an I/O context of its own; every step is
// an asynchronous operation run to completion on that thread, because only asynchronous
// operations carry a deadline, and a connection that stops sending must not hold its thread
// for good. A request's line and headers are checked before its body is read, so a refused
// request never takes memory, and the bodies of all connections together stay within a budget.
#include "server.h"

#include <algorithm>
#include <array>
#include <boost/asio/read.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <cctype>
#include <condition_variable>
#include <mutex>
#include <sstream>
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
// A request or reply at least this large leaves freed memory worth handing back.
constexpr std::size_t largeBody = 1u << 20;

// The bytes of request bodies that all connections may hold at once.
class BodyBudget {
 public:
  explicit BodyBudget(std::uint64_t total) : free_(total) {}
  // Takes `n` bytes, waiting up to `patience` for them; false when they did not come free.
  bool take(std::uint64_t n, std::chrono::milliseconds patience) {
    std::unique_lock<std::mutex> lock(mutex_);
    if (!freed_.wait_for(lock, patience, [&] { return free_ >= n; })) return false;
    free_ -= n;
    return true;
  }
  void give(std::uint64_t n) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      free_ += n;
    }
    freed_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable freed_;
  std::uint64_t free_;  // bytes not taken by any connection
};

// A share of the budget, handed back when it goes out of scope.
class BudgetShare {
 public:
  BudgetShare() = default;
  BudgetShare(const BudgetShare&) = delete;
  BudgetShare& operator=(const BudgetShare&) = delete;
  ~BudgetShare() {
    if (budget_) budget_->give(bytes_);
  }
  bool take(BodyBudget& budget, std::uint64_t n, std::chrono::milliseconds patience) {
    if (!budget.take(n, patience)) return false;
    budget_ = &budget;
    bytes_ = n;
    return true;
  }

 private:
  BodyBudget* budget_ = nullptr;
  std::uint64_t bytes_ = 0;
};

// Hands freed memory back to the system two seconds after the last large request: a save or a
// read that follows soon reuses the buffers of the one before, and an idle host returns to its
// idle size.
void releaseSoon() {
  static std::mutex lock;
  static std::condition_variable changed;
  static std::chrono::steady_clock::time_point due;
  static bool waiting = false;
  std::lock_guard<std::mutex> guard(lock);
  due = std::chrono::steady_clock::now() + std::chrono::seconds(2);
  if (waiting) return;
  waiting = true;
  try {
    std::thread([] {
      std::unique_lock<std::mutex> held(lock);
      while (!changed.wait_until(held, due, [] { return std::chrono::steady_clock::now() >= due; })) {
      }
      waiting = false;
      held.unlock();
      platform::releaseFreeMemory();
    }).detach();
  } catch (const std::exception&) {
    waiting = false;
    platform::releaseFreeMemory();  // no thread to wait with: release now
  }
}

// A parse error of the request itself (as opposed to the client going away), answered with a
// status before the connection closes.
bool malformed(const beast::error_code& ec) {
  return ec.category() == beast::http::make_error_code(http::error::bad_method).category() &&
         ec != http::error::end_of_stream && ec != http::error::partial_message;
}

Response statusReply(int status, const std::string& text) {
  Response r;
  r.status = status;
  r.headers = {{"Content-Type", "application/json"}};
  r.body = "{\"error\":\"" + text + "\"}\n";
  return r;
}

class Connection {
 public:
  Connection(const RouteHooks& hooks, std::shared_ptr<const ServerOptions> options,
             std::shared_ptr<BodyBudget> budget)
      : hooks_(hooks), options_(std::move(options)), budget_(std::move(budget)) {}

  tcp::socket& socket() { return line_->stream.socket(); }

  // Serves requests until the client leaves, a request forbids going on, or the time-out.
  // Never throws: one connection's failure never reaches the process.
  void run() noexcept {
    try {
      boost::system::error_code ignored;
      socket().set_option(tcp::no_delay(true), ignored);
      for (;;) {
        Step step = serveOne();
        if (step.large) releaseSoon();
        if (!step.goOn) break;
      }
    } catch (const std::exception&) {
      // Out of memory (or threads) somewhere in this request: refuse it and close.
      try {
        send(statusReply(503, "busy"), 11, false);
      } catch (...) {
      }
    }
    close();
    end();
  }

  // Answers 503 before reading anything, when no thread could be started for the connection.
  void refuse() noexcept {
    try {
      send(statusReply(503, "busy"), 11, false, std::chrono::seconds(1));
    } catch (...) {
    }
    close();
    end();
  }

 private:
  struct Step {
    bool goOn = false;   // keep the connection for another request
    bool large = false;  // a large body passed through memory
  };

  // Runs one asynchronous operation on this connection's context until it completes or the
  // deadline passes (the stream then closes and the operation fails with a time-out).
  template <class Start>
  beast::error_code wait(Start start, std::chrono::milliseconds limit) {
    beast::error_code result = asio::error::operation_aborted;
    line_->stream.expires_after(limit);
    start([&](beast::error_code ec, std::size_t) { result = ec; });
    line_->io.restart();
    line_->io.run();
    return result;
  }
  template <class Start>
  beast::error_code wait(Start start) {
    return wait(start, options_->idleTimeout);
  }

  Step serveOne() {
    // Declared first so that it is handed back only after the body is gone.
    BudgetShare share;
    http::request_parser<http::string_body> parser;
    parser.header_limit(64 * 1024);
    // Beast checks a declared length against the limit as soon as the header is in; lift it
    // here so an oversized request still gets its reply, and apply the route's limit below.
    parser.body_limit(boost::none);
    auto ec = wait([&](auto done) { http::async_read_header(line_->stream, buffer_, parser, done); });
    if (ec) {
      if (malformed(ec))
        send(statusReply(ec == http::error::header_limit ? 431 : 400, "bad request"), 11, false);
      return {};
    }
    auto& msg = parser.get();
    unsigned version = msg.version();
    bool keepAlive = msg.keep_alive();
    Request req;
    req.method = std::string(msg.method_string());
    req.target = std::string(msg.target());
    for (const auto& field : msg) {
      std::string name(field.name_string());
      std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::tolower(c); });
      req.headers.emplace_back(std::move(name), std::string(field.value()));
    }
    // Permission first: a refused request's body is never read.
    if (auto refused = refuseEarly(req, hooks_)) {
      send(*refused, version, false);
      return {};
    }

    std::uint64_t limit = bodyLimitFor(req.target);
    if (!parser.is_done()) {
      if (auto length = parser.content_length()) {
        if (*length > limit) {
          req.bodyTooLarge = true;
          if (*length > drainLimit || !drain(*length)) keepAlive = false;
        } else {
          if (!share.take(*budget_, *length, options_->bodyWait)) {
            send(statusReply(503, "busy"), version, false);
            return {};
          }
          try {
            allocate(req.body, std::size_t(*length));
          } catch (const std::bad_alloc&) {
            send(statusReply(503, "busy"), version, false);
            return {};
          }
          if (!readBody(req.body)) return {};
        }
      } else {
        // A chunked body: its size is known only at its end, so it takes the route's whole limit.
        if (!share.take(*budget_, limit, options_->bodyWait)) {
          send(statusReply(503, "busy"), version, false);
          return {};
        }
        parser.body_limit(limit);
        ec = wait([&](auto done) { http::async_read(line_->stream, buffer_, parser, done); });
        if (ec == http::error::body_limit) {
          req.bodyTooLarge = true;
          keepAlive = false;
        } else if (ec) {
          if (malformed(ec)) send(statusReply(400, "bad request"), version, false);
          return {};
        } else {
          req.body = std::move(msg.body());
        }
      }
    }

    Response res = handle(req, hooks_);
    bool large = req.body.size() >= largeBody || res.file.size() >= largeBody;
    if (send(res, version, keepAlive)) return {false, large};
    return {keepAlive, large};
  }

  void allocate(std::string& body, std::size_t size) {
    if (options_->allocateBody)
      options_->allocateBody(body, size);
    else
      body.resize(size);
  }

  // Fills `body` (already sized) with what the header read left over, then straight from the
  // socket: one buffer of the body's size, no copy through a smaller one.
  bool readBody(std::string& body) {
    std::size_t have = std::min(buffer_.size(), body.size());
    asio::buffer_copy(asio::buffer(body.data(), have), buffer_.data());
    buffer_.consume(have);
    if (have == body.size()) return true;
    auto ec = wait([&](auto done) {
      asio::async_read(line_->stream, asio::buffer(body.data() + have, body.size() - have), done);
    });
    return !ec;
  }

  // Reads and drops `n` body bytes through a small buffer.
  bool drain(std::uint64_t n) {
    std::uint64_t have = std::min<std::uint64_t>(buffer_.size(), n);
    buffer_.consume(std::size_t(have));
    n -= have;
    std::vector<char> sink(64 * 1024);
    while (n > 0) {
      std::size_t chunk = std::size_t(std::min<std::uint64_t>(n, sink.size()));
      if (wait([&](auto done) { asio::async_read(line_->stream, asio::buffer(sink.data(), chunk), done); }))
        return false;
      n -= chunk;
    }
    return true;
  }

  // Writes the reply: header, body, data file and tail in one gathered write, or, for a data file
  // sent from the disk, in one call that takes the file's bytes from the system's file cache.
  beast::error_code send(const Response& res, unsigned version, bool keepAlive) {
    return send(res, version, keepAlive, options_->idleTimeout);
  }
  beast::error_code send(const Response& res, unsigned version, bool keepAlive,
                         std::chrono::milliseconds limit) {
    http::response<http::empty_body> head{static_cast<http::status>(res.status), version};
    for (const auto& [name, value] : res.headers) head.set(name, value);
    std::uint64_t fileSize = res.diskFile ? res.diskFile->size : res.file.size();
    head.content_length(res.body.size() + fileSize + res.tail.size());
    head.keep_alive(keepAlive);
    std::ostringstream text;
    text << head.base();
    std::string header = text.str();
    if (res.diskFile) {
      // Written on the socket directly, past the stream: nothing else is pending on this
      // connection's context (every operation is waited for in turn) and no other connection
      // uses it, so blocking this thread until the reply is out holds up no other connection's
      // I/O. No lock is held meanwhile: a client that stops reading holds only its own
      // connection, for at most `limit`, after which it is closed.
      header += res.body;
      std::error_code ec = platform::sendWithFile(static_cast<std::intptr_t>(socket().native_handle()), header,
                                                  *res.diskFile, res.tail, limit);
      return ec ? beast::error_code(ec) : beast::error_code();
    }
    std::array<asio::const_buffer, 4> parts{asio::buffer(header), asio::buffer(res.body),
                                            asio::buffer(res.file), asio::buffer(res.tail)};
    return wait([&](auto done) { asio::async_write(line_->stream, parts, done); }, limit);
  }

  void close() {
    boost::system::error_code ignored;
    socket().shutdown(tcp::socket::shutdown_send, ignored);
    socket().close(ignored);
  }

  // Ends the connection's I/O context here, in the thread that served it. On Windows that
  // waits for the context's own timer thread, and the last owner of a connection may be the
  // accepting thread: a wait there that does not come back would stop the host from taking any
  // new connection (seen under Wine while an update asked the running copy to quit).
  void end() { line_.reset(); }

  RouteHooks hooks_;
  std::shared_ptr<const ServerOptions> options_;
  std::shared_ptr<BodyBudget> budget_;
  struct Line {
    asio::io_context io;  // this connection's own, run only by its thread
    beast::tcp_stream stream{io};
  };
  std::unique_ptr<Line> line_ = std::make_unique<Line>();
  beast::flat_buffer buffer_;
};

}  // namespace

void serve(tcp::acceptor& acceptor, const RouteHooks& hooks, const ServerOptions& options,
           std::stop_token stop) {
  platform::releaseFreeMemory();  // also settles how the allocator treats large buffers
  auto shared = std::make_shared<const ServerOptions>(options);
  auto budget = std::make_shared<BodyBudget>(options.bodyMemory);
  while (!stop.stop_requested()) {
    std::shared_ptr<Connection> connection;
    try {
      connection = std::make_shared<Connection>(hooks, shared, budget);
    } catch (const std::exception&) {
      // Not even room for a connection: let the pending one wait in the queue a moment.
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      continue;
    }
    boost::system::error_code ec;
    acceptor.accept(connection->socket(), ec);
    if (ec) {
      // Out of descriptors or a reset before accept: try again shortly rather than spin.
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      continue;
    }
    if (stop.stop_requested()) break;
    try {
      auto work = [connection] { connection->run(); };
      if (shared->startThread)
        shared->startThread(work);
      else
        std::thread(work).detach();
    } catch (const std::exception&) {
      connection->refuse();
    }
  }
}
