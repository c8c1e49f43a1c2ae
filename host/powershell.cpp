// How the host hands a script to PowerShell, and the scripts of installation and removal.
#include "powershell.h"

#include <cstdint>

namespace powershell {
namespace {

// UTF-8 to UTF-16LE bytes; a malformed sequence becomes U+FFFD rather than vanishing.
std::string utf16le(const std::string& text) {
  std::string out;
  // Each UTF-16 unit goes out low byte first: U+00FC becomes the bytes FC 00.
  auto unit = [&out](uint32_t u) {
    out += char(u & 0xFF);
    out += char((u >> 8) & 0xFF);
  };
  size_t i = 0;
  while (i < text.size()) {
    auto byte = [&](size_t k) { return uint8_t(text[k]); };
    uint32_t c = byte(i);
    // The lead byte gives the sequence length: below 0x80 one byte, 110xxxxx two, 1110xxxx three,
    // 11110xxx four; a stray continuation byte or 0xF8 and above gives 0 and is replaced.
    size_t len = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 0;
    // The sequence must fit inside the text, and every byte after the lead must look like
    // 10xxxxxx.
    bool ok = len > 0 && i + len <= text.size();
    for (size_t k = 1; ok && k < len; ++k) ok = (byte(i + k) & 0xC0) == 0x80;
    if (!ok) {
      unit(0xFFFD);
      // Only the bad lead byte is consumed, so the byte after it is tried as a fresh lead.
      ++i;
      continue;
    }
    // "ü" arrives as C3 BC: (0x03 << 6) | 0x3C = 0xFC.
    if (len == 2) c = (c & 0x1F) << 6 | (byte(i + 1) & 0x3F);
    if (len == 3) c = (c & 0x0F) << 12 | (byte(i + 1) & 0x3F) << 6 | (byte(i + 2) & 0x3F);
    if (len == 4)
      c = (c & 0x07) << 18 | (byte(i + 1) & 0x3F) << 12 | (byte(i + 2) & 0x3F) << 6 | (byte(i + 3) & 0x3F);
    i += len;
    // Code points beyond U+FFFF become a surrogate pair: U+1F600 minus 0x10000 is 0xF600, giving
    // 0xD800 + 0x3D = 0xD83D and then 0xDC00 + 0x200 = 0xDE00.
    if (c >= 0x10000) {
      c -= 0x10000;
      unit(0xD800 + (c >> 10));
      unit(0xDC00 + (c & 0x3FF));
    } else {
      unit(c);
    }
  }
  return out;
}

std::string base64(const std::string& bytes) {
  static const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  // Four characters per started group of three bytes, padding included: 4 bytes reserve 8.
  out.reserve((bytes.size() + 2) / 3 * 4);
  size_t i = 0;
  // Only whole groups of three run through here; one or two leftover bytes fall to the tail below.
  for (; i + 2 < bytes.size(); i += 3) {
    uint32_t v =
        uint32_t(uint8_t(bytes[i])) << 16 | uint32_t(uint8_t(bytes[i + 1])) << 8 | uint8_t(bytes[i + 2]);
    out += alphabet[v >> 18];
    out += alphabet[(v >> 12) & 63];
    out += alphabet[(v >> 6) & 63];
    out += alphabet[v & 63];
  }
  // One leftover byte yields two characters and "==", two yield three and "=": the single byte "M"
  // (0x4D) becomes "TQ==".
  if (i < bytes.size()) {
    uint32_t v = uint32_t(uint8_t(bytes[i])) << 16;
    if (i + 1 < bytes.size()) v |= uint32_t(uint8_t(bytes[i + 1])) << 8;
    out += alphabet[v >> 18];
    out += alphabet[(v >> 12) & 63];
    out += i + 1 < bytes.size() ? alphabet[(v >> 6) & 63] : '=';
    out += '=';
  }
  return out;
}

}  // namespace

// PowerShell's -EncodedCommand takes Base64 of the script's UTF-16LE text, so the whole script
// travels as one argument with no quotes or escapes to get wrong.
std::string encodeCommand(const std::string& script) { return base64(utf16le(script)); }

std::vector<std::string> arguments(const std::string& script) {
  // -EncodedCommand must stay last, directly followed by its value.
  return {"-NoProfile", "-NonInteractive", "-ExecutionPolicy",
          "Bypass",     "-EncodedCommand", encodeCommand(script)};
}

// The Start-menu programs folder and the Desktop are asked of the shell, which knows where
// the user moved them. Shortcuts are made through the Windows Script Host's shell object.
const char* const installScript =
    "$ErrorActionPreference = 'Stop'\n"
    "$shell = New-Object -ComObject WScript.Shell\n"
    "foreach ($folder in @([Environment]::GetFolderPath('Programs'), "
    "[Environment]::GetFolderPath('Desktop'))) {\n"
    "  $old = Join-Path $folder 'Invoicing.lnk'\n"
    "  if (Test-Path -LiteralPath $old) { Remove-Item -LiteralPath $old -Force }\n"
    "  $link = $shell.CreateShortcut((Join-Path $folder 'Brisquel Invoicing.lnk'))\n"
    "  $link.TargetPath = $env:INV_EXE\n"
    "  $link.WorkingDirectory = $env:INV_DIR\n"
    "  $link.IconLocation = $env:INV_EXE + ',0'\n"
    "  $link.Description = 'Brisquel Invoicing'\n"
    "  $link.Save()\n"
    "}\n"
    "$key = 'HKCU:\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Invoicing'\n"
    "New-Item -Path $key -Force | Out-Null\n"
    "$text = [ordered]@{\n"
    "  DisplayName = 'Brisquel Invoicing'\n"
    "  DisplayIcon = $env:INV_EXE\n"
    "  DisplayVersion = $env:INV_VER\n"
    "  Publisher = 'Brisquel Business Tools'\n"
    "  InstallLocation = $env:INV_DIR\n"
    "  UninstallString = '\"' + $env:INV_EXE + '\" --uninstall'\n"
    "}\n"
    "foreach ($name in $text.Keys) {\n"
    "  New-ItemProperty -Path $key -Name $name -Value $text[$name] -PropertyType String -Force | Out-Null\n"
    "}\n"
    "New-ItemProperty -Path $key -Name NoModify -Value 1 -PropertyType DWord -Force | Out-Null\n"
    "New-ItemProperty -Path $key -Name NoRepair -Value 1 -PropertyType DWord -Force | Out-Null\n"
    "# The size shown in the list of installed programs, in kilobytes.\n"
    "$size = [int][Math]::Ceiling((Get-Item -LiteralPath $env:INV_EXE).Length / 1KB)\n"
    "New-ItemProperty -Path $key -Name EstimatedSize -Value $size -PropertyType DWord -Force | Out-Null\n";

// Errors are silenced so that a missing shortcut or key does not stop the rest; both the older and
// the current shortcut names are removed.
const char* const removalScript =
    "$ErrorActionPreference = 'SilentlyContinue'\n"
    "foreach ($folder in @([Environment]::GetFolderPath('Programs'), "
    "[Environment]::GetFolderPath('Desktop'))) {\n"
    "  foreach ($name in @('Invoicing.lnk', 'Brisquel Invoicing.lnk')) {\n"
    "    Remove-Item -LiteralPath (Join-Path $folder $name) -Force -ErrorAction SilentlyContinue\n"
    "  }\n"
    "}\n"
    "Remove-Item -LiteralPath 'HKCU:\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Invoicing' "
    "-Recurse -Force -ErrorAction SilentlyContinue\n";

// This script is started without waiting; the pause gives the host time to exit before its folder
// is deleted, and an empty variable is skipped by the if.
const char* const delayedRemovalScript =
    "$ErrorActionPreference = 'SilentlyContinue'\n"
    "Start-Sleep -Seconds 2\n"
    "foreach ($folder in @($env:INV_DIR, $env:INV_PROFILE)) {\n"
    "  if ($folder) { Remove-Item -LiteralPath $folder -Recurse -Force -ErrorAction SilentlyContinue }\n"
    "}\n";

// The script reads these as $env:INV_EXE, $env:INV_DIR and $env:INV_VER, so paths never become
// part of the script's text.
std::vector<std::string> installEnvironment(const platform::InstallEntry& entry) {
  return {"INV_EXE=" + entry.exe, "INV_DIR=" + entry.dir, "INV_VER=" + entry.version};
}

std::vector<std::string> delayedRemovalEnvironment(const std::string& installDir,
                                                   const std::string& profileFolder) {
  // An empty profileFolder leaves INV_PROFILE empty, and the removal script then deletes only the
  // install folder.
  return {"INV_DIR=" + installDir, "INV_PROFILE=" + profileFolder};
}

}  // namespace powershell
