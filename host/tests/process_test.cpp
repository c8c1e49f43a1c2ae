// The host as a process: real sockets, a second copy, exits, and crashes during writes.
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <chrono>
#include <ctime>
#include <iostream>
#include <thread>

#include "backups.h"
#include "testenv.h"

namespace fs = std::filesystem;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = boost::asio::ip::tcp;
using namespace std::chrono_literals;

namespace {

struct Reply {
  int status = 0;
  std::string body;
  std::string process;  // the header naming the host's process, on a quit reply
};

Reply call(int port, http::verb verb, const std::string& target, const std::string& body = "",
           std::vector<std::pair<std::string, std::string>> headers = {}) {
  boost::asio::io_context io;
  beast::tcp_stream stream(io);
  stream.expires_after(30s);
  stream.connect(tcp::endpoint(boost::asio::ip::make_address("127.0.0.1"), port));
  http::request<http::string_body> req{verb, target, 11};
  req.set(http::field::host, "127.0.0.1:" + std::to_string(port));
  for (auto& [n, v] : headers) req.set(n, v);
  req.body() = body;
  req.prepare_payload();
  http::write(stream, req);
  beast::flat_buffer buf;
  http::response_parser<http::string_body> parser;
  parser.body_limit(100 << 20);
  http::read(stream, buf, parser);
  return {static_cast<int>(parser.get().result_int()), parser.get().body(),
          std::string(parser.get()["X-Invoicing-Process"])};
}

// A host process with its own profile and data folder.
class Host {
 public:
  explicit Host(int firstPort = 0, fs::path home = {},
                std::vector<std::pair<std::string, std::string>> env = {{"INVOICING_NO_WINDOW", "1"}})
      : home_(home.empty() ? testenv::makeTempDir("proc") : home) {
    data = home_ / "Documents" / "Invoicing";
    int fds[2];
    if (pipe(fds) != 0) throw std::runtime_error("pipe");
    pid = fork();
    if (pid == 0) {
      dup2(fds[1], 1);
      close(fds[0]);
      setenv("HOME", home_.c_str(), 1);
      setenv("USERPROFILE", home_.c_str(), 1);
      setenv("LOCALAPPDATA", (home_ / "AppData").c_str(), 1);
      setenv("INVOICING_PORT", std::to_string(firstPort).c_str(), 1);
      unsetenv("INVOICING_NO_WINDOW");
      for (auto& [name, value] : env) setenv(name.c_str(), value.c_str(), 1);
      execl(INVOICING_BIN, INVOICING_BIN, "--portable", nullptr);  // no install question
      _exit(127);
    }
    close(fds[1]);
    out_ = fdopen(fds[0], "r");
    setvbuf(out_, nullptr, _IONBF, 0);  // readLine polls the descriptor: nothing may wait in a buffer
    char line[256];
    // A host stuck before it serves must fail the test, not hang it.
    pollfd ready{fds[0], POLLIN, 0};
    if (poll(&ready, 1, 10000) == 1 && fgets(line, sizeof line, out_)) {
      std::string s = line;
      auto at = s.find("127.0.0.1:");
      if (at != std::string::npos) port = std::atoi(s.c_str() + at + 10);
      firstLine = s;
    }
  }
  ~Host() {
    if (pid > 0 && !exited) {
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
    }
    if (out_) fclose(out_);
  }
  // The next line the host prints, or "" when none comes within `limit`.
  std::string readLine(std::chrono::milliseconds limit) {
    pollfd ready{fileno(out_), POLLIN, 0};
    char line[512];
    if (poll(&ready, 1, int(limit.count())) == 1 && fgets(line, sizeof line, out_)) return line;
    return "";
  }
  // Waits up to `limit` for the process to end; answers its exit code, or -1.
  int waitExit(std::chrono::milliseconds limit) {
    auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
      int status = 0;
      if (waitpid(pid, &status, WNOHANG) == pid) {
        exited = true;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
      }
      std::this_thread::sleep_for(20ms);
    }
    return -1;
  }
  fs::path home_;
  fs::path data;
  pid_t pid = -1;
  int port = 0;
  bool exited = false;
  std::string firstLine;

 private:
  FILE* out_ = nullptr;
};

int freePort() {
  boost::asio::io_context io;
  tcp::acceptor a(io, tcp::endpoint(boost::asio::ip::make_address("127.0.0.1"), 0));
  return a.local_endpoint().port();
}

}  // namespace

