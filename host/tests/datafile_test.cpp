// The data file: daily backup, pruning, revision check and safe replacement.
#include "datafile.h"

#include <cerrno>
#include <cstring>
#include <ctime>

#include "backups.h"
#include "testenv.h"

namespace fs = std::filesystem;
using testenv::readText;
using testenv::writeText;

// Tests the save path for the data file. writeDB and writeDBIn check the content's shape, copy the
// previous db.json into a daily backup on the first save of the day, prune old backups and replace
// db.json through db.json.tmp. Each WriteDB test runs in the fixture's data folder, so writeDB and
// readDB work on folder / "db.json". The full-disk and held-file tests skip, with the reason
// given, when their setup cannot be made. With a base revision, a save fails with conflict set
// when the file's meta.rev differs from that base.
class WriteDB : public testenv::DataFolderTest {};

TEST_F(WriteDB, RefusesBadShapeAndTouchesNothing) {
  // A null settings value is a bad shape, and it is refused before db.json or the backups folder
  // is created.
  auto err = writeDBIn(folder.string(), "{\"settings\":null}");
  ASSERT_TRUE(err);
  EXPECT_EQ(err->text, "unexpected data shape");
  EXPECT_FALSE(fs::exists(folder / "db.json"));
  EXPECT_FALSE(fs::exists(folder / "backups"));
}

TEST_F(WriteDB, FirstWriteMakesNoBackupAndLeavesNoTemporaryFile) {
  // The folder is two levels deep and does not exist yet, so writeDBIn has to create it and an
  // empty backups folder.
  fs::path sub = folder / "new" / "place";
  ASSERT_TRUE(writeDBIn(sub.string(), "{\"settings\":{}}").ok());
  EXPECT_EQ(readText(sub / "db.json"), "{\"settings\":{}}");
  EXPECT_TRUE(fs::is_directory(sub / "backups"));
  // There was no earlier db.json, so there is nothing to back up.
  EXPECT_TRUE(fs::is_empty(sub / "backups"));
  EXPECT_FALSE(fs::exists(sub / "db.json.tmp"));
}

TEST_F(WriteDB, FirstWriteOfTheDayKeepsThePreviousFileOnce) {
  ASSERT_TRUE(writeDB("{\"settings\":1}").ok());
  ASSERT_TRUE(writeDB("{\"settings\":2}").ok());
  // The first save had no earlier file. The second save is the first overwrite of the day, so the
  // daily backup holds settings 1.
  fs::path daily = folder / "backups" / dailyBackupName(std::time(nullptr));
  EXPECT_EQ(readText(daily), "{\"settings\":1}");
  ASSERT_TRUE(writeDB("{\"settings\":3}").ok());
  EXPECT_EQ(readText(daily), "{\"settings\":1}");  // later writes of the day leave it alone
  EXPECT_EQ(readText(folder / "db.json"), "{\"settings\":3}");
}

TEST_F(WriteDB, StoresTheBytesExactlyAsGiven) {
  // The spacing, the escape sequence and 1.50 must all come back byte for byte, so the save may
  // not reformat the JSON.
  std::string content = "{ \"settings\" : {\"name\":\"Café \\u00e9\"} ,\n \"z\":1.50 }";
  ASSERT_TRUE(writeDB(content).ok());
  EXPECT_EQ(readText(folder / "db.json"), content);
  auto r = readDB();
  ASSERT_TRUE(r.value);
  EXPECT_EQ(*r.value, content);
}

