// Cloud-drive discovery, the offered data folders, and moving the data folder.
#include "folders.h"

#include <boost/json.hpp>

#include "datafile.h"
#include "testenv.h"

namespace fs = std::filesystem;
using testenv::readText;
using testenv::writeText;

class Folders : public testenv::DataFolderTest {
 protected:
  void TearDown() override {
    for (const char* v : {"OneDrive", "OneDriveConsumer", "OneDriveCommercial"}) unsetenv(v);
    fs::remove_all(root() / "home");
    fs::create_directories(root() / "home");
    fs::remove_all(root() / "appdata" / "Dropbox");
    DataFolderTest::TearDown();
  }
  fs::path home() { return root() / "home"; }
};

TEST_F(Folders, NoCloudDriveGivesNull) {
  EXPECT_TRUE(cloudFolders().empty());
  auto info = syncInfo();
  EXPECT_TRUE(info.at("cloudFolders").is_null());
  EXPECT_TRUE(info.at("canPick").as_bool());
  EXPECT_EQ(info.at("folder").as_string(), folder.string());
  // The serialised object must start with canPick, then cloudFolders, then device, and the prefix
  // check depends on that order.
  EXPECT_EQ(boost::json::serialize(info).rfind("{\"canPick\":true,\"cloudFolders\":null,\"device\":", 0), 0u);
}

TEST_F(Folders, ProbesInOrderAndListsEachFolderOnce) {
  fs::create_directories(home() / "iCloudDrive");
  fs::create_directories(home() / "OneDrive");
  fs::create_directories(home() / "Work");
  fs::create_directories(home() / "Box" / "Personal");
  // A plain file bearing a drive's folder name is not listed as a drive.
  writeText(home() / "My Drive", "a file is not a drive");
  setenv("OneDriveConsumer", (home() / "OneDrive").c_str(), 1);
  setenv("OneDrive", (home() / "OneDrive" / ".").c_str(), 1);  // the same folder, written otherwise
  setenv("OneDriveCommercial", (home() / "Work").c_str(), 1);
  // Only the Personal entry has a PATH, so the empty business entry adds nothing.
  writeText(root() / "appdata" / "Dropbox" / "info.json",
            "{\"Personal\":{\"PATH\":\"" + (home() / "Box" / "Personal").string() + "\"},\"business\":{}}");
  auto found = cloudFolders();
  std::vector<std::string> labels;
  for (auto& f : found) labels.push_back(f.name);
  // The listing follows the fixed probing order, and home/OneDrive appears once even though two
  // variables name it.
  EXPECT_EQ(labels, (std::vector<std::string>{"iCloud Drive", "OneDrive", "OneDrive (work or school)", "Dropbox"}));
  // The fourth entry's root is the PATH read from info.json.
  EXPECT_EQ(found[3].root, (home() / "Box" / "Personal").string());
}

TEST_F(Folders, OffersTheCurrentFolderOnlyWhenInsideTheDrive) {
  std::string drive = (home() / "OneDrive").string();
  std::vector<CloudFolder> found = {{"OneDrive", drive}};
  // A current folder inside the drive is offered as it is, with the drive as its root.
  auto inside = cloudTargets(found, drive + "/Business/Books");
  EXPECT_EQ(inside.at(0).at("path").as_string(), drive + "/Business/Books");
  EXPECT_EQ(inside.at(0).at("root").as_string(), drive);
  // From outside the drive, the offer is an Invoicing folder at the drive root.
  EXPECT_EQ(cloudTargets(found, "/elsewhere/Invoicing").at(0).at("path").as_string(), joinPath(drive, "Invoicing"));
  // The drive root itself does not count as inside.
  EXPECT_EQ(cloudTargets(found, drive).at(0).at("path").as_string(), joinPath(drive, "Invoicing"));
  // A sibling whose name only begins with the drive path is outside, because the match is made by
  // path component and not by string prefix.
  EXPECT_EQ(cloudTargets(found, drive + "Other/x").at(0).at("path").as_string(), joinPath(drive, "Invoicing"));
  // Each target serialises with name first and path second.
  EXPECT_EQ(boost::json::serialize(cloudTargets(found, "/x")).rfind("[{\"name\":\"OneDrive\",\"path\":", 0), 0u);
}

TEST_F(Folders, SamePathThroughLinksAndCase) {
  fs::create_directories(home() / "Real");
  fs::create_directory_symlink(home() / "Real", home() / "Link");
  // A symlink and its target compare as the same path.
  EXPECT_TRUE(samePath((home() / "Link").string(), (home() / "Real").string()));
  // Missing paths still compare equal once .. is resolved, the trailing slash is dropped and
  // letter case is ignored.
  EXPECT_TRUE(samePath((home() / "Gone" / ".." / "Missing").string(), (home() / "missing/").string()));
  EXPECT_FALSE(samePath((home() / "Real").string(), (home() / "Other").string()));
}

TEST_F(Folders, MoveCopiesDataAndBackupsAndKeepsWhatWasThere) {
  writeText(folder / "db.json", "{\"settings\":\"current\"}");
  writeText(folder / "backups" / "db-2025-01-01.json", "old backup");
  writeText(folder / "backups" / "db-2025-01-02.json", "ours");
  fs::path target = home() / "Cloud" / "Invoicing";
  // The target already holds its own db.json, and it has a backup with the same name as one being
  // moved.
  writeText(target / "db.json", "{\"settings\":\"theirs\"}");
  writeText(target / "backups" / "db-2025-01-02.json", "theirs, kept");

  ASSERT_TRUE(setFolder(target.string(), "move").ok());
  EXPECT_EQ(readText(target / "db.json"), "{\"settings\":\"current\"}");
  EXPECT_EQ(readText(target / "backups" / "db-2025-01-01.json"), "old backup");
  // A backup already in the target is not overwritten by the moved one.
  EXPECT_EQ(readText(target / "backups" / "db-2025-01-02.json"), "theirs, kept");
  bool replacedKept = false;
  for (auto& e : fs::directory_iterator(target / "backups"))
    if (e.path().filename().string().find("-replaced-") != std::string::npos)
      replacedKept = readText(e.path()) == "{\"settings\":\"theirs\"}";
  EXPECT_TRUE(replacedKept);
  EXPECT_EQ(dataDir(), target.string());
  EXPECT_FALSE(fs::exists(target / "db.json.tmp"));
  EXPECT_EQ(readText(folder / "db.json"), "{\"settings\":\"current\"}");  // the old folder is left as it was
}

TEST_F(Folders, UseSwitchesWithoutCopying) {
  writeText(folder / "db.json", "{\"settings\":1}");
  fs::path target = home() / "Else";
  // An empty mode creates the target and switches to it without copying db.json.
  ASSERT_TRUE(setFolder(target.string(), "").ok());
  EXPECT_TRUE(fs::is_directory(target));
  EXPECT_FALSE(fs::exists(target / "db.json"));
  EXPECT_EQ(dataDir(), target.string());
}