TEST(Process, ServesAndQuitsWithCodeZero) {
  Host host;
  ASSERT_GT(host.port, 0) << host.firstLine;
  EXPECT_EQ(call(host.port, http::verb::get, "/api/ping").body, "invoicing");
  Reply bye = call(host.port, http::verb::post, "/api/quit");
  EXPECT_EQ(bye.body, "bye");
  // Whoever replaces the program waits for this process to end.
  EXPECT_EQ(bye.process, std::to_string(host.pid));
  EXPECT_EQ(host.waitExit(20s), 0);
}

TEST(Process, KeepAliveAndParallelWrites) {
  Host host;
  boost::asio::io_context io;
  beast::tcp_stream stream(io);
  stream.connect(tcp::endpoint(boost::asio::ip::make_address("127.0.0.1"), host.port));
  beast::flat_buffer buf;
  for (int i = 0; i < 3; ++i) {
    http::request<http::string_body> req{http::verb::put, "/api/db", 11};
    req.set(http::field::host, "127.0.0.1:" + std::to_string(host.port));
    req.body() = "{\"settings\":" + std::to_string(i) + "}";
    req.prepare_payload();
    http::write(stream, req);
    http::response<http::string_body> res;
    http::read(stream, buf, res);
    EXPECT_EQ(res.body(), "{\"ok\":true}\n");
  }
  std::vector<std::thread> writers;
  for (int i = 0; i < 8; ++i)
    writers.emplace_back([&, i] {
      std::string body = "{\"settings\":\"" + std::string(200000, char('a' + i)) + "\"}";
      EXPECT_EQ(call(host.port, http::verb::put, "/api/db", body).status, 200);
    });
  for (auto& t : writers) t.join();
  std::string final = testenv::readText(host.data / "db.json");
  EXPECT_EQ(final.size(), 200000u + 15);
  EXPECT_EQ(final.find_first_not_of(final[13], 13), final.size() - 2);  // one writer's bytes, whole
}

TEST(Process, BodyOverTheLimitIsRefusedOverTheWire) {
  Host host;
  std::string body = "{\"settings\":{},\"x\":\"" + std::string(16, 'x');
  body.resize(64u * 1024 * 1024 + 1, 'x');
  Reply r = call(host.port, http::verb::put, "/api/db", body);
  EXPECT_EQ(r.status, 400);
  EXPECT_FALSE(fs::exists(host.data / "db.json"));
  EXPECT_EQ(call(host.port, http::verb::get, "/api/ping").body, "invoicing");
}

TEST(Process, CrossOriginPostWritesNothing) {
  Host host;
  Reply r = call(host.port, http::verb::post, "/api/db", "{\"settings\":{}}",
                 {{"Origin", "http://evil.example"}, {"Content-Type", "text/plain"}});
  EXPECT_EQ(r.status, 403);
  EXPECT_EQ(r.body, "{\"error\":\"forbidden\"}\n");
  EXPECT_FALSE(fs::exists(host.data / "db.json"));
}

// The host's resident memory in kB.
long residentKb(pid_t pid) {
  std::string status = testenv::readText("/proc/" + std::to_string(pid) + "/status");
  auto at = status.find("VmRSS:");
  return at == std::string::npos ? -1 : std::atol(status.c_str() + at + 6);
}

TEST(Process, AForeignHostWithAHugeBodyTakesNoMemory) {
  Host host;
  long before = residentKb(host.pid);
  const std::string body(100u << 20, 'x');
  const std::string head = "PUT /api/db HTTP/1.1\r\nHost: evil.example:" + std::to_string(host.port) +
                           "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n";
  std::vector<std::thread> senders;
  for (int i = 0; i < 4; ++i)
    senders.emplace_back([&] {
      boost::asio::io_context io;
      beast::tcp_stream stream(io);
      stream.expires_after(30s);
      stream.connect(tcp::endpoint(boost::asio::ip::make_address("127.0.0.1"), host.port));
      beast::error_code ec;
      boost::asio::write(stream, std::array{boost::asio::buffer(head), boost::asio::buffer(body)},
                         ec);  // cut short when the host closes
    });
  for (auto& t : senders) t.join();
  EXPECT_LT(residentKb(host.pid) - before, 16 * 1024) << "kB resident before: " << before;
  EXPECT_EQ(call(host.port, http::verb::get, "/api/ping").body, "invoicing");
}

