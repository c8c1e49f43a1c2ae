// Whole-file reads, atomic writes and copies.
#include "fileio.h"

#include "testenv.h"

namespace fs = std::filesystem;
using testenv::readText;
using testenv::writeText;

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
