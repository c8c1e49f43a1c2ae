// POSIX stand-in for the platform seam: lets the host build, run and be tested on Linux.
// Windows names are honoured where they are set (LOCALAPPDATA, USERPROFILE, ...) so tests can
// point the host at temporary folders; otherwise the XDG and home-folder equivalents are used.
#include <fcntl.h>
#include <locale.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <spawn.h>
#include <sys/sendfile.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <boost/json.hpp>

#include "platform.h"
#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <cwctype>
#include <iostream>
#include <thread>
#include <utility>
#include <vector>

extern char** environ;
namespace fs = std::filesystem;

namespace platform {
namespace {

std::string errnoText(const std::string& op, const std::string& path) {
  return op + " " + path + ": " + std::strerror(errno);
}

// Looks `name` up on PATH; "" when it is not there.
std::string onPath(const std::string& name) {
  std::string path = env("PATH");
  size_t start = 0;
  while (start <= path.size()) {
    size_t end = path.find(':', start);
    if (end == std::string::npos) end = path.size();
    std::string dir = path.substr(start, end - start);
    if (!dir.empty()) {
      std::string full = dir + "/" + name;
      if (access(full.c_str(), X_OK) == 0) return full;
    }
    start = end + 1;
  }
  return "";
}

// Starts a program with the host's environment. The child gets standard input and error and,
// with `stdoutFd` >= 0, that descriptor as its standard output, and nothing else: the host's
// sockets are not close-on-exec, and a browser or dialog that inherited the listener would keep
// the port taken (and queue connections no one answers) long after the host has ended.
// `search` looks the program up on PATH. Answers the child's pid, or 0 when it could not start.
pid_t spawnClean(const std::vector<std::string>& argv, int stdoutFd, bool search) {
  std::vector<char*> args;
  for (auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (stdoutFd >= 0) posix_spawn_file_actions_adddup2(&actions, stdoutFd, 1);
  posix_spawn_file_actions_addclosefrom_np(&actions, 3);
  pid_t pid = 0;
  int rc = search ? posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ)
                  : posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  return rc == 0 ? pid : 0;
}

// Runs a command and collects its standard output; nullopt when it cannot run or fails.
std::optional<std::string> runCapture(const std::vector<std::string>& argv) {
  int fds[2];
  if (pipe(fds) != 0) return std::nullopt;
  pid_t pid = spawnClean(argv, fds[1], true);
  close(fds[1]);
  if (pid == 0) {
    close(fds[0]);
    return std::nullopt;
  }
  std::string out;
  char buf[4096];
  ssize_t n;
  while ((n = read(fds[0], buf, sizeof buf)) > 0) out.append(buf, size_t(n));
  close(fds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
  return out;
}

}  // namespace

std::string errorText(const std::error_code& ec) { return ec.message(); }

std::string env(const std::string& name) {
  const char* v = std::getenv(name.c_str());
  return v ? v : "";
}

std::filesystem::path fsPath(const std::string& utf8) { return std::filesystem::path(utf8); }
std::string pathText(const std::filesystem::path& p) { return p.string(); }

std::string homeDir() {
  std::string v = env("USERPROFILE");
  if (v.empty()) v = env("HOME");
  return v.empty() ? "/" : v;
}

std::string documentsDir() {
  std::string v = env("XDG_DOCUMENTS_DIR");
  if (!v.empty()) return v;
  return pathText(fsPath(homeDir()) / "Documents");
}

std::string localAppData() {
  std::string v = env("LOCALAPPDATA");
  if (v.empty()) v = env("XDG_DATA_HOME");
  if (v.empty()) v = pathText(fsPath(homeDir()) / ".local" / "share");
  return v;
}

std::string hostName() {
  char buf[256] = {};
  if (gethostname(buf, sizeof buf - 1) != 0) return "";
  return buf;
}

std::vector<std::string> driveRoots() { return {}; }

std::optional<std::string> realPath(const std::string& path) {
  std::error_code ec;
  auto p = std::filesystem::canonical(fsPath(path), ec);
  if (ec) return std::nullopt;
  return pathText(p);
}

LocalTime localTime(std::time_t t) {
  LocalTime lt;
  localtime_r(&t, &lt.tm);
  lt.utcOffset = lt.tm.tm_gmtoff;
  return lt;
}

std::optional<std::string> writeFileDurably(const std::string& path, std::string_view bytes) {
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return errnoText("open", path);
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      auto err = errnoText("write", path);
      close(fd);
      return err;
    }
    done += size_t(n);
  }
  if (fsync(fd) != 0) {
    auto err = errnoText("sync", path);
    close(fd);
    return err;
  }
  if (close(fd) != 0) return errnoText("close", path);
  return std::nullopt;
}