TEST(Process, SecondCopyHandsOverAndEnds) {
  int port = freePort();
  Host first(port);
  ASSERT_EQ(first.port, port) << first.firstLine;
  Host second(port);
  EXPECT_EQ(second.waitExit(20s), 0);
  EXPECT_NE(second.firstLine.find("already running"), std::string::npos) << second.firstLine;
  EXPECT_EQ(call(port, http::verb::get, "/api/ping").body, "invoicing");
}

TEST(Process, PortHeldByAnotherProgramFallsBackToAFreePort) {
  // Something else on the port that answers the ping almost right: "invoicing\n".
  boost::asio::io_context io;
  tcp::acceptor other(io, tcp::endpoint(boost::asio::ip::make_address("127.0.0.1"), 0));
  int port = other.local_endpoint().port();
  std::thread impostor([&] {
    for (int i = 0; i < 4; ++i) {
      tcp::socket s(io);
      boost::system::error_code ec;
      other.accept(s, ec);
      if (ec) return;
      beast::flat_buffer buf;
      http::request<http::string_body> req;
      http::read(s, buf, req, ec);
      http::response<http::string_body> res{http::status::ok, 11};
      res.body() = "invoicing\n";
      res.prepare_payload();
      http::write(s, res, ec);
    }
  });
  impostor.detach();
  Host host(port);
  EXPECT_GT(host.port, 0) << host.firstLine;
  EXPECT_NE(host.port, port);
  EXPECT_EQ(call(host.port, http::verb::get, "/api/ping").body, "invoicing");
  other.close();
}

TEST(Process, PortHeldBySomethingSilentFallsBackToAFreePort) {
  // A program that takes connections on the port (the system queues them) but never answers:
  // the probe gives up and start-up goes on (a hung probe fails the Host's start-up wait).
  boost::asio::io_context io;
  tcp::acceptor silent(io, tcp::endpoint(boost::asio::ip::make_address("127.0.0.1"), 0));
  int port = silent.local_endpoint().port();
  Host host(port);
  EXPECT_GT(host.port, 0) << "no answer from the host: " << host.firstLine;
  EXPECT_NE(host.port, port);
  if (host.port > 0) EXPECT_EQ(call(host.port, http::verb::get, "/api/ping").body, "invoicing");
}

TEST(Process, KilledDuringTheDaysFirstWriteLeavesWholeFiles) {
  // Each round is the day's first write of a 4 MiB file, killed after a delay that is tuned
  // between rounds (longer after an untouched file, shorter after a finished write) until both
  // outcomes have been seen: a test that only ever killed too early or too late proves nothing.
  auto home = testenv::makeTempDir("crash");
  fs::path data = home / "Documents" / "Invoicing";
  fs::path daily = data / "backups" / dailyBackupName(std::time(nullptr));
  int sawOld = 0, sawNew = 0, backupWhole = 0, backupAbsent = 0, tempsLeft = 0;
  auto delay = 20ms;
  int round = 0;
  for (; round < 80; ++round) {
    if (round >= 6 && sawOld && sawNew && backupWhole && backupAbsent) break;
    std::string old = "{\"settings\":{\"round\":" + std::to_string(round) + "},\"pad\":\"" +
                      std::string(4u << 20, char('a' + round % 26)) + "\"}";
    std::string next = old;
    next.replace(next.find("\"pad\":\"") + 7, 1, "+");
    testenv::writeText(data / "db.json", old);
    fs::create_directories(data / "backups");
    fs::remove(daily);
    Host host(0, home);
    ASSERT_GT(host.port, 0);
    // What the last kill left behind is gone once the host serves.
    EXPECT_FALSE(fs::exists(data / "db.json.tmp")) << "round " << round;
    for (auto& e : fs::directory_iterator(data / "backups"))
      EXPECT_NE(e.path().extension(), ".tmp") << "round " << round << ": " << e.path();
    std::thread writer([&] {
      try {
        call(host.port, http::verb::put, "/api/db", next);
      } catch (...) {
      }
    });
    std::this_thread::sleep_for(delay);
    kill(host.pid, SIGKILL);
    writer.join();
    host.waitExit(20s);
    std::string now = testenv::readText(data / "db.json");
    bool hasBackup = fs::exists(daily);
    EXPECT_TRUE(now == old || now == next) << "round " << round << ": a file of " << now.size() << " bytes";
    if (hasBackup) EXPECT_EQ(testenv::readText(daily), old) << "round " << round << ": a partial backup";
    if (now == next) EXPECT_TRUE(hasBackup) << "round " << round << ": replaced before its backup was made";
    tempsLeft += fs::exists(data / "db.json.tmp");
    sawOld += now == old;
    sawNew += now == next;
    (hasBackup ? backupWhole : backupAbsent)++;
    delay = now == old ? delay * 3 / 2 + 1ms : delay * 2 / 3;
  }
  EXPECT_TRUE(sawOld && sawNew && backupWhole && backupAbsent)
      << "after " << round << " rounds: old " << sawOld << ", new " << sawNew << ", backup whole "
      << backupWhole << ", absent " << backupAbsent;
  std::cout << "kill rounds " << round << ": old " << sawOld << ", new " << sawNew << ", backup whole "
            << backupWhole << ", absent " << backupAbsent << ", temporary file left " << tempsLeft << "\n";
  fs::remove_all(home);
}

