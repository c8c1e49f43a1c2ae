// The server over real sockets, in this process: the failures one connection may meet (no
// thread, no memory, a malformed or forbidden request, silence) end that connection only.
#include "server.h"

#include <algorithm>
#include <atomic>
#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <random>
#include <thread>

#include "testenv.h"

namespace beast = boost::beast;
namespace http = beast::http;
using tcp = boost::asio::ip::tcp;
using namespace std::chrono_literals;

namespace {

struct Reply {
  int status = 0;  // 0: the connection closed without a reply
  std::string body;
  http::fields headers;
};

// A raw client: sends `bytes` as they are and reads one reply.
class Client {
 public:
  // `receiveBuffer`: when set, the socket's receive buffer in bytes, fixed before connecting.
  explicit Client(int port, int receiveBuffer = 0) : stream_(io_) {
    stream_.expires_after(30s);
    if (receiveBuffer) {
      stream_.socket().open(tcp::v4());
      stream_.socket().set_option(boost::asio::socket_base::receive_buffer_size(receiveBuffer));
    }
    stream_.connect(tcp::endpoint(boost::asio::ip::make_address("127.0.0.1"), port));
  }
  void write(const std::string& bytes) {
    stream_.expires_after(30s);
    boost::asio::write(stream_, boost::asio::buffer(bytes));
  }
  Reply read() {
    stream_.expires_after(30s);
    http::response_parser<http::string_body> parser;
    parser.body_limit(boost::none);
    beast::error_code ec;
    http::read(stream_, buf_, parser, ec);
    if (ec) return {};
    auto res = parser.release();
    return {int(res.result_int()), std::move(res.body()), std::move(res.base())};
  }
  // Reads until the reply's head is in; answers it, and keeps the bytes after it.
  std::string readHead() {
    stream_.expires_after(30s);
    std::size_t end = boost::asio::read_until(stream_, boost::asio::dynamic_buffer(raw_), "\r\n\r\n");
    std::string head = raw_.substr(0, end);
    raw_.erase(0, end);
    return head;
  }
  // Reads what comes after the head until there are `n` bytes or the server closes the
  // connection; a time-out throws.
  std::string readUpTo(std::size_t n) {
    std::string bytes = std::move(raw_);
    raw_.clear();
    std::size_t have = bytes.size();
    bytes.resize(std::max(n, have));
    while (have < n) {
      stream_.expires_after(30s);
      beast::error_code ec;
      have += stream_.read_some(boost::asio::buffer(bytes.data() + have, n - have), ec);
      if (ec == boost::asio::error::eof || ec == boost::asio::error::connection_reset) break;
      if (ec) throw beast::system_error(ec);
    }
    bytes.resize(have);
    return bytes;
  }
  // True when the server closed the connection (rather than the 30 s guard passing).
  bool closedByServer() {
    stream_.expires_after(30s);
    char c;
    beast::error_code ec;
    stream_.read_some(boost::asio::buffer(&c, 1), ec);
    return ec == boost::asio::error::eof || ec == boost::asio::error::connection_reset;
  }

 private:
  boost::asio::io_context io_;
  beast::tcp_stream stream_;
  beast::flat_buffer buf_;
  std::string raw_;  // what readHead read past the head
};

std::string request(const std::string& method, const std::string& target, int port,
                    const std::string& body = "", const std::string& host = "") {
  return method + " " + target +
         " HTTP/1.1\r\nHost: " + (host.empty() ? "127.0.0.1:" + std::to_string(port) : host) +
         "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

}  // namespace

class Server : public testenv::DataFolderTest {
 protected:
  void start(ServerOptions options = {}) {
    std::string error;
    acceptor_ = listenLoopback(io_, 0, error);
    ASSERT_TRUE(acceptor_) << error;
    port = acceptor_->local_endpoint().port();
    RouteHooks hooks;
    hooks.port = port;
    thread_ = std::jthread(
        [this, hooks, options](std::stop_token stop) { serve(*acceptor_, hooks, options, stop); });
  }
  void TearDown() override {
    if (thread_.joinable()) {
      thread_.request_stop();
      try {
        Client wake(port);  // the server notices the stop after its next accept
      } catch (...) {
      }
      thread_.join();
    }
    DataFolderTest::TearDown();
  }
  Reply roundTrip(const std::string& bytes) {
    Client c(port);
    c.write(bytes);
    return c.read();
  }
  int port = 0;