std::optional<std::string> copyFileDurably(const std::string& from, const std::string& to) {
  int in = open(from.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) return errnoText("open", from);
  int out = open(to.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (out < 0) {
    auto err = errnoText("open", to);
    close(in);
    return err;
  }
  std::optional<std::string> err;
  std::vector<char> buf(1 << 20);
  for (;;) {
    ssize_t n = read(in, buf.data(), buf.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      err = errnoText("read", from);
      break;
    }
    if (n == 0) break;
    for (ssize_t done = 0; done < n && !err;) {
      ssize_t w = write(out, buf.data() + done, size_t(n - done));
      if (w < 0 && errno == EINTR) continue;
      if (w < 0)
        err = errnoText("write", to);
      else
        done += w;
    }
    if (err) break;
  }
  close(in);
  if (!err && fsync(out) != 0) err = errnoText("sync", to);
  if (close(out) != 0 && !err) err = errnoText("close", to);
  return err;
}

std::optional<std::string> replaceFile(const std::string& from, const std::string& to) {
  if (std::rename(from.c_str(), to.c_str()) != 0) return errnoText("rename", from);
  // The rename lives in the folder's entry list: flush the folder too, or a crash right after
  // may bring back the old name.
  std::string dir = pathText(fsPath(to).parent_path());
  int fd = open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd >= 0) {
    fsync(fd);
    close(fd);
  }
  return std::nullopt;
}

std::optional<std::string> renameNoReplace(const std::string& from, const std::string& to) {
  if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return std::nullopt;
  if (errno != EINVAL && errno != ENOSYS) return errnoText("rename", from);
  // A file system without the flag: a hard link is made only under a free name, and the old
  // name goes afterwards.
  if (link(from.c_str(), to.c_str()) != 0) return errnoText("rename", from);
  if (unlink(from.c_str()) != 0) {
    auto err = errnoText("rename", from);
    unlink(to.c_str());
    return err;
  }
  return std::nullopt;
}

int msgBox(const std::string& text, unsigned style) {
  const std::string title = "Brisquel Invoicing";
  unsigned buttons = style & 0x0F;
  std::string zenity = env("DISPLAY").empty() && env("WAYLAND_DISPLAY").empty() ? "" : onPath("zenity");
  if (!zenity.empty()) {
    std::vector<std::string> argv = {zenity, "--title=" + title, "--text=" + text, "--no-markup"};
    if (buttons == 0x3 || buttons == 0x4) {
      argv.insert(argv.begin() + 1, "--question");
      if (buttons == 0x3) argv.push_back("--extra-button=Cancel");
    } else if (buttons == 0x1) {
      argv.insert(argv.begin() + 1, "--question");
      argv.push_back("--ok-label=OK");
      argv.push_back("--cancel-label=Cancel");
    } else {
      argv.insert(argv.begin() + 1, (style & 0x10) ? "--error" : "--info");
    }
    int fds[2];
    if (pipe(fds) == 0) {
      pid_t pid = spawnClean(argv, fds[1], false);
      int rc = pid != 0 ? 0 : -1;
      close(fds[1]);
      std::string out;
      char buf[256];
      ssize_t n;
      while (rc == 0 && (n = read(fds[0], buf, sizeof buf)) > 0) out.append(buf, size_t(n));
      close(fds[0]);
      if (rc == 0) {
        int status = 0;
        waitpid(pid, &status, 0);
        int code = WIFEXITED(status) ? WEXITSTATUS(status) : 1;
        bool extra = out.find("Cancel") != std::string::npos;
        if (buttons == 0x3) return extra ? 2 : code == 0 ? 6 : 7;
        if (buttons == 0x4) return code == 0 ? 6 : 7;
        if (buttons == 0x1) return code == 0 ? 1 : 2;
        return 1;
      }
    }
  }
  // No desktop to show a box on: say it on standard error and take the safe answer.
  std::cerr << title << ": " << text << "\n";
  if (buttons == 0x3 || buttons == 0x1) return 2;
  if (buttons == 0x4) return 7;
  return 1;
}

