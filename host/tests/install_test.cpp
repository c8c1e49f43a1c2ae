// The command-line step, install, update over a running copy and uninstall, in the POSIX
// stand-in, with the message boxes answered by the test. Every folder is a private temporary
// one: the local app data folder is renamed per test to one with a quote, a dollar sign and
// non-ASCII letters, so every path the install writes has to survive them.
#include "install.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <boost/asio.hpp>
#include <boost/json.hpp>
#include <chrono>
#include <fstream>
#include <thread>

#include "answers.h"
#include "datafile.h"
#include "platform.h"
#include "testenv.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

const std::string installQuestion =
    "Install Brisquel Invoicing on this computer?\n\n"
    "Yes  \u2014  install it and add Start menu and Desktop shortcuts.\n"
    "No  \u2014  just run it this once without installing.";
const std::string updateQuestion =
    "Brisquel Invoicing is already installed. Update it with this version?\n\n"
    "Yes  \u2014  update it (your invoices are kept).\n"
    "No  \u2014  just run this copy without installing.";
const std::string runningQuestion =
    "Brisquel Invoicing is open right now. Click OK to close it and continue.";

std::vector<unsigned> styles(const std::vector<AskedBox>& boxes) {
  std::vector<unsigned> out;
  for (const auto& b : boxes) out.push_back(b.style);
  return out;
}

// Waits for a condition that another process brings about; false when it never came.
template <typename Pred>
bool waitFor(Pred done, std::chrono::seconds limit = 15s) {
  auto until = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(50ms);
  }
  return true;
}

// A child process started by the test, killed if the test leaves it running.
struct Child {
  pid_t pid = 0;
  int port = 0;
  ~Child() { stop(); }
  void stop() {
    if (pid > 0) {
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
      pid = 0;
    }
  }
  // Waits for the child to end by itself; its exit code, or -1 when it did not end in time.
  int waitExit(std::chrono::seconds limit = 15s) {
    int status = 0;
    bool ended = waitFor([&] { return waitpid(pid, &status, WNOHANG) == pid; }, limit);
    if (!ended) return -1;
    pid = 0;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
};

class Install : public testenv::DataFolderTest {
 protected:
  void SetUp() override {
    DataFolderTest::SetUp();
    scratch = testenv::makeTempDir("install");
    appData = scratch / "App'Data $M\u00fcller";
    home = scratch / "home";
    fs::create_directories(appData);
    fs::create_directories(home);
    savedAppData = platform::env("LOCALAPPDATA");
    savedHome = platform::env("USERPROFILE");
    setenv("LOCALAPPDATA", appData.c_str(), 1);
    setenv("USERPROFILE", home.c_str(), 1);
    // The data folder stays the one the fixture chose, named in the new profile folder.
    testenv::writeText(appData / "Invoicing" / "config.json", "{\"dataDir\": \"" + folder.string() + "\"}");
    // The program that "installs itself": a script that notes where it was started from.
    downloads = home / "Downloads";
    fs::create_directories(downloads);
    marker = scratch / "started";
    source = downloads / "invoicing";
    // The note appears whole, through a rename, so the test never reads it half written.
    testenv::writeText(source, "#!/bin/sh\nprintf '%s' \"$0\" > '" + marker.string() + ".tmp' && mv '" +
                                   marker.string() + ".tmp' '" + marker.string() + "'\n");
    fs::permissions(source, fs::perms::owner_all);
  }
  void TearDown() override {
    setCopyRetryPause(nullptr);
    setenv("LOCALAPPDATA", savedAppData.c_str(), 1);
    setenv("USERPROFILE", savedHome.c_str(), 1);
    fs::remove_all(scratch);
    DataFolderTest::TearDown();
  }

  fs::path installed() const { return appData / "Programs" / "Invoicing" / "invoicing"; }
  fs::path menuEntry() const { return appData / "applications" / "brisquel-invoicing.desktop"; }
  fs::path desktopEntry() const { return home / "Desktop" / "brisquel-invoicing.desktop"; }
  fs::path manifest() const { return appData / "uninstall" / "Invoicing.json"; }

