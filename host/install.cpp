// The executable as its own installer (see install.h).
#include "install.h"

#include <chrono>
#include <filesystem>
#include <mutex>
#include <thread>

#include "answers.h"
#include "datafile.h"
#include "folders.h"
#include "pagefiles.h"
#include "platform.h"

namespace fs = std::filesystem;

namespace {

const char* const installQuestion =
    "Install Brisquel Invoicing on this computer?\n\n"
    "Yes  \u2014  install it and add Start menu and Desktop shortcuts.\n"
    "No  \u2014  just run it this once without installing.";
const char* const updateQuestion =
    "Brisquel Invoicing is already installed. Update it with this version?\n\n"
    "Yes  \u2014  update it (your invoices are kept).\n"
    "No  \u2014  just run this copy without installing.";
const char* const runningQuestion =
    "Brisquel Invoicing is open right now. Click OK to close it and continue.";

// Message box styles: the button set and icon of each kind of box.
constexpr unsigned styleError = 0x10;             // OK, error icon
constexpr unsigned styleYesNoCancel = 0x23;       // install or update question
constexpr unsigned styleYesNo = 0x24;             // removal question
constexpr unsigned styleInformation = 0x40;       // installed and removed notices
constexpr unsigned styleOkCancelQuestion = 0x41;  // close the running copy?

std::mutex pauseLock;
std::function<void(int)> retryPause;

void pauseBeforeRetry(int failed) {
  std::function<void(int)> pause;
  {
    std::lock_guard<std::mutex> lock(pauseLock);
    pause = retryPause;
  }
  if (pause)
    pause(failed);
  else
    std::this_thread::sleep_for(std::chrono::seconds(1));
}

bool fileExists(const std::string& path) {
  std::error_code ec;
  return fs::is_regular_file(platform::fsPath(path), ec);
}

// Whether `inner` is `outer` or lies inside it, by the paths' text (letter case ignored).
bool within(const std::string& inner, const std::string& outer) {
  std::string a = platform::foldCase(cleanPath(inner));
  std::string b = platform::foldCase(cleanPath(outer));
  if (a.empty() || b.empty()) return false;
  if (a == b) return true;
  if (a.size() <= b.size() || a.compare(0, b.size(), b) != 0) return false;
  char next = a[b.size()];
  return next == '/' || next == '\\' || b.back() == '/' || b.back() == '\\';
}

std::string iconPng() {
  const PageFile* icon = findPageFile("icon.png");
  return icon ? std::string(icon->data, icon->size) : std::string();
}

}  // namespace

std::string installDir() { return joinPath(joinPath(platform::localAppData(), "Programs"), "Invoicing"); }

std::string installedExe() { return joinPath(installDir(), platform::executableName()); }

std::string profileParent() { return joinPath(platform::localAppData(), "Invoicing"); }

bool sameFolderText(const std::string& a, const std::string& b) {
  return platform::foldCase(cleanPath(a)) == platform::foldCase(cleanPath(b));
}

void setCopyRetryPause(std::function<void(int failed)> pause) {
  std::lock_guard<std::mutex> lock(pauseLock);
  retryPause = std::move(pause);
}

std::pair<std::string, std::string> foldersToRemove(const std::string& dataFolder) {
  // The data folder may have been chosen inside one of the program's folders; deleting that
  // folder whole would take the user's invoices and backups with it.
  std::string dir = installDir();
  std::string profile = profileParent();
  return {within(dataFolder, dir) ? "" : dir, within(dataFolder, profile) ? "" : profile};
}

Outcome install(const std::string& source) {
  std::string dir = installDir();
  if (auto err = makeDirs(dir)) return err;
  std::string target = installedExe();
  Outcome copied;
  for (int attempt = 1; attempt <= copyAttempts; ++attempt) {
    copied = copyFile(source, target);
    if (copied.ok()) break;
    if (attempt < copyAttempts) pauseBeforeRetry(attempt);
  }
  if (!copied.ok()) return copied;
  if (auto err = platform::makeExecutable(target)) return Failure{*err};
  platform::InstallEntry entry{target, dir, installVersion, iconPng()};
  if (auto err = platform::registerInstall(entry)) return Failure{*err};
  return std::nullopt;
}

void uninstall(int port) {
  std::string question =
      "Remove Brisquel Invoicing from this computer?\n\n"
      "Your invoices and data will NOT be deleted. They stay in:\n" +
      dataDir();
  if (msgBox(question, styleYesNo) != answerYes) return;
  stopRunningInstance(port);
  platform::unregisterInstall();
  msgBox("Brisquel Invoicing has been removed.\n\nYour data is still in:\n" + dataDir(), styleInformation);
  auto [dir, profile] = foldersToRemove(dataDir());
  platform::removeLater(dir, profile);
}

bool handleCommandLine(const std::vector<std::string>& args, const std::string& exe, int port) {
  // Options are compared exactly: "--Portable" is no option and is ignored like any other word.
  for (const auto& arg : args) {
    if (arg == "--portable") return false;
    if (arg == "--uninstall") {
      uninstall(port);
      return true;
    }
  }
  if (exe.empty()) return false;
  if (sameFolderText(platform::pathText(platform::fsPath(exe).parent_path()), installDir())) return false;

  int answer = msgBox(fileExists(installedExe()) ? updateQuestion : installQuestion, styleYesNoCancel);
  if (answer == answerNo) return false;
  if (answer != answerYes) return true;

  if (alreadyRunning(port)) {
    if (msgBox(runningQuestion, styleOkCancelQuestion) != answerOk) return true;
    stopRunningInstance(port);
  }
  if (auto err = install(exe)) {
    msgBox("Installation failed: " + err->text, styleError);
    return true;
  }
  msgBox(
      "Brisquel Invoicing is installed. You'll find it in the Start menu and on your Desktop.\n\n"
      "Your data is saved in:\n" +
          dataDir() + "\n\nYou can delete the installer file you downloaded.",
      styleInformation);
  platform::startProcess(installedExe(), {});  // a copy that fails to start is not reported
  return true;
}
