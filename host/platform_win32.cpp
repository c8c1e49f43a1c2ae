// Windows implementation of the platform seam. Every text crossing into Windows is converted
// from UTF-8 to UTF-16 here and every text coming back is converted the other way, so the rest
// of the host deals in UTF-8 only and a folder such as "Rechnungen Müller" works everywhere.
// Functions of user32, shell32 and ole32 are loaded when first used: the host starts without
// them and usually never needs them.
#define NOMINMAX
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <algorithm>
#include <cstdlib>
#include <cwctype>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform.h"
#include "powershell.h"

namespace platform {
namespace {

const char* const boxTitle = "Brisquel Invoicing";

// ---- text -------------------------------------------------------------------------------

std::wstring wide(const std::string& utf8) {
  if (utf8.empty()) return {};
  int n = MultiByteToWideChar(CP_UTF8, /*dwFlags=*/0, utf8.data(), int(utf8.size()), nullptr, 0);
  std::wstring out(size_t(n), L'\0');
  MultiByteToWideChar(CP_UTF8, /*dwFlags=*/0, utf8.data(), int(utf8.size()), out.data(), n);
  return out;
}

std::string utf8(const wchar_t* text, size_t length) {
  if (length == 0) return {};
  int n = WideCharToMultiByte(CP_UTF8, /*dwFlags=*/0, text, int(length), nullptr, 0,
                              /*lpDefaultChar=*/nullptr, /*lpUsedDefaultChar=*/nullptr);
  std::string out(size_t(n), '\0');
  WideCharToMultiByte(CP_UTF8, /*dwFlags=*/0, text, int(length), out.data(), n,
                      /*lpDefaultChar=*/nullptr, /*lpUsedDefaultChar=*/nullptr);
  return out;
}

std::string utf8(const std::wstring& text) { return utf8(text.data(), text.size()); }

// ---- errors: the one place a Windows error code becomes text --------------------------

std::string systemMessage(DWORD code) {
  wchar_t* raw = nullptr;
  DWORD n = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      /*lpSource=*/nullptr, code, /*dwLanguageId=*/0, reinterpret_cast<wchar_t*>(&raw),
      /*nSize=*/0, /*Arguments=*/nullptr);
  std::wstring text = n ? std::wstring(raw, n) : L"";
  if (raw) LocalFree(raw);
  while (!text.empty() && std::iswspace(text.back())) text.pop_back();
  while (!text.empty() && text.back() == L'.') text.pop_back();
  if (text.empty()) return "Windows error " + std::to_string(code);
  return utf8(text);
}

// "<op> <path>: <what Windows said>", the same shape the POSIX side gives.
std::string failure(const std::string& op, const std::string& path, DWORD code) {
  return op + " " + path + ": " + systemMessage(code);
}

// ---- handles and modules ----------------------------------------------------------------

// Owns a kernel handle and closes it once.
class Handle {
 public:
  Handle() = default;
  explicit Handle(HANDLE h) : h_(h == INVALID_HANDLE_VALUE ? nullptr : h) {}
  Handle(Handle&& other) noexcept : h_(std::exchange(other.h_, nullptr)) {}
  Handle& operator=(Handle&& other) noexcept {
    if (this != &other) reset(std::exchange(other.h_, nullptr));
    return *this;
  }
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  ~Handle() { reset(); }

  HANDLE get() const { return h_; }
  bool valid() const { return h_ != nullptr; }
  HANDLE release() { return std::exchange(h_, nullptr); }
  void reset(HANDLE h = nullptr) {
    if (h_) CloseHandle(h_);
    h_ = h;
  }

 private:
  HANDLE h_ = nullptr;  // nullptr when empty; INVALID_HANDLE_VALUE is never stored
};

// Finds `proc` in a system DLL, loading the DLL from the system folder only (never from the
// executable's folder, where anyone could place a copy). The module stays loaded for the life
// of the process. nullptr when the DLL or the function is missing.
template <typename Fn>
Fn systemFunction(const wchar_t* dll, const char* proc) {
  HMODULE module = LoadLibraryExW(dll, /*hFile=*/nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
  if (!module) return nullptr;
  return reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(module, proc)));
}

// ---- known folders ----------------------------------------------------------------------

