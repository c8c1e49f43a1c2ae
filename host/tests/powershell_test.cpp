// The PowerShell command lines of installation and removal, read back the way PowerShell reads
// them: the -EncodedCommand argument decoded from Base64 and UTF-16LE, and the environment
// entries the script reads its values from.
#include "powershell.h"

#include <gtest/gtest.h>

#include <regex>
#include <set>

#include "script_text.h"

namespace {

std::string fromBase64(const std::string& text) {
  auto bytes = scripttext::fromBase64(text);
  if (!bytes) throw std::runtime_error("not Base64");
  return *bytes;
}

// UTF-16LE bytes to UTF-8, surrogate pairs joined.
std::string fromUtf16le(const std::string& bytes) {
  if (bytes.size() % 2) throw std::runtime_error("odd UTF-16 length");
  return scripttext::utf8(scripttext::fromUtf16le(bytes));
}

// The script PowerShell would run for these arguments.
std::string decodedScript(const std::vector<std::string>& args) {
  EXPECT_EQ(std::vector<std::string>(args.begin(), args.end() - 1),
            (std::vector<std::string>{"-NoProfile", "-NonInteractive", "-ExecutionPolicy", "Bypass",
                                      "-EncodedCommand"}));
  return fromUtf16le(fromBase64(args.back()));
}

std::set<std::string> envNamesRead(const std::string& script) {
  std::set<std::string> names;
  std::regex use(R"(\$env:([A-Za-z_]+))");
  for (std::sregex_iterator it(script.begin(), script.end(), use), end; it != end; ++it)
    names.insert((*it)[1]);
  return names;
}

const std::string awkward = "C:\\Users\\O'Brien $HOME \u00c4rger\\AppData\\Local\\Programs\\Invoicing";

TEST(PowerShell, EncodedCommandDecodesToTheScriptExactly) {
  for (const std::string script : {std::string("Write-Output 'x'"), std::string("a"), std::string("ab"),
                                   std::string("M\u00fcller \u20ac \U0001D11E"), std::string()}) {
    EXPECT_EQ(fromUtf16le(fromBase64(powershell::encodeCommand(script))), script);
  }
  // A byte that is not UTF-8 becomes the replacement character rather than vanishing.
  EXPECT_EQ(fromUtf16le(fromBase64(powershell::encodeCommand("a\xff"
                                                             "b"))),
            "a\uFFFD"
            "b");
}

TEST(PowerShell, InstallScriptReadsEveryChangingValueFromItsEnvironment) {
  platform::InstallEntry entry{awkward + "\\Invoicing.exe", awkward, "1.0", "png bytes"};
  std::string script = decodedScript(powershell::arguments(powershell::installScript));
  EXPECT_EQ(script, powershell::installScript);
  EXPECT_EQ(envNamesRead(script), (std::set<std::string>{"INV_EXE", "INV_DIR", "INV_VER"}));
  // Nothing of the entry is in the text: no path, no version, no drive.
  for (const std::string& value :
       {entry.exe, entry.dir, std::string("O'Brien"), std::string("1.0"), std::string("C:")})
    EXPECT_EQ(script.find(value), std::string::npos) << value;
  EXPECT_EQ(powershell::installEnvironment(entry),
            (std::vector<std::string>{"INV_EXE=" + entry.exe, "INV_DIR=" + entry.dir, "INV_VER=1.0"}));

  // What the script does, in order: shortcuts, then the entry; it stops at the first error.
  std::vector<std::string> steps = {
      "$ErrorActionPreference = 'Stop'",
      "New-Object -ComObject WScript.Shell",
      "[Environment]::GetFolderPath('Programs'), [Environment]::GetFolderPath('Desktop')",
      "'Invoicing.lnk'",
      "Remove-Item -LiteralPath $old -Force",
      "'Brisquel Invoicing.lnk'",
      "$link.TargetPath = $env:INV_EXE",
      "$link.WorkingDirectory = $env:INV_DIR",
      "$link.IconLocation = $env:INV_EXE + ',0'",
      "$link.Description = 'Brisquel Invoicing'",
      "$link.Save()",
      "'HKCU:\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Invoicing'",
      "New-Item -Path $key -Force",
      "DisplayName = 'Brisquel Invoicing'",
      "DisplayIcon = $env:INV_EXE",
      "DisplayVersion = $env:INV_VER",
      "Publisher = 'Brisquel Business Tools'",
      "InstallLocation = $env:INV_DIR",
      "UninstallString = '\"' + $env:INV_EXE + '\" --uninstall'",
      "-PropertyType String",
      "-Name NoModify -Value 1 -PropertyType DWord",
      "-Name NoRepair -Value 1 -PropertyType DWord",
      "-Name EstimatedSize -Value $size -PropertyType DWord",
  };
  size_t at = 0;
  for (const auto& step : steps) {
    size_t found = script.find(step, at);
    ASSERT_NE(found, std::string::npos) << "missing or out of order: " << step;
    at = found;
  }
}

TEST(PowerShell, RemovalScriptsDeleteOnlyWhatTheyAreGiven) {
  std::string removal = decodedScript(powershell::arguments(powershell::removalScript));
  EXPECT_EQ(removal, powershell::removalScript);
  EXPECT_TRUE(envNamesRead(removal).empty());
  for (const char* part :
       {"'Invoicing.lnk', 'Brisquel Invoicing.lnk'", "GetFolderPath('Programs')", "GetFolderPath('Desktop')",
        "Remove-Item -LiteralPath "
        "'HKCU:\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Invoicing' -Recurse"})
    EXPECT_NE(removal.find(part), std::string::npos) << part;

  std::string delayed = decodedScript(powershell::arguments(powershell::delayedRemovalScript));
  EXPECT_EQ(delayed, powershell::delayedRemovalScript);
  EXPECT_EQ(envNamesRead(delayed), (std::set<std::string>{"INV_DIR", "INV_PROFILE"}));
  EXPECT_LT(delayed.find("Start-Sleep -Seconds 2"), delayed.find("Remove-Item"));
  // An empty value must not reach Remove-Item: that is how a folder is left alone.
  EXPECT_NE(delayed.find("if ($folder) { Remove-Item -LiteralPath $folder -Recurse -Force"),
            std::string::npos);
  std::string profile = "C:\\Users\\O'Brien $HOME \u00c4rger\\AppData\\Local\\Invoicing";
  EXPECT_EQ(powershell::delayedRemovalEnvironment(awkward, profile),
            (std::vector<std::string>{"INV_DIR=" + awkward, "INV_PROFILE=" + profile}));
  EXPECT_EQ(delayed.find("O'Brien"), std::string::npos);
}

}  // namespace
