// The data file: shape check, daily backup, pruning, safe replacement, configuration.
#include "datafile.h"

#include <ctime>

#include "backups.h"
#include "testenv.h"

namespace fs = std::filesystem;
using testenv::readText;
using testenv::writeText;

TEST(DataShape, AcceptsOnlyAnObjectWithNonNullSettings) {
  struct Case {
    const char* text;
    bool ok;
  } cases[] = {
      {"{\"settings\":{}}", true},
      {"{\"settings\":0}", true},  // any non-null value passes; the page checks the rest
      {" {\"a\":[{\"settings\":null}],\"settings\":\"x\"}\n", true},
      {"{\"settings\":null}", false},
      {"{\"other\":{\"settings\":{}}}", false},  // only the root object counts
      {"null", false},
      {"[]", false},
      {"", false},
      {"{\"settings\":{}} trailing", false},
      {"{\"settings\":{}", false},
      {"{\"settings\":{},\"settings\":null}", false},  // the last of a repeated key wins
      {"{\"settings\":null,\"settings\":[1]}", true},
  };
  for (const auto& c : cases) EXPECT_EQ(hasDataShape(c.text), c.ok) << c.text;
}

TEST(DataShape, HandlesDeepNesting) {
  std::string deep = "{\"settings\":1,\"x\":" + std::string(5000, '[') + std::string(5000, ']') + "}";
  EXPECT_TRUE(hasDataShape(deep));
}

class WriteDB : public testenv::DataFolderTest {};

TEST_F(WriteDB, RefusesBadShapeAndTouchesNothing) {
  auto err = writeDBIn(folder.string(), "{\"settings\":null}");
  ASSERT_TRUE(err);
  EXPECT_EQ(err->text, "unexpected data shape");
  EXPECT_FALSE(fs::exists(folder / "db.json"));
  EXPECT_FALSE(fs::exists(folder / "backups"));
}

TEST_F(WriteDB, FirstWriteMakesNoBackupAndLeavesNoTemporaryFile) {
  fs::path sub = folder / "new" / "place";
  ASSERT_FALSE(writeDBIn(sub.string(), "{\"settings\":{}}"));
  EXPECT_EQ(readText(sub / "db.json"), "{\"settings\":{}}");
  EXPECT_TRUE(fs::is_directory(sub / "backups"));
  EXPECT_TRUE(fs::is_empty(sub / "backups"));
  EXPECT_FALSE(fs::exists(sub / "db.json.tmp"));
}

TEST_F(WriteDB, FirstWriteOfTheDayKeepsThePreviousFileOnce) {
  ASSERT_FALSE(writeDB("{\"settings\":1}"));
  ASSERT_FALSE(writeDB("{\"settings\":2}"));
  fs::path daily = folder / "backups" / dailyBackupName(std::time(nullptr));
  EXPECT_EQ(readText(daily), "{\"settings\":1}");
  ASSERT_FALSE(writeDB("{\"settings\":3}"));
  EXPECT_EQ(readText(daily), "{\"settings\":1}");  // later writes of the day leave it alone
  EXPECT_EQ(readText(folder / "db.json"), "{\"settings\":3}");
}

TEST_F(WriteDB, StoresTheBytesExactlyAsGiven) {
  std::string content = "{ \"settings\" : {\"name\":\"Café \\u00e9\"} ,\n \"z\":1.50 }";
  ASSERT_FALSE(writeDB(content));
  EXPECT_EQ(readText(folder / "db.json"), content);
  auto r = readDB();
  ASSERT_TRUE(r.bytes);
  EXPECT_EQ(*r.bytes, content);
}

