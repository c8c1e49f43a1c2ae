// The configuration file and the default data folder.
#include "config.h"

#include "fileio.h"
#include "testenv.h"

namespace fs = std::filesystem;
using testenv::readText;
using testenv::writeText;

class Config : public testenv::DataFolderTest {};

// Each text leaves no usable folder: an empty string, a number, a non-object root, invalid JSON or
// a missing key. All of these, and a missing file, give the default.
TEST_F(Config, UnusableDataDirFallsBackToTheDefault) {
  fs::path config = root() / "appdata" / "Invoicing" / "config.json";
  for (const char* text : {"{\"dataDir\":\"\"}", "{\"dataDir\":5}", "[1]", "not json", "{}"}) {
    writeText(config, text);
    EXPECT_EQ(dataDir(), defaultDataDir()) << text;
  }
  fs::remove(config);
  EXPECT_EQ(dataDir(), defaultDataDir());
}

// The cases show keys are sorted at every depth, including inside arrays, with a one-space indent
// per level. Unknown keys and array order are kept.
TEST_F(Config, WritesSortedIndentedKeepingOtherKeys) {
  writeText(root() / "appdata" / "Invoicing" / "config.json",
            "{\"zeta\":[1,{\"b\":2,\"a\":1}],\"dataDir\":\"x\"}");
  auto config = readConfig();
  config["dataDir"] = "/new";
  ASSERT_TRUE(writeConfig(config).ok());
  EXPECT_EQ(readText(root() / "appdata" / "Invoicing" / "config.json"),
            "{\n \"dataDir\": \"/new\",\n \"zeta\": [\n  1,\n  {\n   \"a\": 1,\n   \"b\": 2\n  }\n ]\n}");
  // No config.json.tmp may remain after a successful write.
  EXPECT_FALSE(fs::exists(root() / "appdata" / "Invoicing" / "config.json.tmp"));
}

// Documents/Invoicing is used when nothing else exists. An existing cloud-drive Invoicing folder
// wins over it, and the app's own cloud-drive entry wins over both, even when that entry is a
// file, giving its "data" subfolder.
TEST(DefaultDataDir, PrefersTheAppFolderThenICloudThenDocuments) {
  auto home = testenv::makeTempDir("home");
  std::string docs = (home / "Docs").string();
  EXPECT_EQ(defaultDataDirFor(home.string(), docs), joinPath(docs, "Invoicing"));
  fs::create_directories(home / "iCloudDrive" / "Invoicing");
  EXPECT_EQ(defaultDataDirFor(home.string(), docs), (home / "iCloudDrive" / "Invoicing").string());
  writeText(home / "iCloudDrive" / "Lumbro" / "Invoicing App", "a file counts too");
  EXPECT_EQ(defaultDataDirFor(home.string(), docs),
            (home / "iCloudDrive" / "Lumbro" / "Invoicing App" / "data").string());
  fs::remove_all(home);
}
