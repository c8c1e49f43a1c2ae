// Whole-file reads, atomic writes and copies.
#include "fileio.h"

#include <cerrno>
#include <cstring>

#include "testenv.h"

namespace fs = std::filesystem;
using testenv::readText;
using testenv::writeText;

// Tests copyFile and writeFileAtomically, each in a fresh temporary folder. copyFile must copy an
// empty source and a 300000-byte source, and it must report a missing source with notFound set.
// When HeldFile keeps the target from being replaced, writeFileAtomically must return an error
// that carries the EBUSY system message, leave the old content in place and remove its .tmp file.
// The test skips when no file can be held.
TEST(CopyFile, CopiesEmptyAndLargeFilesAndReportsAMissingSource) {
  auto dir = testenv::makeTempDir("copy");
  writeText(dir / "empty", "");
  ASSERT_TRUE(copyFile((dir / "empty").string(), (dir / "empty2").string()).ok());
  EXPECT_TRUE(fs::exists(dir / "empty2"));
  std::string big(300000, 'x');
  writeText(dir / "big", big);
  ASSERT_TRUE(copyFile((dir / "big").string(), (dir / "big2").string()).ok());
  EXPECT_EQ(readText(dir / "big2"), big);
  auto err = copyFile((dir / "nope").string(), (dir / "x").string());
  ASSERT_TRUE(err);
  EXPECT_TRUE(err->notFound);
  fs::remove_all(dir);
}

TEST(AtomicWrite, ATargetThatCannotBeReplacedIsLeftWholeAndNoTemporaryFileStays) {
  auto dir = testenv::makeTempDir("held");
  writeText(dir / "config.json", "old");
  {
    testenv::HeldFile held(dir / "config.json");
    if (!held) GTEST_SKIP() << held.why;
    auto err = writeFileAtomically((dir / "config.json").string(), "new");
    ASSERT_FALSE(err.ok());
    EXPECT_NE(err->text.find(std::strerror(EBUSY)), std::string::npos) << err->text;
    EXPECT_EQ(readText(dir / "config.json"), "old");
    EXPECT_FALSE(fs::exists(dir / "config.json.tmp"));
  }
  fs::remove_all(dir);
}
