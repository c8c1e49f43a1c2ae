// platform::openToSend and platform::sendWithFile on their own, on sockets the test controls:
// what the server's use of them cannot show (a blocking socket, a signal, a file that is not one).
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <boost/asio.hpp>
#include <thread>

#include "platform.h"
#include "testenv.h"

using tcp = boost::asio::ip::tcp;
using namespace std::chrono_literals;

namespace {

// Both ends of a loopback TCP connection.
struct Pair {
  boost::asio::io_context io;
  tcp::socket near{io}, far{io};
  explicit Pair(int farReceiveBuffer = 0) {
    tcp::acceptor acceptor(io, tcp::endpoint(boost::asio::ip::make_address("127.0.0.1"), 0));
    far.open(tcp::v4());
    if (farReceiveBuffer) far.set_option(boost::asio::socket_base::receive_buffer_size(farReceiveBuffer));
    far.connect(acceptor.local_endpoint());
    acceptor.accept(near);
  }
};

class SendWithFile : public ::testing::Test {
 protected:
  void SetUp() override { dir = testenv::makeTempDir("send"); }
  void TearDown() override { std::filesystem::remove_all(dir); }
  platform::OpenFile fileOf(const std::string& content) {
    testenv::writeText(dir / "file", content);
    auto file = platform::openToSend((dir / "file").string());
    if (!file) throw std::runtime_error("could not open the file");
    return std::move(*file);
  }
  std::filesystem::path dir;
};

}  // namespace

TEST_F(SendWithFile, OnlyARegularFileIsOpened) {
  std::filesystem::create_directory(dir / "folder");
  ASSERT_EQ(mkfifo((dir / "fifo").c_str(), 0600), 0);
  // A FIFO without a writer would hold the opening thread for good.
  for (const char* name : {"folder", "fifo", "missing"})
    EXPECT_FALSE(platform::openToSend((dir / name).string())) << name;
}

// Asio keeps its own account of whether a socket blocks; the socket must come back as it went.
TEST_F(SendWithFile, SendsTheBytesAndLeavesTheSocketAsItWas) {
  std::string content(5 << 20, '\0');
  for (std::size_t i = 0; i < content.size(); ++i) content[i] = char(i * 7 + i / 4096);
  platform::OpenFile file = fileOf(content);
  for (bool blocking : {true, false}) {
    Pair pair;
    int s = pair.near.native_handle();
    int flags = fcntl(s, F_GETFL);
    fcntl(s, F_SETFL, blocking ? flags & ~O_NONBLOCK : flags | O_NONBLOCK);
    int before = fcntl(s, F_GETFL);
    std::string received;
    std::thread reader([&] {
      boost::system::error_code ec;
      boost::asio::read(pair.far, boost::asio::dynamic_buffer(received),
                        boost::asio::transfer_exactly(content.size() + 9), ec);
    });
    auto ec = platform::sendWithFile(s, "head:", file, "tail", 30s);
    reader.join();
    EXPECT_FALSE(ec) << ec.message();
    EXPECT_TRUE(received == "head:" + content + "tail") << "blocking " << blocking;
    EXPECT_EQ(fcntl(s, F_GETFL), before) << "blocking " << blocking;
    int cork = -1;
    socklen_t size = sizeof cork;
    getsockopt(s, IPPROTO_TCP, TCP_CORK, &cork, &size);
    EXPECT_EQ(cork, 0) << "blocking " << blocking;
  }
}

// sendfile raises SIGPIPE when the peer is gone, and its default action ends the process: the
// host would vanish whenever a window closed in the middle of a reply.
TEST_F(SendWithFile, APeerThatHasGoneIsAnErrorNotASignal) {
  platform::OpenFile file = fileOf(std::string(1 << 20, 'x'));
  int ends[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, ends), 0);
  close(ends[1]);
  auto ec = platform::sendWithFile(ends[0], "", file, "", 5s);
  close(ends[0]);
  EXPECT_EQ(ec, std::errc::broken_pipe) << ec.message();
  sigset_t pending, mask;
  sigpending(&pending);
  pthread_sigmask(SIG_SETMASK, nullptr, &mask);
  EXPECT_FALSE(sigismember(&pending, SIGPIPE)) << "left pending";
  EXPECT_FALSE(sigismember(&mask, SIGPIPE)) << "left blocked";
}

TEST_F(SendWithFile, APeerThatStopsReadingMeetsTheTimeLimit) {
  platform::OpenFile file = fileOf(std::string(16 << 20, 'x'));
  Pair pair(64 * 1024);
  auto ec = platform::sendWithFile(pair.near.native_handle(), "", file, "", 200ms);
  EXPECT_EQ(ec, std::errc::timed_out) << ec.message();
}