std::vector<std::string> browserCandidates() {
  std::vector<std::string> out;
  for (const char* name : {"chromium", "google-chrome", "microsoft-edge"}) {
    std::string p = onPath(name);
    if (!p.empty()) out.push_back(p);
  }
  return out;
}

Process startProcess(const std::string& exe, const std::vector<std::string>& args) {
  std::vector<std::string> argv = {exe};
  argv.insert(argv.end(), args.begin(), args.end());
  pid_t pid = spawnClean(argv, -1, false);
  if (pid == 0) return {};
  return Process{pid};
}

void waitProcess(Process p) {
  int status = 0;
  while (waitpid(pid_t(p.handle), &status, 0) < 0 && errno == EINTR) {
  }
}

void openDefault(const std::string& url) {
  std::string opener = onPath("xdg-open");
  if (opener.empty()) return;
  Process p = startProcess(opener, {url});
  // Reap the opener in the background so it leaves no zombie behind.
  if (p.valid()) std::thread([p] { waitProcess(p); }).detach();
}

std::string pickFolder(const std::string& prompt) {
  std::string zenity = onPath("zenity");
  if (zenity.empty()) return "";
  auto out = runCapture({zenity, "--file-selection", "--directory", "--title=" + prompt});
  return out ? *out : "";
}

void releaseFreeMemory() {
#if defined(__GLIBC__)
  // Left alone, glibc keeps a freed data-file buffer in the arena of the connection thread that
  // used it, whose top malloc_trim never returns: a host that has held a data file of many
  // megabytes would keep that much for good. With one arena, buffers up to 32 MiB taken from it
  // and no trimming on free, the buffers stay warm while requests follow each other (no page
  // faults for every reply) and the trim here hands them all back.
  static const bool tuned = mallopt(M_ARENA_MAX, 1) == 1 && mallopt(M_MMAP_THRESHOLD, 32 << 20) == 1 &&
                            mallopt(M_TRIM_THRESHOLD, 1 << 30) == 1;
  (void)tuned;
  malloc_trim(0);
#endif
}

}  // namespace platform

namespace platform {
bool listenerReusesAddress() { return true; }
}  // namespace platform

// ---- a file sent on a socket ------------------------------------------------------------
namespace platform {
namespace {

std::error_code lastError() { return {errno, std::generic_category()}; }

std::int64_t changeTime(const struct stat& st) {
  return std::int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
}

// Waits until `socket` takes more bytes, or answers a time-out once `deadline` has passed.
std::error_code waitWritable(int socket, std::chrono::steady_clock::time_point deadline) {
  for (;;) {
    auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return std::make_error_code(std::errc::timed_out);
    pollfd p{socket, POLLOUT, 0};
    int n = ::poll(&p, 1, int(std::min<std::int64_t>(left.count(), INT_MAX)));
    // Ready, or an error or hang-up that the next write reports.
    if (n > 0) return {};
    if (n < 0 && errno != EINTR) return lastError();
  }
}

std::error_code sendAll(int socket, std::string_view bytes, std::chrono::steady_clock::time_point deadline) {
  while (!bytes.empty()) {
    ssize_t n = ::send(socket, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n > 0) {
      bytes.remove_prefix(size_t(n));
    } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      if (auto ec = waitWritable(socket, deadline)) return ec;
    } else if (n < 0 && errno != EINTR) {
      return lastError();
    }
  }
  return {};
}

// For its lifetime, the socket is non-blocking (every wait then goes through poll, which keeps
// the deadline) and corked: the head, the file and the tail leave in full packets, and the last
// partial one when the cork comes off. SIGPIPE is held back on this thread, since sendfile, unlike
// send, takes no MSG_NOSIGNAL: a client that hangs up mid-reply must end the reply, not the host.
class SendingState {
 public:
  explicit SendingState(int socket) : socket_(socket) {
    sigset_t pending;
    sigemptyset(&pipe_);
    sigaddset(&pipe_, SIGPIPE);
    hadPipe_ = sigpending(&pending) == 0 && sigismember(&pending, SIGPIPE) == 1;
    pipeBlocked_ = pthread_sigmask(SIG_BLOCK, &pipe_, &oldMask_) == 0;
    flags_ = ::fcntl(socket_, F_GETFL);
    if (flags_ >= 0 && !(flags_ & O_NONBLOCK)) ::fcntl(socket_, F_SETFL, flags_ | O_NONBLOCK);
    int on = 1;
    ::setsockopt(socket_, IPPROTO_TCP, TCP_CORK, &on, sizeof on);
  }
  ~SendingState() {
    int saved = errno;
    int off = 0;
    ::setsockopt(socket_, IPPROTO_TCP, TCP_CORK, &off, sizeof off);
    if (flags_ >= 0 && !(flags_ & O_NONBLOCK)) ::fcntl(socket_, F_SETFL, flags_);
    if (pipeBlocked_) {
      // Takes the SIGPIPE the send raised, if it did, before the signal is let through again.
      sigset_t pending;
      if (!hadPipe_ && sigpending(&pending) == 0 && sigismember(&pending, SIGPIPE) == 1) {
        timespec now{0, 0};
        while (sigtimedwait(&pipe_, nullptr, &now) < 0 && errno == EINTR) {
        }
      }
      pthread_sigmask(SIG_SETMASK, &oldMask_, nullptr);
    }
    errno = saved;
  }
  SendingState(const SendingState&) = delete;
  SendingState& operator=(const SendingState&) = delete;