  // Puts an installed copy in place as an earlier install would have.
  void preinstall() {
    ScriptedAnswers answers({answerYes});
    ASSERT_TRUE(handleCommandLine({}, source.string(), freePort()));
    ASSERT_TRUE(waitFor([&] { return fs::exists(marker); }));
    fs::remove(marker);
  }

  std::string installedNotice() const {
    return "Brisquel Invoicing is installed. You'll find it in the Start menu and on your Desktop.\n\n"
           "Your data is saved in:\n" +
           folder.string() + "\n\nYou can delete the installer file you downloaded.";
  }

  // A port nothing listens on, so no running copy is found.
  static int freePort() {
    boost::asio::io_context io;
    boost::asio::ip::tcp::acceptor a(io, {boost::asio::ip::make_address("127.0.0.1"), 0});
    return a.local_endpoint().port();
  }

  // The real host running as the installed copy would, on a port of its own.
  void startRunningCopy(Child& child) {
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    child.pid = fork();
    if (child.pid == 0) {
      dup2(fds[1], 1);
      close(fds[0]);
      fs::path own = scratch / "running-home";
      setenv("HOME", own.c_str(), 1);
      setenv("USERPROFILE", own.c_str(), 1);
      setenv("LOCALAPPDATA", (own / "AppData").c_str(), 1);
      setenv("INVOICING_PORT", "0", 1);
      setenv("INVOICING_NO_WINDOW", "1", 1);
      unsetenv("INVOICING_ANSWERS");
      execl(INVOICING_BIN, INVOICING_BIN, "--portable", nullptr);
      _exit(127);
    }
    close(fds[1]);
    FILE* out = fdopen(fds[0], "r");
    char line[256] = {};
    ASSERT_TRUE(fgets(line, sizeof line, out)) << "the running copy did not start";
    std::string s = line;
    child.port = std::atoi(s.c_str() + s.find("127.0.0.1:") + 10);
    fclose(out);
    ASSERT_TRUE(alreadyRunning(child.port));
  }

  // A target that cannot be replaced until released. Files are replaced through a temporary
  // file and a rename, which POSIX allows over a running program (only Windows refuses it), so
  // a directory in the installed file's place stands in for a running copy holding it.
  struct BusyTarget {
    fs::path path;
    void stop() {
      std::error_code ec;
      fs::remove_all(path, ec);
    }
  };

  void holdInstalledBusy(BusyTarget& busy) {
    busy.path = installed();
    fs::create_directories(busy.path);
    std::ofstream(busy.path / "held") << "in use";
  }