const GUID folderDocuments = {0xFDD39AD0, 0x238F, 0x46AF, {0xAD, 0xB4, 0x6C, 0x85, 0x48, 0x03, 0x69, 0xC7}};
const GUID folderLocalAppData = {
    0xF1B32785, 0x6FBA, 0x4FCF, {0x9D, 0x55, 0x7B, 0x8E, 0x7F, 0x15, 0x70, 0x91}};

// The path of a known folder, or "" when the shell cannot tell.
std::string knownFolder(const GUID& id) {
  using GetPath = HRESULT(WINAPI*)(const GUID&, DWORD, HANDLE, PWSTR*);
  using FreeMemory = void(WINAPI*)(LPVOID);
  static const auto getPath = systemFunction<GetPath>(L"shell32.dll", "SHGetKnownFolderPath");
  static const auto freeMemory = systemFunction<FreeMemory>(L"ole32.dll", "CoTaskMemFree");
  if (!getPath || !freeMemory) return "";
  PWSTR raw = nullptr;
  HRESULT hr = getPath(id, /*dwFlags=*/0, /*hToken=*/nullptr, &raw);
  std::string out = SUCCEEDED(hr) && raw ? utf8(raw, wcslen(raw)) : "";
  // The buffer is the caller's to free even when the call fails.
  if (raw) freeMemory(raw);
  return out;
}

std::string systemFolder() {
  wchar_t buf[MAX_PATH];
  UINT n = GetSystemDirectoryW(buf, MAX_PATH);
  return n > 0 && n < MAX_PATH ? utf8(buf, n) : "C:\\Windows\\System32";
}

// The host probes drive letters and folders that may sit on an empty card reader or a
// disconnected share: such probes must fail quietly, never put up the system's "insert a
// disk" box in front of the user. Set once, when the program loads.
[[maybe_unused]] const bool quietDriveErrors = [] {
  SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
  return true;
}();

std::string join(const std::string& a, const std::string& b) { return pathText(fsPath(a) / fsPath(b)); }

// ---- processes --------------------------------------------------------------------------

// Appends one argument so that the child's command-line parser gives it back unchanged:
// quotes around anything with blanks or quotes, backslashes doubled only before a quote.
void appendArgument(std::wstring& line, const std::wstring& arg) {
  if (!line.empty()) line += L' ';
  if (!arg.empty() && arg.find_first_of(L" \t\n\v\"") == std::wstring::npos) {
    line += arg;
    return;
  }
  line += L'"';
  size_t backslashes = 0;
  for (wchar_t c : arg) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    if (c == L'"')
      line.append(backslashes * 2 + 1, L'\\');
    else
      line.append(backslashes, L'\\');
    backslashes = 0;
    line += c;
  }
  line.append(backslashes * 2, L'\\');
  line += L'"';
}

std::wstring commandLine(const std::string& exe, const std::vector<std::string>& args) {
  // The program name is read with simpler rules (no backslash escapes): plain quotes do.
  std::wstring line = L"\"" + wide(exe) + L"\"";
  for (const auto& a : args) appendArgument(line, wide(a));
  return line;
}

// The host's environment with `extra` entries ("NAME=value") added, replacing any of the same
// name; in the form CreateProcessW takes with CREATE_UNICODE_ENVIRONMENT.
std::wstring environmentWith(const std::vector<std::string>& extra) {
  std::vector<std::wstring> added;
  for (const auto& e : extra) added.push_back(wide(e));
  auto nameOf = [](const std::wstring& entry) {
    // Entries such as "=C:=C:\dir" start with '=': the name runs to the second one.
    size_t eq = entry.find(L'=', 1);
    std::wstring name = entry.substr(0, eq);
    for (auto& c : name) c = wchar_t(std::towupper(c));
    return name;
  };
  std::wstring block;
  if (wchar_t* env = GetEnvironmentStringsW()) {
    for (const wchar_t* p = env; *p; p += wcslen(p) + 1) {
      std::wstring entry = p;
      bool replaced = false;
      for (const auto& a : added) replaced = replaced || nameOf(a) == nameOf(entry);
      if (!replaced) block.append(entry).push_back(L'\0');
    }
    FreeEnvironmentStringsW(env);
  }
  for (const auto& a : added) block.append(a).push_back(L'\0');
  block.push_back(L'\0');
  return block;
}