 private:
  int socket_;
  int flags_ = -1;
  sigset_t pipe_{}, oldMask_{};
  bool hadPipe_ = false, pipeBlocked_ = false;
};

}  // namespace

OpenFile::OpenFile(OpenFile&& other) noexcept
    : handle(std::exchange(other.handle, -1)), size(other.size), changedAt(other.changedAt) {}

OpenFile& OpenFile::operator=(OpenFile&& other) noexcept {
  if (this != &other) {
    if (handle != -1) ::close(int(handle));
    handle = std::exchange(other.handle, -1);
    size = other.size;
    changedAt = other.changedAt;
  }
  return *this;
}

OpenFile::~OpenFile() {
  if (handle != -1) ::close(int(handle));
}

std::optional<OpenFile> openToSend(const std::string& path) {
  // O_NONBLOCK: opening a FIFO would otherwise wait for a writer; it is refused below.
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return std::nullopt;
  OpenFile file;
  file.handle = fd;
  struct stat st;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  ::fcntl(fd, F_SETFL, 0);
  file.size = std::uint64_t(st.st_size);
  file.changedAt = changeTime(st);
  return file;
}

std::optional<std::string> readAll(const OpenFile& file) {
  std::string bytes(size_t(file.size), '\0');
  size_t have = 0;
  while (have < bytes.size()) {
    ssize_t n = ::pread(int(file.handle), bytes.data() + have, bytes.size() - have, off_t(have));
    if (n == 0) break;
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::nullopt;
    have += size_t(n);
  }
  bytes.resize(have);
  return bytes;
}

std::error_code sendWithFile(std::intptr_t socket, std::string_view head, const OpenFile& file,
                             std::string_view tail, std::chrono::milliseconds limit) {
  auto deadline = std::chrono::steady_clock::now() + limit;
  int s = int(socket);
  int fd = int(file.handle);
  SendingState state(s);
  if (auto ec = sendAll(s, head, deadline)) return ec;
  off_t offset = 0;
  while (std::uint64_t(offset) < file.size) {
    size_t chunk = size_t(std::min<std::uint64_t>(file.size - std::uint64_t(offset), 1u << 30));
    ssize_t n = ::sendfile(s, fd, &offset, chunk);
    if (n > 0) continue;
    if (n == 0) return std::make_error_code(std::errc::io_error);  // the file was cut short
    if (errno == EAGAIN || errno == EWOULDBLOCK) {
      if (auto ec = waitWritable(s, deadline)) return ec;
    } else if (errno != EINTR) {
      return lastError();
    }
  }
  // Written in place while it was sent (a program that does not replace the file whole): the
  // bytes that left may mix two versions.
  struct stat st;
  if (::fstat(fd, &st) != 0) return lastError();
  if (std::uint64_t(st.st_size) != file.size || changeTime(st) != file.changedAt)
    return std::make_error_code(std::errc::io_error);
  return sendAll(s, tail, deadline);
}

}  // namespace platform