// A stand-in browser on PATH that records its arguments and stays open for `seconds`.
static fs::path fakeBrowser(const fs::path& dir, int seconds) {
  fs::create_directories(dir);
  fs::path exe = dir / "chromium";
  testenv::writeText(exe, "#!/bin/sh\nprintf '%s\\n' \"$@\" > \"" + (dir / "args").string() + "\"\nsleep " +
                              std::to_string(seconds) + "\n");
  fs::permissions(exe, fs::perms::owner_all);
  return dir;
}

TEST(Process, WindowClosedSoonAfterStartKeepsTheHost) {
  auto dir = testenv::makeTempDir("browser");
  fakeBrowser(dir / "bin", 0);
  Host host(0, {}, {{"PATH", (dir / "bin").string() + ":/usr/bin:/bin"}, {"INVOICING_WINDOW_GRACE_MS", "0"}});
  ASSERT_GT(host.port, 0);
  // The host says so once it has seen the browser end; then it must still serve.
  EXPECT_NE(host.readLine(20s).find("keeps serving"), std::string::npos);
  EXPECT_EQ(call(host.port, http::verb::get, "/api/ping").body, "invoicing");
  std::string args = testenv::readText(dir / "bin" / "args");
  std::string expected = "--app=http://127.0.0.1:" + std::to_string(host.port) +
                         "/\n--user-data-dir=" + (host.home_ / "AppData" / "Invoicing" / "WebView").string() +
                         "\n--no-first-run\n--no-default-browser-check\n--window-size=1280,860\n";
  EXPECT_EQ(args, expected);
  fs::remove_all(dir);
}

TEST(Process, WindowClosedByTheUserEndsTheHost) {
  auto dir = testenv::makeTempDir("browser");
  fakeBrowser(dir / "bin", 1);  // open longer than the shortened 300 ms
  Host host(0, {},
            {{"PATH", (dir / "bin").string() + ":/usr/bin:/bin"},
             {"INVOICING_WINDOW_OPEN_MS", "300"},
             {"INVOICING_WINDOW_GRACE_MS", "100"}});
  ASSERT_GT(host.port, 0);
  EXPECT_EQ(host.waitExit(20s), 0);
  fs::remove_all(dir);
}

TEST(Process, AWindowOutlivingTheHostDoesNotKeepItsPort) {
  // A browser that stays open after the host has ended must not hold the host's listener:
  // the next start would find the port taken by something that never answers.
  auto dir = testenv::makeTempDir("browser");
  fs::create_directories(dir / "bin");
  testenv::writeText(dir / "bin" / "chromium",
                     "#!/bin/sh\necho $$ > \"" + (dir / "pid").string() + "\"\nexec sleep 30\n");
  fs::permissions(dir / "bin" / "chromium", fs::perms::owner_all);
  Host host(0, {}, {{"PATH", (dir / "bin").string() + ":/usr/bin:/bin"}});
  ASSERT_GT(host.port, 0) << host.firstLine;
  EXPECT_EQ(call(host.port, http::verb::post, "/api/quit").body, "bye");
  EXPECT_EQ(host.waitExit(20s), 0);
  boost::asio::io_context io;
  tcp::acceptor next(io);
  boost::system::error_code ec;
  next.open(tcp::v4(), ec);
  next.set_option(tcp::acceptor::reuse_address(true), ec);
  next.bind(tcp::endpoint(boost::asio::ip::make_address("127.0.0.1"), host.port), ec);
  EXPECT_FALSE(ec) << "port " << host.port << " still taken: " << ec.message();
  for (int i = 0; i < 100 && !fs::exists(dir / "pid"); ++i) std::this_thread::sleep_for(20ms);
  if (int pid = std::atoi(testenv::readText(dir / "pid").c_str()); pid > 0) kill(pid, SIGKILL);
  fs::remove_all(dir);
}