// Finds `name` in the folders of PATH; "" when it is not there.
std::string onSearchPath(const std::string& name) {
  std::wstring path = wide(env("PATH"));
  wchar_t buf[MAX_PATH];
  DWORD n = SearchPathW(path.c_str(), wide(name).c_str(), /*lpExtension=*/nullptr, MAX_PATH, buf,
                        /*lpFilePart=*/nullptr);
  return n > 0 && n < MAX_PATH ? utf8(buf, n) : "";
}

// What a PowerShell run came to.
struct ScriptRun {
  bool started = false;  // false: PowerShell could not be started (`error` says why)
  DWORD code = 1;        // its exit status, when waited for
  std::string out;       // what it wrote to standard output, when waited for
  std::string error;
};

// Runs a PowerShell script hidden (no console flashes up), with the host's environment plus
// `extra`. With `wait`, collects its standard output and exit status; without, leaves it to
// run on its own (it outlives this process) with nothing of ours open.
ScriptRun runPowerShell(const std::string& script, const std::vector<std::string>& extra, bool wait = true) {
  ScriptRun run;
  std::string exe = onSearchPath("powershell.exe");
  if (exe.empty()) exe = join(systemFolder(), "WindowsPowerShell\\v1.0\\powershell.exe");
  std::wstring line = commandLine(exe, powershell::arguments(script));
  std::wstring environment = environmentWith(extra);

  SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), /*lpSecurityDescriptor=*/nullptr,
                                  /*bInheritHandle=*/TRUE};
  Handle outRead, outWrite;
  if (wait) {
    HANDLE readRaw = nullptr, writeRaw = nullptr;
    if (!CreatePipe(&readRaw, &writeRaw, &inheritable, /*nSize=*/0)) {
      run.error = failure("pipe", "for PowerShell", GetLastError());
      return run;
    }
    outRead.reset(readRaw);
    outWrite.reset(writeRaw);
    SetHandleInformation(outRead.get(), HANDLE_FLAG_INHERIT, /*dwFlags=*/0);
  }
  Handle nul(CreateFileW(L"NUL", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                         &inheritable, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, /*hTemplateFile=*/nullptr));

  // Hand the child exactly its standard handles: the host's sockets must not live on in a
  // dialog or a delayed removal that outlasts it.
  std::vector<HANDLE> inherited;
  if (outWrite.valid()) inherited.push_back(outWrite.get());
  if (nul.valid()) inherited.push_back(nul.get());
  SIZE_T listSize = 0;
  InitializeProcThreadAttributeList(nullptr, /*dwAttributeCount=*/1, /*dwFlags=*/0, &listSize);
  std::vector<char> listBuf(listSize);
  auto* list = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(listBuf.data());
  bool haveList = !inherited.empty() && InitializeProcThreadAttributeList(list, 1, 0, &listSize) &&
                  UpdateProcThreadAttribute(list, /*dwFlags=*/0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST,
                                            inherited.data(), inherited.size() * sizeof(HANDLE),
                                            /*lpPreviousValue=*/nullptr, /*lpReturnSize=*/nullptr);

  STARTUPINFOEXW si{};
  si.StartupInfo.cb = sizeof si;
  si.StartupInfo.dwFlags = STARTF_USESTDHANDLES | STARTF_USESHOWWINDOW;
  si.StartupInfo.wShowWindow = SW_HIDE;
  si.StartupInfo.hStdInput = nul.get();
  si.StartupInfo.hStdOutput = outWrite.valid() ? outWrite.get() : nul.get();
  si.StartupInfo.hStdError = nul.get();
  if (haveList) si.lpAttributeList = list;
  PROCESS_INFORMATION pi{};
  DWORD flags = CREATE_NO_WINDOW | CREATE_UNICODE_ENVIRONMENT | (haveList ? EXTENDED_STARTUPINFO_PRESENT : 0);
  BOOL started = CreateProcessW(wide(exe).c_str(), line.data(), /*lpProcessAttributes=*/nullptr,
                                /*lpThreadAttributes=*/nullptr, /*bInheritHandles=*/TRUE, flags,
                                environment.data(), /*lpCurrentDirectory=*/nullptr, &si.StartupInfo, &pi);
  DWORD startError = started ? 0 : GetLastError();
  if (haveList) DeleteProcThreadAttributeList(list);
  if (!started) {
    run.error = failure("start", exe, startError);
    return run;
  }
  run.started = true;
  Handle process(pi.hProcess), thread(pi.hThread);
  if (!wait) return run;
  // Only the child may hold the pipe's write end now, or the read below never sees its end.
  outWrite.reset();
  nul.reset();

  char buf[4096];
  DWORD n = 0;
  while (ReadFile(outRead.get(), buf, sizeof buf, &n, /*lpOverlapped=*/nullptr) && n > 0)
    run.out.append(buf, n);
  WaitForSingleObject(process.get(), INFINITE);
  if (!GetExitCodeProcess(process.get(), &run.code)) run.code = 1;
  return run;
}