// ---- installation -----------------------------------------------------------------------
// The stand-in keeps the Windows layout under the local app data folder and puts in place of
// the shortcuts two .desktop entries (the menu's under <local app data>/applications, as
// XDG_DATA_HOME/applications; the desktop's in XDG_DESKTOP_DIR or <home>/Desktop) and in place
// of the installed-programs entry a JSON manifest with the same values.
namespace platform {
namespace {

const char* const entryName = "brisquel-invoicing.desktop";
const char* const oldEntryName = "invoicing.desktop";  // the shortcut's earlier name

std::string menuFolder() { return pathText(fsPath(localAppData()) / "applications"); }

std::string desktopFolder() {
  std::string v = env("XDG_DESKTOP_DIR");
  return v.empty() ? pathText(fsPath(homeDir()) / "Desktop") : v;
}

std::string manifestPath() { return pathText(fsPath(localAppData()) / "uninstall" / "Invoicing.json"); }

// A value of a .desktop key: backslashes and line breaks escaped.
std::string desktopValue(const std::string& s) {
  std::string out;
  for (char c : s) {
    if (c == '\\')
      out += "\\\\";
    else if (c == '\n')
      out += "\\n";
    else if (c == '\r')
      out += "\\r";
    else
      out += c;
  }
  return out;
}

// The program in an Exec line: quoted, with the characters a desktop entry's format reserves
// inside quotes escaped, so a folder with spaces, quotes or dollar signs starts the right file.
std::string execArgument(const std::string& path) {
  std::string out = "\"";
  for (char c : path) {
    if (c == '"' || c == '`' || c == '$' || c == '\\') out += '\\';
    out += c;
  }
  out += '"';
  // The quoted string is itself a value, whose backslashes the key-file reader takes first;
  // a literal percent sign is written twice.
  std::string escaped;
  for (char c : desktopValue(out)) {
    escaped += c;
    if (c == '%') escaped += '%';
  }
  return escaped;
}

std::optional<std::string> writeFile(const std::string& path, const std::string& bytes, mode_t mode) {
  std::error_code ec;
  fs::create_directories(fsPath(path).parent_path(), ec);
  if (ec) return "mkdir " + pathText(fsPath(path).parent_path()) + ": " + ec.message();
  if (auto err = writeFileDurably(path, bytes)) return err;
  if (chmod(path.c_str(), mode) != 0) return errnoText("chmod", path);
  return std::nullopt;
}

}  // namespace

std::vector<std::string> arguments(int argc, char** argv) {
  std::vector<std::string> out;
  for (int i = 1; i < argc; ++i) out.push_back(argv[i]);
  return out;
}

std::string selfPath() {
  std::error_code ec;
  auto p = fs::read_symlink("/proc/self/exe", ec);
  return ec ? "" : pathText(p);
}

std::string executableName() { return "invoicing"; }

std::string foldCase(const std::string& text) {
  // Decoded and lowered letter by letter under the built-in UTF-8 locale, whatever locale the
  // process runs in.
  static locale_t utf8 = newlocale(LC_CTYPE_MASK, "C.UTF-8", (locale_t)0);
  if (!utf8) {
    std::string out = text;
    for (auto& c : out)
      if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return out;
  }
  std::string out;
  std::mbstate_t in{};
  std::mbstate_t back{};
  locale_t previous = uselocale(utf8);
  const char* p = text.data();
  const char* end = p + text.size();
  while (p < end) {
    wchar_t wc = 0;
    size_t n = std::mbrtowc(&wc, p, size_t(end - p), &in);
    if (n == size_t(-1) || n == size_t(-2) || n == 0) {
      out += *p++;  // not UTF-8: kept as it is
      in = std::mbstate_t{};
      continue;
    }
    char buf[MB_LEN_MAX];
    size_t m = std::wcrtomb(buf, wchar_t(std::towlower(wint_t(wc))), &back);
    if (m == size_t(-1))
      out.append(p, n);
    else
      out.append(buf, m);
    p += n;
  }
  uselocale(previous);
  return out;
}

unsigned long processId() { return static_cast<unsigned long>(getpid()); }

void exitNow(int code) { std::_Exit(code); }

bool waitForProcessEnd(unsigned long, std::chrono::milliseconds) { return true; }

void endProcess(unsigned long pid) {
  if (pid > 1) kill(static_cast<pid_t>(pid), SIGKILL);
}

std::optional<std::string> makeExecutable(const std::string& path) {
  if (chmod(path.c_str(), 0755) != 0) return errnoText("chmod", path);
  return std::nullopt;
}

std::optional<std::string> registerInstall(const InstallEntry& entry) {
  std::string icon;
  if (!entry.iconPng.empty()) {
    icon = pathText(fsPath(entry.dir) / "icon.png");
    if (auto err = writeFile(icon, entry.iconPng, 0644)) return err;
  }
  std::string desktop =
      "[Desktop Entry]\n"
      "Type=Application\n"
      "Version=1.0\n"
      "Name=Brisquel Invoicing\n"
      "Comment=Brisquel Invoicing\n"
      "Exec=" +
      execArgument(entry.exe) +
      "\n"
      "Path=" +
      desktopValue(entry.dir) + "\n" + (icon.empty() ? "" : "Icon=" + desktopValue(icon) + "\n") +
      "Terminal=false\n"
      "Categories=Office;Finance;\n";
  for (const auto& folder : {menuFolder(), desktopFolder()}) {
    std::error_code ec;
    fs::remove(fsPath(folder) / oldEntryName, ec);
    if (ec) return "remove " + pathText(fsPath(folder) / oldEntryName) + ": " + ec.message();
    // Desktops start only launchers that may be executed.
    if (auto err = writeFile(pathText(fsPath(folder) / entryName), desktop, 0755)) return err;
  }
  std::error_code ec;
  auto size = fs::file_size(fsPath(entry.exe), ec);
  boost::json::object manifest;
  manifest["DisplayName"] = "Brisquel Invoicing";
  manifest["DisplayIcon"] = icon.empty() ? entry.exe : icon;
  manifest["DisplayVersion"] = entry.version;
  manifest["Publisher"] = "Brisquel Business Tools";
  manifest["InstallLocation"] = entry.dir;
  manifest["UninstallString"] = "\"" + entry.exe + "\" --uninstall";
  manifest["NoModify"] = 1;
  manifest["NoRepair"] = 1;
  manifest["EstimatedSize"] = ec ? 0 : (size + 1023) / 1024;
  return writeFile(manifestPath(), boost::json::serialize(manifest), 0644);
}

void unregisterInstall() {
  std::error_code ec;
  for (const auto& folder : {menuFolder(), desktopFolder()})
    for (const char* name : {oldEntryName, entryName}) fs::remove(fsPath(folder) / name, ec);
  fs::remove(fsPath(manifestPath()), ec);
}

void removeLater(const std::string& installDir, const std::string& profileFolder) {
  // The folders travel in the environment, as they do to PowerShell on Windows: the script's
  // text never changes, so no folder name can become part of the command.
  static const char* const script =
      "sleep 2\n"
      "for folder in \"$INV_DIR\" \"$INV_PROFILE\"; do\n"
      "  [ -n \"$folder\" ] && rm -rf -- \"$folder\"\n"
      "done\n"
      "exit 0\n";
  std::vector<std::string> envEntries;
  for (char** e = environ; *e; ++e) {
    std::string entry = *e;
    if (entry.rfind("INV_DIR=", 0) == 0 || entry.rfind("INV_PROFILE=", 0) == 0) continue;
    envEntries.push_back(entry);
  }
  envEntries.push_back("INV_DIR=" + installDir);
  envEntries.push_back("INV_PROFILE=" + profileFolder);
  std::vector<char*> envp;
  for (auto& e : envEntries) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::vector<std::string> argv = {"/bin/sh", "-c", script};
  std::vector<char*> args;
  for (auto& a : argv) args.push_back(a.data());
  args.push_back(nullptr);
  // Its own session, with nothing of ours open: it outlives this process and holds no pipe
  // of whoever started us.
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addclosefrom_np(&actions, 3);
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSID);
  pid_t pid = 0;
  posix_spawn(&pid, "/bin/sh", &actions, &attr, args.data(), envp.data());
  posix_spawnattr_destroy(&attr);
  posix_spawn_file_actions_destroy(&actions);
}

}  // namespace platform