TEST_F(WriteDB, PrunesToSixtyDroppingTheSmallestNames) {
  fs::path backups = folder / "backups";
  for (int i = 1; i <= 60; ++i) {
    char name[40];
    std::snprintf(name, sizeof name, "db-2020-01-%02d.json", i % 31 + 1);
    writeText(backups / (std::string(name) + (i > 31 ? "x" : "")), "");  // names sort as they are
  }
  // Exactly 60 "db-" names, plus files the pruning must not count.
  size_t before = 0;
  for (auto& e : fs::directory_iterator(backups)) before += e.path().filename().string().rfind("db-", 0) == 0;
  ASSERT_EQ(before, 60u);
  writeText(backups / "notes.txt", "keep me");
  writeText(folder / "db.json", "{\"settings\":0}");

  ASSERT_FALSE(writeDB("{\"settings\":1}"));
  std::vector<std::string> names;
  for (auto& e : fs::directory_iterator(backups)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(std::count_if(names.begin(), names.end(), [](auto& n) { return n.rfind("db-", 0) == 0; }), 60);
  EXPECT_NE(std::find(names.begin(), names.end(), "notes.txt"), names.end());
  EXPECT_NE(std::find(names.begin(), names.end(), dailyBackupName(std::time(nullptr))), names.end());
  EXPECT_EQ(std::find(names.begin(), names.end(), "db-2020-01-01.json"), names.end());
}

TEST_F(WriteDB, ReadingAMissingFileIsNoError) {
  auto r = readDB();
  EXPECT_FALSE(r.bytes);
  EXPECT_FALSE(r.error);
}

class Config : public testenv::DataFolderTest {};

TEST_F(Config, UnusableDataDirFallsBackToTheDefault) {
  fs::path config = root() / "appdata" / "Invoicing" / "config.json";
  for (const char* text : {"{\"dataDir\":\"\"}", "{\"dataDir\":5}", "[1]", "not json", "{}"}) {
    writeText(config, text);
    EXPECT_EQ(dataDir(), defaultDataDir()) << text;
  }
  fs::remove(config);
  EXPECT_EQ(dataDir(), defaultDataDir());
}

TEST_F(Config, WritesSortedIndentedKeepingOtherKeys) {
  writeText(root() / "appdata" / "Invoicing" / "config.json", "{\"zeta\":[1,{\"b\":2,\"a\":1}],\"dataDir\":\"x\"}");
  auto config = readConfig();
  config["dataDir"] = "/new";
  ASSERT_FALSE(writeConfig(config));
  EXPECT_EQ(readText(root() / "appdata" / "Invoicing" / "config.json"),
            "{\n \"dataDir\": \"/new\",\n \"zeta\": [\n  1,\n  {\n   \"a\": 1,\n   \"b\": 2\n  }\n ]\n}");
  EXPECT_FALSE(fs::exists(root() / "appdata" / "Invoicing" / "config.json.tmp"));
}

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

TEST(CopyFile, CopiesEmptyAndLargeFilesAndReportsAMissingSource) {
  auto dir = testenv::makeTempDir("copy");
  writeText(dir / "empty", "");
  ASSERT_FALSE(copyFile((dir / "empty").string(), (dir / "empty2").string()));
  EXPECT_TRUE(fs::exists(dir / "empty2"));
  std::string big(300000, 'x');
  writeText(dir / "big", big);
  ASSERT_FALSE(copyFile((dir / "big").string(), (dir / "big2").string()));
  EXPECT_EQ(readText(dir / "big2"), big);
  auto err = copyFile((dir / "nope").string(), (dir / "x").string());
  ASSERT_TRUE(err);
  EXPECT_TRUE(err->notFound);
  fs::remove_all(dir);
}

TEST(DataShape, ReadsTheRevisionOfTheRootMeta) {
  struct Case {
    const char* text;
    const char* rev;
  } cases[] = {
      {"{\"settings\":{},\"meta\":{\"rev\":\"abc\",\"savedBy\":\"x\"}}", "abc"},
      {"{\"meta\":{\"savedAt\":\"t\",\"nested\":{\"rev\":\"no\"},\"rev\":\"r2\"},\"settings\":{}}", "r2"},
      {"{\"settings\":{\"meta\":{\"rev\":\"inner\"}}}", ""},  // only the root's meta counts
      {"{\"settings\":{},\"meta\":{\"rev\":5}}", ""},
      {"{\"settings\":{},\"meta\":null}", ""},
      {"{\"settings\":{},\"meta\":{\"rev\":\"old\"},\"meta\":{}}", ""},
      {"{\"settings\":{}}", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(inspectData(c.text).rev, c.rev) << c.text;
  std::string longRev(100000, 'r');  // arrives in parts
  EXPECT_EQ(inspectData("{\"settings\":1,\"meta\":{\"rev\":\"" + longRev + "\"}}").rev, longRev);
}

TEST_F(WriteDB, WithABaseRevisionRefusesAFileThatMovedOn) {
  ASSERT_FALSE(writeDB("{\"settings\":{},\"meta\":{\"rev\":\"one\"}}", std::string("")));  // no file yet
  auto err = writeDB("{\"settings\":{},\"meta\":{\"rev\":\"two\"}}", std::string("stale"));
  ASSERT_TRUE(err);
  EXPECT_TRUE(err->conflict);
  EXPECT_EQ(readText(folder / "db.json"), "{\"settings\":{},\"meta\":{\"rev\":\"one\"}}");
  ASSERT_FALSE(writeDB("{\"settings\":{},\"meta\":{\"rev\":\"two\"}}", std::string("one")));
  ASSERT_FALSE(writeDB("{\"settings\":{},\"meta\":{\"rev\":\"three\"}}"));  // no base: as before
  EXPECT_EQ(*currentRev(folder.string()), "three");
}