std::string trimmed(const std::string& s) {
  size_t begin = s.find_first_not_of(" \t\r\n");
  if (begin == std::string::npos) return "";
  size_t end = s.find_last_not_of(" \t\r\n");
  return s.substr(begin, end - begin + 1);
}

// The answer a box would give had the user closed it: Cancel or No, never Yes or OK to a question.
int closedAnswer(unsigned style) {
  switch (style & MB_TYPEMASK) {
    case MB_OKCANCEL:
    case MB_YESNOCANCEL:
      return IDCANCEL;
    case MB_YESNO:
      return IDNO;
    default:
      return IDOK;
  }
}

}  // namespace

std::string errorText(const std::error_code& ec) {
  // Windows codes come with the system's own (translated) text; others are plain ASCII.
  if (ec.category() == std::system_category()) return systemMessage(static_cast<DWORD>(ec.value()));
  return ec.message();
}

std::string env(const std::string& name) {
  std::wstring key = wide(name);
  std::wstring value(256, L'\0');
  for (;;) {
    DWORD n = GetEnvironmentVariableW(key.c_str(), value.data(), DWORD(value.size()));
    if (n == 0) return "";
    if (n < value.size()) return utf8(value.data(), n);
    value.resize(n);  // n counts the terminating zero when the buffer was too small
  }
}

std::filesystem::path fsPath(const std::string& utf8Text) { return std::filesystem::path(wide(utf8Text)); }
std::string pathText(const std::filesystem::path& p) { return utf8(p.wstring()); }

std::string homeDir() {
  std::string v = env("USERPROFILE");
  if (v.empty() && !env("HOMEDRIVE").empty()) v = env("HOMEDRIVE") + env("HOMEPATH");
  return v.empty() ? "C:\\" : v;
}

std::string documentsDir() {
  std::string v = knownFolder(folderDocuments);
  return v.empty() ? join(homeDir(), "Documents") : v;
}

std::string localAppData() {
  std::string v = env("LOCALAPPDATA");
  if (v.empty()) v = knownFolder(folderLocalAppData);
  if (v.empty()) v = join(homeDir(), "AppData\\Local");
  return v;
}

std::string hostName() {
  wchar_t buf[256];
  DWORD n = sizeof buf / sizeof buf[0];
  if (GetComputerNameExW(ComputerNamePhysicalDnsHostname, buf, &n)) return utf8(buf, n);
  n = sizeof buf / sizeof buf[0];
  if (GetComputerNameW(buf, &n)) return utf8(buf, n);
  return "";
}

std::vector<std::string> driveRoots() {
  // Every letter, mounted or not: a drive that is not there simply holds no folder, and a
  // letter a sync client mounted a moment ago counts at once.
  std::vector<std::string> out;
  for (char letter = 'D'; letter <= 'Z'; ++letter) out.push_back(std::string(1, letter) + ":\\");
  return out;
}

