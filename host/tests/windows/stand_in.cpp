// A stand-in for the programs the Windows host starts (the browser, PowerShell), used by the
// smoke test under Wine. It records how it was started in "<its own path>.log" as one JSON
// object per line: the arguments, the decoded -EncodedCommand script when there is one, and
// the INVOICING_* and INV_* environment entries. When "<its own path>.answer" exists, its
// bytes go to standard output; when "<its own path>.status" exists, the number in it is the
// exit status. It uses no Windows functions, only the C runtime's wide entry point,
// environment and file opening: the arguments arrive as UTF-16, everything is written as UTF-8.
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "../script_text.h"

extern "C" wchar_t** _wenviron;

namespace {

using scripttext::fromBase64;
using scripttext::fromUtf16le;
using scripttext::utf8;

std::string utf8(const wchar_t* text) {
  std::u16string units;
  for (; *text; ++text) units += char16_t(*text);
  return utf8(units);
}

// Base64 text to the UTF-16LE script it carries; "" when it is not valid Base64.
std::string decodeScript(const std::string& b64) {
  auto bytes = fromBase64(b64);
  return bytes ? utf8(fromUtf16le(*bytes)) : std::string();
}

std::string quoted(const std::string& s) {
  std::string out = "\"";
  for (unsigned char c : s) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += char(c);
    } else if (c < 0x20) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\u%04x", c);
      out += buf;
    } else {
      out += char(c);
    }
  }
  return out + "\"";
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  std::vector<std::string> args;
  for (int i = 1; i < argc; ++i) args.push_back(utf8(argv[i]));

  std::string line = "{\"args\":[";
  std::string script;
  for (size_t i = 0; i < args.size(); ++i) {
    line += (i ? "," : "") + quoted(args[i]);
    if (args[i] == "-EncodedCommand" && i + 1 < args.size()) script = decodeScript(args[i + 1]);
  }
  line += "],\"script\":" + quoted(script) + ",\"env\":{";
  bool first = true;
  for (wchar_t** e = _wenviron; e && *e; ++e) {
    std::string entry = utf8(*e);
    if (entry.rfind("INVOICING_", 0) != 0 && entry.rfind("INV_", 0) != 0) continue;
    size_t eq = entry.find('=');
    line += (first ? "" : ",") + quoted(entry.substr(0, eq)) + ":" + quoted(entry.substr(eq + 1));
    first = false;
  }
  line += "}}\n";

  std::wstring logPath = std::wstring(argv[0]) + L".log";
  if (FILE* log = _wfopen(logPath.c_str(), L"ab")) {
    std::fwrite(line.data(), 1, line.size(), log);
    std::fclose(log);
  }
  std::wstring answerPath = std::wstring(argv[0]) + L".answer";
  if (FILE* answer = _wfopen(answerPath.c_str(), L"rb")) {
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, answer)) > 0) std::fwrite(buf, 1, n, stdout);
    std::fclose(answer);
  }
  int status = 0;
  std::wstring statusPath = std::wstring(argv[0]) + L".status";
  if (FILE* file = _wfopen(statusPath.c_str(), L"rb")) {
    if (std::fscanf(file, "%d", &status) != 1) status = 0;
    std::fclose(file);
  }
  return status;
}