  fs::path scratch, appData, home, downloads, source, marker;
  std::string savedAppData, savedHome;
};

struct Case {
  const char* name;
  std::vector<std::string> args;
  bool installedBefore;
  std::vector<int> answers;
  bool done;                    // the process ends
  std::vector<unsigned> asked;  // styles of the boxes, in order
  bool installsAndStarts;
};

TEST_F(Install, CommandLineBranches) {
  const std::vector<Case> cases = {
      {"portable", {"--portable"}, false, {}, false, {}, false},
      {"portable among other words",
       {"-x", "file.txt", "--portable", "--uninstall"},
       false,
       {},
       false,
       {},
       false},
      {"capitals are no option", {"--Portable"}, false, {answerCancel}, true, {35}, false},
      {"capitals are no uninstall", {"--UNINSTALL"}, false, {answerNo}, false, {35}, false},
      {"no runs this copy", {}, false, {answerNo}, false, {35}, false},
      {"cancel ends with nothing done", {}, false, {answerCancel}, true, {35}, false},
      {"a closed box ends with nothing done", {}, false, {}, true, {35}, false},
      {"yes installs and starts the installed copy", {}, false, {answerYes}, true, {35, 64}, true},
      {"update: no runs this copy", {}, true, {answerNo}, false, {35}, false},
      {"update: yes replaces the installed copy", {}, true, {answerYes}, true, {35, 64}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(appData / "Programs");
    fs::remove_all(appData / "applications");
    fs::remove_all(appData / "uninstall");
    if (c.installedBefore) {
      preinstall();
      testenv::writeText(installed(), "an older version");
    }
    bool done;
    std::vector<AskedBox> asked;
    {
      ScriptedAnswers answers(c.answers);
      done = handleCommandLine(c.args, source.string(), freePort());
      asked = answers.asked;
    }
    EXPECT_EQ(done, c.done);
    EXPECT_EQ(styles(asked), c.asked);
    if (!asked.empty()) EXPECT_EQ(asked[0].text, c.installedBefore ? updateQuestion : installQuestion);
    if (c.installsAndStarts) {
      ASSERT_EQ(asked.size(), 2u);
      EXPECT_EQ(asked[1].text, installedNotice());
      EXPECT_EQ(testenv::readText(installed()), testenv::readText(source));
      ASSERT_TRUE(waitFor([&] { return fs::exists(marker); })) << "the installed copy was not started";
      EXPECT_EQ(testenv::readText(marker), installed().string());
      fs::remove(marker);
    } else if (c.installedBefore) {
      EXPECT_EQ(testenv::readText(installed()), "an older version");
    } else {
      EXPECT_FALSE(fs::exists(installed()));
    }
  }
}

TEST_F(Install, TheInstalledCopyStartsWithoutAQuestionEvenInOtherLetterCase) {
  preinstall();
  std::string dir = installed().parent_path().string();
  std::string upper;
  for (char c : dir) upper += char(std::toupper(static_cast<unsigned char>(c)));
  // "App'Data $Müller" in capitals: the non-ASCII letter changes case too.
  size_t at = upper.find("M\u00fcLLER");
  ASSERT_NE(at, std::string::npos);
  upper.replace(at, std::string("M\u00fcLLER").size(), "M\u00dcLLER");
  for (const std::string& exe : {installed().string(), upper + "/invoicing", dir + "//./invoicing"}) {
    SCOPED_TRACE(exe);
    ScriptedAnswers answers({});
    EXPECT_FALSE(handleCommandLine({}, exe, freePort()));
    EXPECT_TRUE(answers.asked.empty());
  }
  // A folder that merely begins like the install folder is another folder.
  ScriptedAnswers answers({answerNo});
  EXPECT_FALSE(handleCommandLine({}, dir + " (2)/invoicing", freePort()));
  EXPECT_EQ(answers.asked.size(), 1u);
}

TEST_F(Install, WritesTheShortcutsAndTheInstalledProgramsEntry) {
  testenv::writeText(appData / "applications" / "invoicing.desktop", "the old name");
  testenv::writeText(home / "Desktop" / "invoicing.desktop", "the old name");
  ASSERT_EQ(install(source.string()), std::nullopt);
  std::string dir = installed().parent_path().string();
  EXPECT_FALSE(fs::exists(appData / "applications" / "invoicing.desktop"));
  EXPECT_FALSE(fs::exists(home / "Desktop" / "invoicing.desktop"));
  std::string entry = testenv::readText(menuEntry());
  EXPECT_EQ(entry, testenv::readText(desktopEntry()));
  // The quote needs no escape inside double quotes, the dollar sign does, and the reader of
  // the file takes one level of backslashes first.
  EXPECT_NE(entry.find("\nExec=\"" + appData.parent_path().string() +
                       "/App'Data \\\\$M\u00fcller/Programs/Invoicing/invoicing\"\n"),
            std::string::npos)
      << entry;
  EXPECT_NE(entry.find("\nName=Brisquel Invoicing\n"), std::string::npos);
  EXPECT_NE(entry.find("\nPath=" + dir + "\n"), std::string::npos);
  EXPECT_NE(entry.find("\nIcon=" + dir + "/icon.png\n"), std::string::npos);
  EXPECT_TRUE(fs::exists(dir + "/icon.png"));
  EXPECT_TRUE((fs::status(installed()).permissions() & fs::perms::owner_exec) != fs::perms::none);

  auto values = boost::json::parse(testenv::readText(manifest())).as_object();
  auto text = [&](const char* key) { return std::string(values.at(key).as_string()); };
  auto number = [&](const char* key) { return values.at(key).to_number<int>(); };
  EXPECT_EQ(text("DisplayName"), "Brisquel Invoicing");
  EXPECT_EQ(text("DisplayIcon"), dir + "/icon.png");
  EXPECT_EQ(text("DisplayVersion"), "1.0");
  EXPECT_EQ(text("Publisher"), "Brisquel Business Tools");
  EXPECT_EQ(text("InstallLocation"), dir);
  EXPECT_EQ(text("UninstallString"), "\"" + installed().string() + "\" --uninstall");
  EXPECT_EQ(number("NoModify"), 1);
  EXPECT_EQ(number("NoRepair"), 1);
  EXPECT_EQ(number("EstimatedSize"), 1);  // kilobytes, rounded up
}

TEST_F(Install, AFailingStepIsReportedAndEndsTheProcess) {
  // A file where the install folder's parent should be: the folder cannot be created.
  testenv::writeText(appData / "Programs", "in the way");
  ScriptedAnswers answers({answerYes});
  EXPECT_TRUE(handleCommandLine({}, source.string(), freePort()));
  ASSERT_EQ(styles(answers.asked), (std::vector<unsigned>{35, 16}));
  EXPECT_EQ(answers.asked[1].text.rfind("Installation failed: ", 0), 0u) << answers.asked[1].text;
  EXPECT_GT(answers.asked[1].text.size(), std::string("Installation failed: ").size());
  EXPECT_FALSE(fs::exists(marker));
}

TEST_F(Install, RunningCopyQuestionCancelLeavesItRunningAndInstallsNothing) {
  Child running;
  startRunningCopy(running);
  ScriptedAnswers answers({answerYes, answerCancel});
  EXPECT_TRUE(handleCommandLine({}, source.string(), running.port));
  ASSERT_EQ(styles(answers.asked), (std::vector<unsigned>{35, 65}));
  EXPECT_EQ(answers.asked[1].text, runningQuestion);
  EXPECT_TRUE(alreadyRunning(running.port));
  EXPECT_FALSE(fs::exists(installed()));
}

TEST_F(Install, RunningCopyQuestionOkClosesItThenUpdates) {
  preinstall();
  Child running;
  startRunningCopy(running);
  ScriptedAnswers answers({answerYes, answerOk});
  EXPECT_TRUE(handleCommandLine({}, source.string(), running.port));
  EXPECT_EQ(styles(answers.asked), (std::vector<unsigned>{35, 65, 64}));
  EXPECT_EQ(answers.asked[0].text, updateQuestion);
  EXPECT_EQ(running.waitExit(), 0) << "the running copy was not told to quit";
  ASSERT_TRUE(waitFor([&] { return fs::exists(marker); }));
}

TEST_F(Install, CopyIsTriedAgainWhileTheInstalledFileIsBusy) {
  BusyTarget busy;
  holdInstalledBusy(busy);
  std::vector<int> pauses;
  setCopyRetryPause([&](int failed) {
    pauses.push_back(failed);
    if (failed == 2) busy.stop();  // the running copy lets go after the second attempt
  });
  ScriptedAnswers answers({answerYes});
  EXPECT_TRUE(handleCommandLine({}, source.string(), freePort()));
  EXPECT_EQ(pauses, (std::vector<int>{1, 2}));
  EXPECT_EQ(styles(answers.asked), (std::vector<unsigned>{35, 64}));
  EXPECT_EQ(testenv::readText(installed()), testenv::readText(source));
  ASSERT_TRUE(waitFor([&] { return fs::exists(marker); }));
}

TEST_F(Install, CopyGivesUpAfterFiveAttempts) {
  BusyTarget busy;
  holdInstalledBusy(busy);
  std::vector<int> pauses;
  setCopyRetryPause([&](int failed) { pauses.push_back(failed); });
  ScriptedAnswers answers({answerYes});
  EXPECT_TRUE(handleCommandLine({}, source.string(), freePort()));
  EXPECT_EQ(pauses, (std::vector<int>{1, 2, 3, 4}));  // five attempts, a pause between each two
  ASSERT_EQ(styles(answers.asked), (std::vector<unsigned>{35, 16}));
  EXPECT_NE(answers.asked[1].text.find(installed().string()), std::string::npos) << answers.asked[1].text;
  EXPECT_FALSE(fs::exists(manifest()));
  EXPECT_FALSE(fs::exists(marker));
}

TEST_F(Install, UninstallAnsweredNoChangesNothing) {
  preinstall();
  ScriptedAnswers answers({answerNo});
  EXPECT_TRUE(handleCommandLine({"--uninstall"}, installed().string(), freePort()));
  ASSERT_EQ(styles(answers.asked), (std::vector<unsigned>{36}));
  EXPECT_EQ(answers.asked[0].text,
            "Remove Brisquel Invoicing from this computer?\n\n"
            "Your invoices and data will NOT be deleted. They stay in:\n" +
                folder.string());
  EXPECT_TRUE(fs::exists(installed()));
  EXPECT_TRUE(fs::exists(menuEntry()));
  EXPECT_TRUE(fs::exists(manifest()));
}

TEST_F(Install, UninstallClosesTheRunningCopyRemovesEverythingAndKeepsTheData) {
  preinstall();
  ASSERT_EQ(writeDB("{\"settings\":{}}"), std::nullopt);
  testenv::writeText(folder / "backups" / "db-2026-01-01.json", "{\"settings\":{}}");
  fs::create_directories(appData / "Invoicing" / "WebView");
  Child running;
  startRunningCopy(running);
  ScriptedAnswers answers({answerYes});
  EXPECT_TRUE(handleCommandLine({"--uninstall"}, installed().string(), running.port));
  ASSERT_EQ(styles(answers.asked), (std::vector<unsigned>{36, 64}));
  EXPECT_EQ(answers.asked[1].text,
            "Brisquel Invoicing has been removed.\n\nYour data is still in:\n" + folder.string());
  EXPECT_EQ(running.waitExit(), 0);
  // Shortcuts and the entry go at once, the folders a moment after this process would end.
  EXPECT_FALSE(fs::exists(menuEntry()));
  EXPECT_FALSE(fs::exists(desktopEntry()));
  EXPECT_FALSE(fs::exists(manifest()));
  EXPECT_TRUE(
      waitFor([&] { return !fs::exists(installed().parent_path()) && !fs::exists(appData / "Invoicing"); }));
  EXPECT_EQ(testenv::readText(folder / "db.json"), "{\"settings\":{}}");
  EXPECT_TRUE(fs::exists(folder / "backups" / "db-2026-01-01.json"));
}

TEST_F(Install, RemovalLeavesAProgramFolderThatHoldsTheData) {
  std::string dir = installDir();
  std::string profile = profileParent();
  struct Row {
    std::string data;
    std::pair<std::string, std::string> removed;
  };
  const std::vector<Row> rows = {
      {folder.string(), {dir, profile}},
      {profile + "/data", {dir, ""}},
      {profile, {dir, ""}},
      {dir + "/Data/", {"", profile}},
      {platform::foldCase(profile) + "/data", {dir, ""}},
      {profile + "2/data", {dir, profile}},
  };
  for (const auto& r : rows) EXPECT_EQ(foldersToRemove(r.data), r.removed) << r.data;
}

TEST(Answers, ParsesTheScriptAndAnswersAClosedBoxBeyondIt) {
  EXPECT_EQ(parseAnswers(" yes, No ,CANCEL,ok,6,7,2,1,maybe,"),
            (std::vector<int>{answerYes, answerNo, answerCancel, answerOk, 6, 7, 2, 1, 0}));
  EXPECT_EQ(closedAnswer(35), answerCancel);
  EXPECT_EQ(closedAnswer(65), answerCancel);
  EXPECT_EQ(closedAnswer(36), answerNo);
  EXPECT_EQ(closedAnswer(64), answerOk);
  EXPECT_EQ(closedAnswer(16), answerOk);
}

}  // namespace