std::optional<std::string> realPath(const std::string& path) {
  // Opening the path follows every symbolic link and junction on the way; the handle then
  // knows the final path. Backup semantics lets the same call open folders.
  Handle h(CreateFileW(wide(path).c_str(), /*dwDesiredAccess=*/0,
                       FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                       /*lpSecurityAttributes=*/nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS,
                       /*hTemplateFile=*/nullptr));
  if (!h.valid()) return std::nullopt;
  std::wstring buf(MAX_PATH, L'\0');
  for (;;) {
    DWORD n = GetFinalPathNameByHandleW(h.get(), buf.data(), DWORD(buf.size()),
                                        FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    if (n == 0) return std::nullopt;
    if (n < buf.size()) {
      buf.resize(n);
      break;
    }
    buf.resize(n);
  }
  // The answer carries the long-path prefix: "\\?\C:\..." or "\\?\UNC\server\share\...".
  if (buf.rfind(L"\\\\?\\UNC\\", 0) == 0)
    buf = L"\\\\" + buf.substr(8);
  else if (buf.rfind(L"\\\\?\\", 0) == 0)
    buf = buf.substr(4);
  return utf8(buf);
}

LocalTime localTime(std::time_t t) {
  LocalTime lt;
  localtime_s(&lt.tm, &t);
  // The local calendar fields read back as if they were UTC differ from t by the offset in
  // force at t, summer time included.
  std::tm asUtc = lt.tm;
  lt.utcOffset = long(_mkgmtime(&asUtc) - t);
  return lt;
}

std::optional<std::string> writeFileDurably(const std::string& path, std::string_view bytes) {
  Handle file(CreateFileW(wide(path).c_str(), GENERIC_WRITE, FILE_SHARE_READ,
                          /*lpSecurityAttributes=*/nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL,
                          /*hTemplateFile=*/nullptr));
  if (!file.valid()) return failure("open", path, GetLastError());
  size_t done = 0;
  while (done < bytes.size()) {
    DWORD chunk = DWORD(std::min<size_t>(bytes.size() - done, 1u << 30));
    DWORD written = 0;
    if (!WriteFile(file.get(), bytes.data() + done, chunk, &written, /*lpOverlapped=*/nullptr))
      return failure("write", path, GetLastError());
    done += written;
  }
  if (!FlushFileBuffers(file.get())) return failure("sync", path, GetLastError());
  if (!CloseHandle(file.release())) return failure("close", path, GetLastError());
  return std::nullopt;
}

std::optional<std::string> copyFileDurably(const std::string& from, const std::string& to) {
  // Not CopyFileW: it carries the source's time of change over, and a backup's listed time must
  // be the moment it was made.
  Handle source(CreateFileW(wide(from).c_str(), GENERIC_READ,
                            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                            /*lpSecurityAttributes=*/nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                            /*hTemplateFile=*/nullptr));
  if (!source.valid()) return failure("open", from, GetLastError());
  Handle target(CreateFileW(wide(to).c_str(), GENERIC_WRITE, FILE_SHARE_READ,
                            /*lpSecurityAttributes=*/nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL,
                            /*hTemplateFile=*/nullptr));
  if (!target.valid()) return failure("open", to, GetLastError());
  std::vector<char> buf(1 << 20);
  for (;;) {
    DWORD got = 0;
    if (!ReadFile(source.get(), buf.data(), DWORD(buf.size()), &got, /*lpOverlapped=*/nullptr))
      return failure("read", from, GetLastError());
    if (got == 0) break;
    for (DWORD done = 0; done < got;) {
      DWORD written = 0;
      if (!WriteFile(target.get(), buf.data() + done, got - done, &written, /*lpOverlapped=*/nullptr))
        return failure("write", to, GetLastError());
      done += written;
    }
  }
  if (!FlushFileBuffers(target.get())) return failure("sync", to, GetLastError());
  if (!CloseHandle(target.release())) return failure("close", to, GetLastError());
  return std::nullopt;
}

std::optional<std::string> replaceFile(const std::string& from, const std::string& to) {
  // The source may come from a plain copy: its bytes must be on the disk before the new
  // name points at them.
  {
    Handle source(CreateFileW(wide(from).c_str(), GENERIC_WRITE, FILE_SHARE_READ,
                              /*lpSecurityAttributes=*/nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                              /*hTemplateFile=*/nullptr));
    if (!source.valid()) return failure("open", from, GetLastError());
    if (!FlushFileBuffers(source.get())) return failure("sync", from, GetLastError());
  }
  if (!MoveFileExW(wide(from).c_str(), wide(to).c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
    return failure("rename", from, GetLastError());
  return std::nullopt;
}

std::optional<std::string> renameNoReplace(const std::string& from, const std::string& to) {
  // Without MOVEFILE_REPLACE_EXISTING the move fails when the target name is taken.
  if (!MoveFileExW(wide(from).c_str(), wide(to).c_str(), MOVEFILE_WRITE_THROUGH))
    return failure("rename", from, GetLastError());
  return std::nullopt;
}

int msgBox(const std::string& text, unsigned style) {
  using MessageBoxFn = int(WINAPI*)(HWND, LPCWSTR, LPCWSTR, UINT);
  static const auto messageBox = systemFunction<MessageBoxFn>(L"user32.dll", "MessageBoxW");
  if (!messageBox) return closedAnswer(style);
  int code =
      messageBox(/*hWnd=*/nullptr, wide(text).c_str(), wide(boxTitle).c_str(), style | MB_SETFOREGROUND);
  return code == 0 ? closedAnswer(style) : code;
}

std::vector<std::string> browserCandidates() {
  std::vector<std::string> out;
  for (const char* base : {"ProgramFiles(x86)", "ProgramFiles", "LOCALAPPDATA"}) {
    std::string root = env(base);
    if (root.empty()) continue;
    out.push_back(join(root, "Microsoft\\Edge\\Application\\msedge.exe"));
    out.push_back(join(root, "Google\\Chrome\\Application\\chrome.exe"));
  }
  return out;
}

Process startProcess(const std::string& exe, const std::vector<std::string>& args) {
  std::wstring line = commandLine(exe, args);
  STARTUPINFOW si{};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi{};
  if (!CreateProcessW(wide(exe).c_str(), line.data(), /*lpProcessAttributes=*/nullptr,
                      /*lpThreadAttributes=*/nullptr, /*bInheritHandles=*/FALSE, /*dwCreationFlags=*/0,
                      /*lpEnvironment=*/nullptr, /*lpCurrentDirectory=*/nullptr, &si, &pi))
    return {};
  CloseHandle(pi.hThread);
  return Process{reinterpret_cast<std::intptr_t>(pi.hProcess)};
}

void waitProcess(Process p) {
  Handle process(reinterpret_cast<HANDLE>(p.handle));
  WaitForSingleObject(process.get(), INFINITE);
}

void openDefault(const std::string& url) {
  // The URL protocol handler hands the address to whatever browser the user chose.
  std::string exe = join(systemFolder(), "rundll32.exe");
  std::wstring line = commandLine(exe, {"url.dll,FileProtocolHandler", url});
  STARTUPINFOW si{};
  si.cb = sizeof si;
  si.dwFlags = STARTF_USESHOWWINDOW;
  si.wShowWindow = SW_HIDE;
  PROCESS_INFORMATION pi{};
  if (!CreateProcessW(wide(exe).c_str(), line.data(), /*lpProcessAttributes=*/nullptr,
                      /*lpThreadAttributes=*/nullptr, /*bInheritHandles=*/FALSE, CREATE_NO_WINDOW,
                      /*lpEnvironment=*/nullptr, /*lpCurrentDirectory=*/nullptr, &si, &pi))
    return;
  CloseHandle(pi.hThread);
  CloseHandle(pi.hProcess);
}

std::string pickFolder(const std::string& prompt) {
  // The dialog needs an owner to come up in front of the browser window; a hidden topmost
  // form serves. The prompt travels in the environment, never inside the script's text.
  static const char* const script =
      "[Console]::OutputEncoding = [System.Text.Encoding]::UTF8\n"
      "Add-Type -AssemblyName System.Windows.Forms\n"
      "$dialog = New-Object System.Windows.Forms.FolderBrowserDialog\n"
      "$dialog.Description = $env:INVOICING_DIALOG_PROMPT\n"
      "$dialog.ShowNewFolderButton = $true\n"
      "$owner = New-Object System.Windows.Forms.Form\n"
      "$owner.TopMost = $true\n"
      "if ($dialog.ShowDialog($owner) -eq [System.Windows.Forms.DialogResult]::OK) {\n"
      "  [Console]::Out.Write($dialog.SelectedPath)\n"
      "}\n";
  ScriptRun run = runPowerShell(script, {"INVOICING_DIALOG_PROMPT=" + prompt});
  return run.started && run.code == 0 ? trimmed(run.out) : "";
}

void releaseFreeMemory() {
  // The process heap keeps freed blocks committed; compacting it returns the free ones.
  HeapCompact(GetProcessHeap(), /*dwFlags=*/0);
}

bool listenerReusesAddress() { return false; }

// ---- a file sent on a socket ------------------------------------------------------------
// Not done here: a handle held open on the data file while its bytes are on their way would
// make a save's rename over it fail (see platform.h). No OpenFile is ever made, so the rest
// only completes the interface.

OpenFile::OpenFile(OpenFile&& other) noexcept
    : handle(std::exchange(other.handle, -1)), size(other.size), changedAt(other.changedAt) {}

OpenFile& OpenFile::operator=(OpenFile&& other) noexcept {
  handle = std::exchange(other.handle, -1);
  size = other.size;
  changedAt = other.changedAt;
  return *this;
}

OpenFile::~OpenFile() = default;

std::optional<OpenFile> openToSend(const std::string&) { return std::nullopt; }

std::optional<std::string> readAll(const OpenFile&) { return std::nullopt; }

std::error_code sendWithFile(std::intptr_t, std::string_view, const OpenFile&, std::string_view,
                             std::chrono::milliseconds) {
  return std::make_error_code(std::errc::not_supported);
}

}  // namespace platform

// ---- installation -----------------------------------------------------------------------
namespace platform {

std::vector<std::string> arguments(int, char**) {
  // argv arrives in the local code page, which cannot hold every path; the wide command line
  // split the way the C runtime splits it keeps them all.
  using SplitFn = LPWSTR*(WINAPI*)(LPCWSTR, int*);
  static const auto split = systemFunction<SplitFn>(L"shell32.dll", "CommandLineToArgvW");
  std::vector<std::string> out;
  if (!split) return out;
  int count = 0;
  LPWSTR* args = split(GetCommandLineW(), &count);
  if (!args) return out;
  for (int i = 1; i < count; ++i) out.push_back(utf8(args[i], wcslen(args[i])));
  LocalFree(args);
  return out;
}

std::string selfPath() {
  std::wstring buf(MAX_PATH, L'\0');
  for (;;) {
    DWORD n = GetModuleFileNameW(/*hModule=*/nullptr, buf.data(), DWORD(buf.size()));
    if (n == 0) return "";
    if (n < buf.size()) return utf8(buf.data(), n);
    buf.resize(buf.size() * 2);  // truncated: the path is longer than the buffer
  }
}

std::string executableName() { return "Invoicing.exe"; }

std::string foldCase(const std::string& text) {
  std::wstring w = wide(text);
  if (w.empty()) return text;
  int n = LCMapStringEx(LOCALE_NAME_INVARIANT, LCMAP_LOWERCASE, w.data(), int(w.size()), nullptr, 0,
                        /*lpVersionInformation=*/nullptr, /*lpReserved=*/nullptr, /*sortHandle=*/0);
  if (n <= 0) return text;
  std::wstring out(size_t(n), L'\0');
  LCMapStringEx(LOCALE_NAME_INVARIANT, LCMAP_LOWERCASE, w.data(), int(w.size()), out.data(), n,
                /*lpVersionInformation=*/nullptr, /*lpReserved=*/nullptr, /*sortHandle=*/0);
  return utf8(out);
}

unsigned long processId() { return GetCurrentProcessId(); }

void exitNow(int code) {
  TerminateProcess(GetCurrentProcess(), static_cast<UINT>(code));
  std::_Exit(code);  // not reached: terminating the current process does not return
}

void endProcess(unsigned long pid) {
  Handle process(OpenProcess(PROCESS_TERMINATE, FALSE, static_cast<DWORD>(pid)));
  if (process.valid()) TerminateProcess(process.get(), 1);
}

bool waitForProcessEnd(unsigned long pid, std::chrono::milliseconds limit) {
  Handle process(OpenProcess(SYNCHRONIZE, FALSE, static_cast<DWORD>(pid)));
  if (!process.valid()) return true;
  return WaitForSingleObject(process.get(), static_cast<DWORD>(limit.count())) == WAIT_OBJECT_0;
}

std::optional<std::string> makeExecutable(const std::string&) { return std::nullopt; }

std::optional<std::string> registerInstall(const InstallEntry& entry) {
  ScriptRun run = runPowerShell(powershell::installScript, powershell::installEnvironment(entry));
  if (!run.started) return run.error;
  if (run.code != 0) return "exit status " + std::to_string(run.code);
  return std::nullopt;
}

void unregisterInstall() { runPowerShell(powershell::removalScript, {}); }

void removeLater(const std::string& installDir, const std::string& profileFolder) {
  runPowerShell(powershell::delayedRemovalScript,
                powershell::delayedRemovalEnvironment(installDir, profileFolder),
                /*wait=*/false);
}

}  // namespace platform