TEST_F(WriteDB, PrunesToSixtyDroppingTheSmallestNames) {
  fs::path backups = folder / "backups";
  for (int i = 1; i <= 60; ++i) {
    char name[40];
    // For i = 1..30 this gives days 2..31, and i = 31 gives day 1. For i = 32..60 it gives days
    // 2..30 again, with an x suffix that keeps all 60 names distinct. db-2020-01-01.json is the
    // smallest name.
    std::snprintf(name, sizeof name, "db-2020-01-%02d.json", i % 31 + 1);
    writeText(backups / (std::string(name) + (i > 31 ? "x" : "")), "");  // names sort as they are
  }
  // Exactly 60 "db-" names, plus files the pruning must not count.
  size_t before = 0;
  // rfind at position 0 works as a test that the name begins with "db-".
  for (auto& e : fs::directory_iterator(backups)) before += e.path().filename().string().rfind("db-", 0) == 0;
  ASSERT_EQ(before, 60u);
  // notes.txt lacks the db- prefix, so pruning must not count it or remove it.
  writeText(backups / "notes.txt", "keep me");
  // An existing db.json means this save creates today's backup, making 61 db- files.
  writeText(folder / "db.json", "{\"settings\":0}");

  ASSERT_TRUE(writeDB("{\"settings\":1}").ok());
  std::vector<std::string> names;
  for (auto& e : fs::directory_iterator(backups)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  // Sixty remain after the save. Today's backup was added and db-2020-01-01.json, the smallest
  // name, was dropped.
  EXPECT_EQ(std::count_if(names.begin(), names.end(), [](auto& n) { return n.rfind("db-", 0) == 0; }), 60);
  EXPECT_NE(std::find(names.begin(), names.end(), "notes.txt"), names.end());
  EXPECT_NE(std::find(names.begin(), names.end(), dailyBackupName(std::time(nullptr))), names.end());
  EXPECT_EQ(std::find(names.begin(), names.end(), "db-2020-01-01.json"), names.end());
}

TEST_F(WriteDB, ReadingAMissingFileIsNoError) {
  // When there is no db.json, readDB returns neither a value nor an error.
  auto r = readDB();
  EXPECT_FALSE(r.value);
  EXPECT_FALSE(r.error);
}

TEST_F(WriteDB, WithABaseRevisionRefusesAFileThatMovedOn) {
  ASSERT_TRUE(writeDB("{\"settings\":{},\"meta\":{\"rev\":\"one\"}}", std::string("")).ok());  // no file yet
  // The base stale differs from the stored revision one, so the save is refused with conflict set
  // and db.json is unchanged.
  auto err = writeDB("{\"settings\":{},\"meta\":{\"rev\":\"two\"}}", std::string("stale"));
  ASSERT_TRUE(err);
  EXPECT_TRUE(err->conflict);
  EXPECT_EQ(readText(folder / "db.json"), "{\"settings\":{},\"meta\":{\"rev\":\"one\"}}");
  // A base that matches the stored revision lets the save through.
  ASSERT_TRUE(writeDB("{\"settings\":{},\"meta\":{\"rev\":\"two\"}}", std::string("one")).ok());
  ASSERT_TRUE(writeDB("{\"settings\":{},\"meta\":{\"rev\":\"three\"}}").ok());  // no base: as before
  // currentRev reads meta.rev from db.json in the given folder.
  EXPECT_EQ(*currentRev(folder.string()), "three");
}

TEST(FullDisk, AFailedDailyCopyLeavesNothingAndTheNextWriteMakesIt) {
  // SmallDisk provides a 1 MB filesystem. When it cannot be made, the test skips and reports why.
  testenv::SmallDisk disk("1m");
  if (!disk) GTEST_SKIP() << disk.why;
  fs::path data = disk.path / "data";
  writeText(data / "db.json", "{\"settings\":1,\"pad\":\"" + std::string(400000, 'p') + "\"}");
  fs::create_directories(data / "backups");
  // fillLeaving uses up the disk until only the given number of bytes stay free.
  disk.fillLeaving(100000);
  // The copy of 400 kB cannot fit; the small new file can, and the save goes on.
  ASSERT_TRUE(writeDBIn(data.string(), "{\"settings\":2}").ok());
  EXPECT_EQ(readText(data / "db.json"), "{\"settings\":2}");
  EXPECT_TRUE(fs::is_empty(data / "backups")) << "a partial backup or its temporary file was left";
  // Once space is freed, today's backup still does not exist, so the next save makes it from the
  // current file, settings 2.
  disk.empty();
  ASSERT_TRUE(writeDBIn(data.string(), "{\"settings\":3}").ok());
  EXPECT_EQ(readText(data / "backups" / dailyBackupName(std::time(nullptr))), "{\"settings\":2}");
}

TEST(FullDisk, AFailedWriteLeavesTheFileAndNoTemporaryFile) {
  testenv::SmallDisk disk("1m");
  if (!disk) GTEST_SKIP() << disk.why;
  fs::path data = disk.path / "data";
  writeText(data / "db.json", "{\"settings\":1}");
  // Today's backup already exists, so the save goes straight to writing the new file.
  writeText(data / "backups" / dailyBackupName(std::time(nullptr)), "{\"settings\":0}");
  disk.fillLeaving(100000);
  // About 400 kB of content cannot fit in the 100 kB left.
  auto err = writeDBIn(data.string(), "{\"settings\":2,\"pad\":\"" + std::string(400000, 'p') + "\"}");
  ASSERT_TRUE(err);
  // The error text includes the system message for ENOSPC.
  EXPECT_NE(err->text.find(std::strerror(ENOSPC)), std::string::npos) << err->text;
  EXPECT_EQ(readText(data / "db.json"), "{\"settings\":1}");
  EXPECT_FALSE(fs::exists(data / "db.json.tmp"));
}

TEST_F(WriteDB, ADataFileThatCannotBeReplacedIsStillSaved) {
  writeText(folder / "db.json", "{\"settings\":1}");
  // HeldFile keeps db.json held so that replacing it by rename fails. The test skips where this
  // cannot be arranged.
  testenv::HeldFile held(folder / "db.json");
  if (!held) GTEST_SKIP() << held.why;
  // Every rename fails; the save falls back to writing the file in place.
  ASSERT_TRUE(writeDB("{\"settings\":2}").ok());
  EXPECT_EQ(readText(folder / "db.json"), "{\"settings\":2}");
  EXPECT_FALSE(fs::exists(folder / "db.json.tmp"));
  // The daily backup is still taken from the held file before the new content is written in place.
  EXPECT_EQ(readText(folder / "backups" / dailyBackupName(std::time(nullptr))), "{\"settings\":1}");
}

TEST_F(WriteDB, ARevisionRememberedFromTheLastWriteNeverHidesAnotherWriter) {
  // This process's last write leaves revision one. The next line replaces the file behind its
  // back.
  ASSERT_TRUE(writeDB("{\"settings\":{},\"meta\":{\"rev\":\"one\"}}").ok());
  // Another computer's file arrives through the cloud drive: same size, another revision.
  writeText(folder / "db.json", "{\"settings\":{},\"meta\":{\"rev\":\"two\"}}");
  // The base one matches what this process last wrote, but the file on disk holds two. The check
  // goes by the file, so conflict is set.
  auto err = writeDB("{\"settings\":{},\"meta\":{\"rev\":\"three\"}}", std::string("one"));
  ASSERT_TRUE(err);
  EXPECT_TRUE(err->conflict);
  // Giving the revision that is actually on disk lets the save proceed.
  EXPECT_TRUE(writeDB("{\"settings\":{},\"meta\":{\"rev\":\"three\"}}", std::string("two")).ok());
}

TEST_F(WriteDB, StaleTemporaryFilesAreRemoved) {
  writeText(folder / "db.json.tmp", "half");
  writeText(folder / "backups" / "db-2025-01-01.json.tmp", "half");
  writeText(folder / "backups" / "db-2025-01-01.json", "whole");
  writeText(root() / "appdata" / "Invoicing" / "config.json.tmp", "half");
  // Leftover .tmp files are removed in the data folder, its backups folder and the app's config
  // folder under appdata. The finished backup next to them is kept.
  removeStaleTemps();
  EXPECT_FALSE(fs::exists(folder / "db.json.tmp"));
  EXPECT_FALSE(fs::exists(folder / "backups" / "db-2025-01-01.json.tmp"));
  EXPECT_FALSE(fs::exists(root() / "appdata" / "Invoicing" / "config.json.tmp"));
  EXPECT_EQ(readText(folder / "backups" / "db-2025-01-01.json"), "whole");
}