 private:
  boost::asio::io_context io_;
  std::unique_ptr<tcp::acceptor> acceptor_;
  std::jthread thread_;
};

TEST_F(Server, NoThreadForAConnectionRefusesThatOneOnly) {
  std::atomic<int> starts{0};
  ServerOptions options;
  options.startThread = [&](std::function<void()> work) {
    if (starts++ == 0)
      throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
    std::thread(work).detach();
  };
  start(options);
  EXPECT_EQ(roundTrip(request("GET", "/api/ping", port)).status, 503);
  Reply next = roundTrip(request("GET", "/api/ping", port));
  EXPECT_EQ(next.status, 200);
  EXPECT_EQ(next.body, "invoicing");
}

TEST_F(Server, NoMemoryForABodyRefusesThatRequestOnly) {
  std::atomic<int> allocations{0};
  ServerOptions options;
  options.allocateBody = [&](std::string& body, std::size_t size) {
    if (allocations++ == 0) throw std::bad_alloc();
    body.resize(size);
  };
  start(options);
  EXPECT_EQ(roundTrip(request("PUT", "/api/db", port, "{\"settings\":1}")).status, 503);
  EXPECT_FALSE(std::filesystem::exists(folder / "db.json"));
  EXPECT_EQ(roundTrip(request("PUT", "/api/db", port, "{\"settings\":2}")).status, 200);
  EXPECT_EQ(testenv::readText(folder / "db.json"), "{\"settings\":2}");
}

TEST_F(Server, MalformedRequestsAreAnsweredBeforeClosing) {
  start();
  std::string host = "Host: 127.0.0.1:" + std::to_string(port) + "\r\n";
  struct Case {
    const char* what;
    std::string bytes;
    int status;
  } cases[] = {
      {"oversized headers", "GET / HTTP/1.1\r\n" + host + "X-Big: " + std::string(70000, 'a') + "\r\n\r\n",
       431},
      {"bad chunk size",
       "PUT /api/db HTTP/1.1\r\n" + host + "Transfer-Encoding: chunked\r\n\r\nzz\r\nabc\r\n0\r\n\r\n", 400},
      {"two lengths", "PUT /api/db HTTP/1.1\r\n" + host + "Content-Length: 2\r\nContent-Length: 3\r\n\r\n{}x",
       400},
      {"bad request line", "GET\r\n\r\n", 400},
  };
  for (const auto& c : cases) EXPECT_EQ(roundTrip(c.bytes).status, c.status) << c.what;
  EXPECT_FALSE(std::filesystem::exists(folder / "db.json"));
  EXPECT_EQ(roundTrip(request("GET", "/api/ping", port)).status, 200);
}

TEST_F(Server, AForbiddenRequestIsRefusedBeforeItsBodyIsSent) {
  start();
  // Headers alone: a reply that comes before any of the 100 MB is sent was decided without it.
  Client c(port);
  c.write("PUT /api/db HTTP/1.1\r\nHost: evil.example:" + std::to_string(port) +
          "\r\nContent-Length: 100000000\r\n\r\n");
  Reply r = c.read();
  EXPECT_EQ(r.status, 403);
  EXPECT_TRUE(c.closedByServer());
}

TEST_F(Server, ASilentConnectionIsClosedAfterTheIdleTimeOut) {
  ServerOptions options;
  options.idleTimeout = 200ms;
  start(options);
  Client silent(port);
  EXPECT_TRUE(silent.closedByServer());
  Client halfway(port);  // a body that stops coming
  halfway.write("PUT /api/db HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
                "\r\nContent-Length: 100\r\n\r\n{\"settings\"");
  EXPECT_TRUE(halfway.closedByServer());
  EXPECT_FALSE(std::filesystem::exists(folder / "db.json"));
  EXPECT_EQ(roundTrip(request("GET", "/api/ping", port)).body, "invoicing");
}

TEST_F(Server, BodiesShareABoundedAmountOfMemory) {
  std::string body = "{\"settings\":\"" + std::string(700, 'a') + "\"}";
  std::promise<void> firstHasItsShare;
  std::atomic<int> allocations{0};
  ServerOptions options;
  options.bodyMemory = 1000;
  options.bodyWait = 100ms;
  // A body is allocated only once its share is taken: the signal that the first one holds it.
  options.allocateBody = [&](std::string& b, std::size_t size) {
    b.resize(size);
    if (allocations++ == 0) firstHasItsShare.set_value();
  };
  start(options);
  Client first(port);
  std::string whole = request("PUT", "/api/db", port, body);
  first.write(whole.substr(0, whole.size() - 10));  // the rest of its body is still to come
  ASSERT_EQ(firstHasItsShare.get_future().wait_for(30s), std::future_status::ready);
  // The second cannot have its share while the first holds it.
  EXPECT_EQ(roundTrip(request("PUT", "/api/db", port, body)).status, 503);
  first.write(whole.substr(whole.size() - 10));
  EXPECT_EQ(first.read().status, 200);
  // Handed back: the next one fits again.
  EXPECT_EQ(roundTrip(request("PUT", "/api/db", port, body)).status, 200);
}

// The data file goes out as it is between its wrapping, whatever its size and bytes, with the
// exact length declared: every reply here comes on one connection, so one byte too many or too
// few would garble the next. Each request finds the file changed since the one before, replaced
// whole (as this host and cloud clients write it) or rewritten in place.
TEST_F(Server, TheDataFileIsServedAsItIsOnAConnectionThatGoesOn) {
  start();
  std::string large(3 << 20, '\0');
  std::mt19937 random(7);
  for (auto& c : large) c = char(random());
  struct Case {
    const char* what;
    std::string content;
    bool byRename;
  } cases[] = {
      {"an empty file", "", false},
      {"an empty object", "{}", true},
      {"a small file", "{\"settings\":{\"name\":\"Müller & Søn\"}}", false},
      {"3 MB of every byte value", large, true},
      {"a small one after the large one", "{\"settings\":1}", true},
      {"the same size, rewritten in place", "{\"settings\":2}", false},
  };
  auto db = folder / "db.json";
  Client c(port);
  for (const auto& k : cases) {
    if (k.byRename) {
      testenv::writeText(folder / "incoming", k.content);
      std::filesystem::rename(folder / "incoming", db);
    } else {
      std::ofstream(db, std::ios::binary | std::ios::trunc) << k.content;
    }
    c.write(request("GET", "/api/db", port));
    Reply r = c.read();
    ASSERT_EQ(r.status, 200) << k.what;
    std::string expected = "{\"db\":" + k.content + "}";
    EXPECT_EQ(r.headers[http::field::content_length], std::to_string(expected.size())) << k.what;
    EXPECT_EQ(r.body.size(), expected.size()) << k.what;
    EXPECT_TRUE(r.body == expected) << k.what;  // not printed: it may be megabytes
    EXPECT_EQ(r.headers[http::field::content_type], "application/json") << k.what;
    EXPECT_EQ(r.headers[http::field::cache_control], "no-store") << k.what;
  }
}

// A file that another program writes in place while its bytes are on their way: the client may
// get the reply cut short, or whole with one version of the file, never a whole-looking reply
// made of two. The client's small receive buffer, read from only after the change, keeps the
// server from being done before it.
TEST_F(Server, ADataFileChangedWhileItIsSentNeverArrivesTorn) {
  start();
  auto db = folder / "db.json";
  const std::string before(16 << 20, 'a');
  struct Case {
    const char* what;
    std::function<void()> change;
  } cases[] = {
      {"cut short", [&] { std::filesystem::resize_file(db, 1 << 20); }},
      {"rewritten in place, same size",
       [&] {
         // Past the coarse clock tick of file times, as any later write would be.
         std::this_thread::sleep_for(50ms);
         std::fstream f(db, std::ios::binary | std::ios::in | std::ios::out);
         f.seekp(12 << 20);
         f << std::string(1 << 20, 'b');
       }},
  };
  for (const auto& k : cases) {
    testenv::writeText(db, before);
    Client c(port, 64 * 1024);
    c.write(request("GET", "/api/db", port));
    std::string head = c.readHead();  // the file is open and on its way
    k.change();
    auto at = head.find("Content-Length: ");
    ASSERT_NE(at, std::string::npos) << head;
    std::size_t declared = std::stoull(head.substr(at + 16));
    std::string body = c.readUpTo(declared);
    if (body.size() == declared)
      EXPECT_TRUE(body == "{\"db\":" + before + "}") << k.what << ": a whole reply of mixed bytes";
    else
      EXPECT_TRUE(c.closedByServer()) << k.what;
  }
  EXPECT_EQ(roundTrip(request("GET", "/api/ping", port)).body, "invoicing");
}

// A page that stops reading in the middle of a large GET (a window hidden, a tab frozen) must
// not hold up a save from another: the save goes through at once, the stalled reader, when it
// reads on, still gets the one version it asked for, and the next GET has the saved one.
TEST_F(Server, ASaveGoesThroughWhileAReaderStallsMidGet) {
  start();
  const std::string before = "{\"settings\":\"" + std::string(16 << 20, 'a') + "\"}";
  const std::string after = "{\"settings\":\"saved\"}";
  testenv::writeText(folder / "db.json", before);
  Client stalled(port, 64 * 1024);
  stalled.write(request("GET", "/api/db", port));
  std::string head = stalled.readHead();  // the file is open and its bytes are on their way
  // Nothing more is read: the server's send is stuck with full socket buffers. A save that had
  // to wait for it would go through only once the server gave up on the reader (its idle time
  // limit), and the reader would then find its reply cut short.
  EXPECT_EQ(roundTrip(request("PUT", "/api/db", port, after)).status, 200);
  EXPECT_EQ(testenv::readText(folder / "db.json"), after);
  std::string expected = "{\"db\":" + before + "}";
  EXPECT_NE(head.find("Content-Length: " + std::to_string(expected.size()) + "\r\n"), std::string::npos) << head;
  std::string body = stalled.readUpTo(expected.size());
  EXPECT_EQ(body.size(), expected.size());
  EXPECT_TRUE(body == expected) << "the stalled reader got bytes of the saved version";
  EXPECT_EQ(roundTrip(request("GET", "/api/db", port)).body, "{\"db\":" + after + "}");
}
