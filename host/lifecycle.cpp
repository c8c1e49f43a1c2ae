// The host's life cycle: finding a running copy, the application window, and the three ways
// the process ends on its own.
#include "lifecycle.h"

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <mutex>
#include <optional>
#include <thread>

#include "answers.h"
#include "datafile.h"
#include "platform.h"
#include "routes.h"

namespace beast = boost::beast;
namespace http = beast::http;
using tcp = boost::asio::ip::tcp;
using Clock = std::chrono::steady_clock;

namespace {

std::mutex pingLock;
Clock::time_point lastPing = Clock::now();

// What a copy answered: the body, and the process the copy runs in when it says ("" if not).
struct Reply {
  std::string body;
  std::string process;
};

// One HTTP request to 127.0.0.1:<port> within `timeout`; answers the reply, or nullopt when it
// failed or ran out of time. The steps run asynchronously because the stream's
// deadline covers asynchronous operations only: a blocking read from a program that holds the
// port but never answers would wait forever, and start-up with it.
std::optional<Reply> request(int port, http::verb verb, const std::string& target,
                             std::chrono::milliseconds timeout) {
  try {
    boost::asio::io_context io;
    beast::tcp_stream stream(io);
    http::request<http::string_body> req{verb, target, 11};
    req.set(http::field::host, "127.0.0.1:" + std::to_string(port));
    if (verb == http::verb::post) req.set(http::field::content_type, "text/plain");
    req.prepare_payload();
    beast::flat_buffer buffer;
    http::response<http::string_body> res;
    bool answered = false;
    // One deadline for connecting, writing and reading together.
    stream.expires_after(timeout);
    stream.async_connect(
        tcp::endpoint(boost::asio::ip::make_address("127.0.0.1"), static_cast<unsigned short>(port)),
        [&](beast::error_code ec) {
          if (ec) return;
          http::async_write(stream, req, [&](beast::error_code ec, std::size_t) {
            if (ec) return;
            http::async_read(stream, buffer, res, [&](beast::error_code ec, std::size_t) {
              // A read error keeps whatever body arrived.
              answered = !ec || !res.body().empty();
            });
          });
        });
    io.run();
    if (!answered) return std::nullopt;
    return Reply{res.body(), std::string(res[processHeader])};
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

// A setting in milliseconds from the environment, else the default.
std::chrono::milliseconds envMillis(const char* name, std::chrono::milliseconds fallback) {
  std::string v = platform::env(name);
  if (v.empty() || v.find_first_not_of("0123456789") != std::string::npos || v.size() > 9) return fallback;
  return std::chrono::milliseconds(std::stol(v));
}

}  // namespace

std::chrono::milliseconds windowMinOpen() {
  return envMillis("INVOICING_WINDOW_OPEN_MS", std::chrono::milliseconds(15000));
}

std::chrono::milliseconds windowGrace() {
  return envMillis("INVOICING_WINDOW_GRACE_MS", std::chrono::milliseconds(1500));
}

void notePing() {
  std::lock_guard<std::mutex> lock(pingLock);
  lastPing = Clock::now();
}

double secondsSinceLastPing() {
  std::lock_guard<std::mutex> lock(pingLock);
  return std::chrono::duration<double>(Clock::now() - lastPing).count();
}

void watchIdle() {
  for (;;) {
    std::this_thread::sleep_for(std::chrono::seconds(10));
    if (secondsSinceLastPing() > 180) exitHost();
  }
}

void exitHost() {
  // Never end in the middle of writing a data file: wait for the lock, then leave holding it.
  dataLock().lock();
  platform::exitNow(0);
}

void exitSoon() {
  std::thread([] {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    exitHost();
  }).detach();
}

std::string pageAddress(int port) { return "http://127.0.0.1:" + std::to_string(port) + "/"; }

std::string profileDir() { return joinPath(joinPath(platform::localAppData(), "Invoicing"), "WebView"); }

std::vector<std::string> windowArguments(const std::string& url) {
  return {"--app=" + url, "--user-data-dir=" + profileDir(), "--no-first-run", "--no-default-browser-check",
          "--window-size=1280,860"};
}

void openWindow(const std::string& url, bool watch) {
  for (const auto& exe : platform::browserCandidates()) {
    std::error_code ec;
    if (!std::filesystem::is_regular_file(platform::fsPath(exe), ec)) continue;
    platform::Process p = platform::startProcess(exe, windowArguments(url));
    if (!p.valid()) continue;
    if (watch) {
      std::thread([p] {
        auto started = Clock::now();
        platform::waitProcess(p);
        // A browser that hands the window to one already running ends at once; only a
        // window the user kept open for a while means "closed by the user".
        if (Clock::now() - started <= windowMinOpen()) {
          std::cout
              << "The window's browser ended at once; Invoicing keeps serving until the page stops pinging"
              << std::endl;
          return;
        }
        std::this_thread::sleep_for(windowGrace());
        exitHost();
      }).detach();
    } else {
      std::thread([p] { platform::waitProcess(p); }).detach();
    }
    return;
  }
  platform::openDefault(url);
}

namespace {

// The copy serving on `port`, if one answers.
std::optional<Reply> pingCopy(int port) {
  // Nothing listening is refused at once; the time only runs for a copy that is there but slow
  // to answer, as one is on a busy computer. Taken for "not running", such a copy would be left
  // open and an update would then fail to replace its executable.
  auto reply = request(port, http::verb::get, "/api/ping", std::chrono::seconds(5));
  if (!reply || reply->body != "invoicing") return std::nullopt;
  return reply;
}

// The process id a copy named in its reply, or 0.
unsigned long processOf(const std::optional<Reply>& reply) {
  const std::string& p = reply ? reply->process : std::string();
  if (p.empty() || p.size() > 9 || p.find_first_not_of("0123456789") != std::string::npos) return 0;
  return std::stoul(p);
}

}  // namespace

bool alreadyRunning(int port) { return pingCopy(port).has_value(); }

void stopRunningInstance(int port) {
  auto running = pingCopy(port);
  if (!running) return;
  // A copy that takes the request but never answers must not hold up the update for good.
  auto reply = request(port, http::verb::post, "/api/quit", std::chrono::seconds(10));
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  // On a busy computer the copy may take longer to go than the usual wait: while it still
  // answers, and until its process has ended, it holds its executable, and replacing or
  // deleting that would fail. Give it up to ten seconds more for each.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (std::chrono::steady_clock::now() < deadline && alreadyRunning(port))
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  unsigned long pid = processOf(reply);
  if (!pid) pid = processOf(running);
  if (!pid || platform::waitForProcessEnd(pid, std::chrono::seconds(10))) return;
  // Still there: it stopped taking requests, so it never got the quit, or hung on its way out.
  // The user agreed to close it; left open it would make the update fail.
  platform::endProcess(pid);
  platform::waitForProcessEnd(pid, std::chrono::seconds(5));
}

int msgBox(const std::string& text, unsigned style) {
  if (auto answer = scriptedAnswer(text, style)) return *answer;
  return platform::msgBox(text, style | 0x10000);
}
