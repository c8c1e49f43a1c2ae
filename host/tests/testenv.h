// Shared fixtures for host tests: a private profile and app-data folder for the whole test
// process, and a fresh data folder per test named in config.json.
#pragma once

#include <gtest/gtest.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace testenv {

inline std::filesystem::path makeTempDir(const std::string& tag) {
  std::string pattern = (std::filesystem::temp_directory_path() / ("invoicing-" + tag + "-XXXXXX")).string();
  std::string buf = pattern;
  if (!mkdtemp(buf.data())) throw std::runtime_error("mkdtemp failed");
  return buf;
}

inline std::string readText(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

inline void writeText(const std::filesystem::path& p, const std::string& text) {
  std::filesystem::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary | std::ios::trunc) << text;
}

// A small file system of its own (a tmpfs), to meet a full disk for real. Mounting needs root;
// `why` says what kept it from being mounted, and the test skips with it.
class SmallDisk {
 public:
  explicit SmallDisk(const std::string& size) : path(makeTempDir("disk")) {
    if (geteuid() != 0)
      why = "a full disk is simulated with a tmpfs, which only root may mount";
    else if (mount("tmpfs", path.c_str(), "tmpfs", 0, ("size=" + size).c_str()) != 0)
      why = std::string("could not mount a tmpfs: ") + std::strerror(errno);
    else
      mounted_ = true;
  }
  ~SmallDisk() {
    if (mounted_) umount2(path.c_str(), MNT_DETACH);
    std::filesystem::remove_all(path);
  }
  explicit operator bool() const { return mounted_; }
  // Fills the disk until only about `left` bytes are free.
  void fillLeaving(std::uintmax_t left) {
    auto free = std::filesystem::space(path).available;
    if (free > left) writeText(path / "ballast", std::string(free - left, 'b'));
  }
  void empty() { std::filesystem::remove(path / "ballast"); }

  std::filesystem::path path;
  std::string why;

 private:
  bool mounted_ = false;
};

// An existing file that can be written but not renamed over, as Windows keeps a file that a
// cloud client or a virus scanner holds open: a copy of it is bind-mounted over it, and the
// system refuses to rename onto a mount point. Mounting needs root; `why` says what kept it from
// being mounted, and the test skips with it.
class HeldFile {
 public:
  explicit HeldFile(const std::filesystem::path& target) : target_(target), dir_(makeTempDir("held")) {
    std::filesystem::copy_file(target, dir_ / "copy");
    if (geteuid() != 0)
      why = "a held file is simulated with a bind mount, which only root may make";
    else if (mount((dir_ / "copy").c_str(), target.c_str(), nullptr, MS_BIND, nullptr) != 0)
      why = std::string("could not bind-mount over the file: ") + std::strerror(errno);
    else
      mounted_ = true;
  }
  ~HeldFile() {
    if (mounted_) umount2(target_.c_str(), MNT_DETACH);
    std::filesystem::remove_all(dir_);
  }
  explicit operator bool() const { return mounted_; }

  std::string why;

 private:
  std::filesystem::path target_, dir_;
  bool mounted_ = false;
};

// Points LOCALAPPDATA and USERPROFILE at private folders once, before any test reads them, and
// gives each test its own data folder through config.json.
class DataFolderTest : public ::testing::Test {
 protected:
  static std::filesystem::path root() {
    static std::filesystem::path dir = [] {
      auto d = makeTempDir("host-tests");
      std::filesystem::create_directories(d / "appdata");
      std::filesystem::create_directories(d / "home");
      setenv("LOCALAPPDATA", (d / "appdata").c_str(), 1);
      setenv("USERPROFILE", (d / "home").c_str(), 1);
      return d;
    }();
    return dir;
  }
  void SetUp() override {
    folder = makeTempDir("data");
    writeText(root() / "appdata" / "Invoicing" / "config.json", "{\"dataDir\": \"" + folder.string() + "\"}");
  }
  void TearDown() override { std::filesystem::remove_all(folder); }
  std::filesystem::path folder;
};

}  // namespace testenv
