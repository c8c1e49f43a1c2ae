// Backup names, label cleaning, listing and the name rule for reading.
#include "backups.h"

#include <boost/json.hpp>
#include <cerrno>
#include <cstring>

#include "testenv.h"

namespace fs = std::filesystem;
using testenv::writeText;

// The cases show that cleaning keeps only ASCII letters, digits and hyphens. Spaces, punctuation,
// underscores, dots, slashes and every byte of a non-ASCII letter are dropped, and a label left
// empty becomes "manual".
TEST(BackupNames, CleanLabel) {
  struct Case {
    const char* label;
    const char* clean;
  } cases[] = {
      {"before restore!", "beforerestore"}, {"Café-Über_2", "Caf-ber2"}, {"", "manual"}, {"***", "manual"},
      {"before-restore", "before-restore"}, {"a.b c/d\\e", "abcde"},
  };
  for (const auto& c : cases) EXPECT_EQ(cleanLabel(c.label), c.clean) << c.label;
}

// The cases show a readable name must start with lowercase "db-" and end exactly in ".json". An
// empty middle is allowed, but slashes, backslashes and ".." in the middle are refused.
TEST(BackupNames, ValidName) {
  struct Case {
    const char* name;
    bool ok;
  } cases[] = {
      {"db-2025-03-04.json", true},
      {"db-.json", true},
      {"db-2025-03-04-manual-101010.json", true},
      {"db-../../etc/passwd.json", false},
      {"db-a\\..\\b.json", false},
      {"db-2025.txt", false},
      {"backup.json", false},
      {"Db-2025.json", false},
      {"", false},
      {"db-x.json.bak", false},
  };
  for (const auto& c : cases) EXPECT_EQ(validBackupName(c.name), c.ok) << c.name;
}

// The explicit length keeps the embedded NUL and the ".json" after it in the string. If the name
// were cut at the NUL, it would reach the existing file "db-noext", so the test requires the name
// to be refused before any read.
TEST(Backups, ANameWithANulIsRefused) {
  auto dir = testenv::makeTempDir("nul");
  writeText(dir / "backups" / "db-noext", "would be read");
  auto r = readBackup(dir.string(), std::string("db-noext\0.json", 15));
  ASSERT_TRUE(r.error);
  EXPECT_EQ(r.error->text, "bad backup name");
  fs::remove_all(dir);
}

// The disk is filled until about 100000 bytes are left, less than the 400000-byte data file, so
// the snapshot must fail. Its error must carry the system's out-of-space text, and the backups
// folder must hold neither a partial copy nor anything else.
TEST(FullDisk, ASnapshotThatDoesNotFitLeavesNothingAndSaysWhy) {
  testenv::SmallDisk disk("1m");
  if (!disk) GTEST_SKIP() << disk.why;
  fs::path data = disk.path / "data";
  writeText(data / "db.json", std::string(400000, 'x'));
  fs::create_directories(data / "backups");
  disk.fillLeaving(100000);
  auto s = snapshot(data.string(), "before-restore");
  ASSERT_TRUE(s.error);
  EXPECT_NE(s.error->text.find(std::strerror(ENOSPC)), std::string::npos) << s.error->text;
  EXPECT_TRUE(fs::is_empty(data / "backups"));
  EXPECT_EQ(listBackups(data.string()).size(), 0u);
}

// Each time zone change is followed by tzset so local-time conversion sees it. The labelled name
// and the RFC 3339 text both use local time: UTC is written "Z", any other zone as a signed
// hours:minutes offset.
TEST(BackupNames, DatesAndTimesAreLocal) {
  setenv("TZ", "Europe/Berlin", 1);
  tzset();
  std::time_t t = 1741094701;  // 2025-03-04 13:25:01 UTC, 14:25:01 in Berlin
  EXPECT_EQ(dailyBackupName(t), "db-2025-03-04.json");
  // The time part is the local 14:25:01, not the UTC 13:25:01.
  EXPECT_EQ(labelledBackupName(t, "before-restore"), "db-2025-03-04-before-restore-142501.json");
  EXPECT_EQ(rfc3339Local(t), "2025-03-04T14:25:01+01:00");
  setenv("TZ", "UTC", 1);
  tzset();
  EXPECT_EQ(rfc3339Local(t), "2025-03-04T13:25:01Z");
  setenv("TZ", "America/St_Johns", 1);  // a half-hour offset
  tzset();
  EXPECT_EQ(rfc3339Local(t), "2025-03-04T09:55:01-03:30");
  // Clearing TZ and calling tzset again puts later tests in this process back on the default zone.
  unsetenv("TZ");
  tzset();
}

// Only db-*.json files are listed, sorted by name, even though the 03-05 file was written first.
// Size is the byte count of the file, so "12345" gives 5.
TEST(Backups, ListKeepsOnlyBackupsInNameOrder) {
  auto dir = testenv::makeTempDir("list");
  EXPECT_EQ(listBackups(dir.string()).size(), 0u);  // no backups folder at all
  writeText(dir / "backups" / "notes.txt", "x");
  writeText(dir / "backups" / "db-2025.bak", "x");
  EXPECT_EQ(listBackups(dir.string()).size(), 0u);
  writeText(dir / "backups" / "db-2025-03-05.json", "12345");
  writeText(dir / "backups" / "db-2025-03-04.json", "1");
  auto list = listBackups(dir.string());
  ASSERT_EQ(list.size(), 2u);
  // The serialized object is checked only as a prefix, since the modified value depends on the
  // file's time.
  auto first = list[0].as_object();
  // Members in the order name, size, modified.
  EXPECT_EQ(
      boost::json::serialize(first).rfind("{\"name\":\"db-2025-03-04.json\",\"size\":1,\"modified\":\"", 0),
      0u);
  EXPECT_EQ(list[1].at("name").as_string(), "db-2025-03-05.json");
  EXPECT_EQ(list[1].at("size").as_uint64(), 5u);
  fs::remove_all(dir);
}

// When there is no data file to copy, the snapshot is neither a result nor an error, and no
// backups folder is made.
TEST(Backups, SnapshotOfAFolderWithoutDataCreatesNothing) {
  auto dir = testenv::makeTempDir("snap");
  auto s = snapshot(dir.string(), "x");
  EXPECT_FALSE(s.value);
  EXPECT_FALSE(s.error);
  EXPECT_FALSE(fs::exists(dir / "backups"));
  fs::remove_all(dir);
}

// Two imports in a row take two snapshots within a second: the first must not be replaced.
TEST(Backups, SameLabelInTheSameSecondKeepsBothCopies) {
  // All three snapshots share one label and may fall in the same second, yet each name must differ
  // and each file must keep its own content.
  auto dir = testenv::makeTempDir("snap2");
  std::vector<std::string> names;
  for (const char* text : {"one", "two", "three"}) {
    writeText(dir / "db.json", text);
    auto s = snapshot(dir.string(), "before-import");
    ASSERT_TRUE(s.value && !s.error);
    names.push_back(*s.value);
  }
  EXPECT_NE(names[0], names[1]);
  EXPECT_NE(names[1], names[2]);
  EXPECT_EQ(testenv::readText(dir / "backups" / names[0]), "one");
  EXPECT_EQ(testenv::readText(dir / "backups" / names[1]), "two");
  EXPECT_EQ(testenv::readText(dir / "backups" / names[2]), "three");
  // The name still carries the label between hyphens and passes the reading rule, so a
  // disambiguated copy can be read back.
  EXPECT_NE(names[0].find("-before-import-"), std::string::npos);
  EXPECT_TRUE(validBackupName(names[1]));
  fs::remove_all(dir);
}
