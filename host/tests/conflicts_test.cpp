// Conflicted copies beside a data file: which names count, which files count, reading one, and
// putting one away among the backups through the call route.
#include "conflicts.h"

#include <boost/json.hpp>
#include <cerrno>
#include <cstring>

#include "platform.h"
#include "routes.h"
#include "testenv.h"

namespace fs = std::filesystem;
namespace json = boost::json;
using testenv::readText;
using testenv::writeText;

namespace {

const std::string ours = R"({"version":2,"settings":{},"businesses":[],"meta":{"rev":"a"}})";

std::vector<std::string> names(const json::array& list) {
  std::vector<std::string> out;
  for (const auto& e : list) out.push_back(std::string(e.as_object().at("name").as_string()));
  return out;
}

// The files in `dir` whose names end in ".moving".
std::vector<std::string> movingFiles(const fs::path& dir) {
  std::vector<std::string> out;
  for (const auto& e : fs::directory_iterator(dir)) {
    std::string n = e.path().filename().string();
    if (n.size() > 7 && n.compare(n.size() - 7, 7, ".moving") == 0) out.push_back(n);
  }
  return out;
}

Result<std::optional<json::value>> call(const std::string& name, json::object args) {
  return apiCall(name, args);
}

}  // namespace

TEST(ConflictNames, CloudClientNamesMatchAndLookAlikesDoNot) {
  struct Case {
    std::string name;
    bool match;
  } cases[] = {
      {"db (PC-NAME's conflicted copy 2026-12-16).json", true},
      {"db (PC-NAME's conflicted copy 2026-12-16 (1)).json", true},
      {"db-PC-NAME.json", true},
      {"db (1).json", true},
      {"db 2.json", true},
      {"db (PC-NAME).json", true},
      {"db.json", false},
      {"db.json.tmp", false},
      {"db-2024-05-01.json", false},
      {"db-2024-05-01-before-restore-101010.json", false},
      {"db (1).json.tmp", false},
      {"db ().json", false},
      {"db x.json", false},
      {"db-.json", false},
      {"dbx.json", false},
      {"Db (1).json", false},
      {"db (1).txt", false},
      {"notes.json", false},
      {"db (..\\..\\x).json", false},
      {"db (../x).json", false},
      {"db.sync-conflict-20261216-101010-ABCDEF7.json", true},
      {"db.sync-conflict-20261216-101010.json", false},
      {"db.sync-conflict-2026121-101010-ABCDEF7.json", false},
      {"db.sync-conflict-20261216-101010-abcdef7.json", false},
      {"db.sync-conflict-20261216-101010-ABCDEF7.json.tmp", false},
      {"db_conflict-20261216-101010.json", true},
      {"db_conflict-20261216.json", false},
      {"db_conflict-20261216-101010x.json", false},
      {"db_old.json", false},
      // A control character is never part of a cloud client's name; a NUL would cut it short.
      {std::string("db (1).json\0", 12) + "x", false},
      {std::string("db (1\0).json", 12), false},
      {"db (PC\n).json", false},
      {"db-PC\x7F.json", false},
      {"db\t2.json", false},
  };
  for (const auto& c : cases) EXPECT_EQ(conflictedCopyName(c.name), c.match) << c.name;
}

class Conflicts : public testenv::DataFolderTest {};

TEST_F(Conflicts, ListsEveryCopyWithItsSizeAndWhetherItCanBeRead) {
  const std::string theirs =
      R"({"version":2,"settings":{},"businesses":[],"meta":{"rev":"b","savedBy":"PC-NAME"}})";
  writeText(folder / "db.json", ours);
  for (const char* n : {"db (PC-NAME's conflicted copy 2026-12-16).json", "db-PC-NAME.json", "db (1).json",
                        "db 2.json", "db (PC-NAME).json"})
    writeText(folder / n, theirs);
  // Look-alikes: the temporary file, a backup beside the data file, another program's file.
  writeText(folder / "db.json.tmp", theirs);
  writeText(folder / "db-2024-05-01.json", theirs);
  writeText(folder / "db (3).json", R"({"users":[1,2]})");
  writeText(folder / "db (4).json", "{\"settings\":");  // cut off mid-sync
  fs::create_directories(folder / "db (5).json");       // a folder, not a file

  json::array list = listConflicts(folder.string());
  EXPECT_EQ(names(list), (std::vector<std::string>{"db (1).json", "db (3).json", "db (4).json",
                                                   "db (PC-NAME's conflicted copy 2026-12-16).json",
                                                   "db (PC-NAME).json", "db 2.json", "db-PC-NAME.json"}));
  const auto& first = list[0].as_object();
  EXPECT_EQ(first.at("size").as_uint64(), theirs.size());
  EXPECT_TRUE(first.at("modified").is_string());
  for (const auto& e : list) {
    const auto& o = e.as_object();
    bool broken = o.at("name") == "db (3).json" || o.at("name") == "db (4).json";
    EXPECT_EQ(o.at("readable").as_bool(), !broken) << o.at("name");
  }
  EXPECT_TRUE(listConflicts((folder / "nowhere").string()).empty());
}

TEST_F(Conflicts, ReadGoesOnlyToConflictedCopies) {
  writeText(folder / "db (1).json", ours);
  writeText(folder / "secret.json", ours);
  EXPECT_EQ(readConflict(folder.string(), "db (1).json").value, ours);
  for (const char* bad : {"secret.json", "../db (1).json", "db.json", "db (1).json/../secret.json"}) {
    auto r = readConflict(folder.string(), bad);
    ASSERT_TRUE(r.error) << bad;
    EXPECT_EQ(r.error->text, "not a conflicted copy") << bad;
  }
  EXPECT_TRUE(readConflict(folder.string(), "db (2).json").error);
}

TEST_F(Conflicts, MoveTakesTheCopyIntoBackupsWithoutReplacingAnother) {
  const std::string theirs = R"({"settings":{},"businesses":[],"meta":{"rev":"b"}})";
  writeText(folder / "db.json", ours);
  writeText(folder / "db (1).json", theirs);
  writeText(folder / "db 2.json", theirs + " ");

  // Through the call route, as the page asks: the working folder and a label.
  json::object args{
      {"folder", folder.string()}, {"name", "db (1).json"}, {"label", "merged conflicted copy"}};
  auto first = call("moveConflict", args);
  ASSERT_FALSE(first.error) << first.error->text;
  std::string name1(first.value->as_string());
  EXPECT_TRUE(name1.find("-mergedconflictedcopy-") != std::string::npos) << name1;
  EXPECT_FALSE(fs::exists(folder / "db (1).json"));
  EXPECT_EQ(readText(folder / "backups" / name1), theirs);

  args["name"] = "db 2.json";
  auto second = call("moveConflict", args);
  ASSERT_FALSE(second.error);
  std::string name2(second.value->as_string());
  EXPECT_EQ(readText(folder / "backups" / name1), theirs);
  EXPECT_EQ(readText(folder / "backups" / name2), theirs + " ");
  // Put away, it is a backup like any other: listed and readable.
  EXPECT_EQ(listConflicts(folder.string()).size(), 0u);
  EXPECT_EQ(names(call("listBackups", {{"folder", folder.string()}}).value->as_array()).size(), 2u);
  EXPECT_EQ(readText(folder / "db.json"), ours);
}

TEST_F(Conflicts, MoveRefusesOtherFilesAndLeavesThemAlone) {
  writeText(folder / "db.json", ours);
  writeText(folder / "db (3).json", R"({"users":[]})");
  struct Case {
    const char* name;
    const char* error;
  } cases[] = {
      {"db.json", "not a conflicted copy"},
      {"../db (1).json", "not a conflicted copy"},
      {"db (3).json", "unexpected data shape"},
      {"db (1).json", "the conflicted copy changed since it was read"},
  };
  // A copy a cloud client replaced since the page read it holds work not merged yet.
  writeText(folder / "db (1).json", R"({"settings":{},"meta":{"rev":"newer"}})");
  for (const auto& c : cases) {
    json::object args{{"folder", folder.string()}, {"name", c.name}, {"label", "x"}};
    if (std::string(c.name) == "db (1).json") args["rev"] = "merged";
    auto out = call("moveConflict", args);
    ASSERT_TRUE(out.error) << c.name;
    EXPECT_EQ(out.error->text, c.error) << c.name;
  }
  EXPECT_EQ(readText(folder / "db.json"), ours);
  EXPECT_TRUE(fs::exists(folder / "db (3).json"));
  EXPECT_TRUE(fs::exists(folder / "db (1).json"));
  EXPECT_FALSE(fs::exists(folder / "backups"));
}

TEST(FullDisk, AConflictedCopyThatDoesNotFitAmongTheBackupsStaysWhereItIs) {
  testenv::SmallDisk disk("1m");
  if (!disk) GTEST_SKIP() << disk.why;
  fs::path data = disk.path / "data";
  const std::string theirs =
      R"({"settings":{},"pad":")" + std::string(400000, 'p') + R"(","meta":{"rev":"b"}})";
  writeText(data / "db (1).json", theirs);
  fs::create_directories(data / "backups");
  disk.fillLeaving(100000);
  auto moved = moveConflict(data.string(), "db (1).json", "merged");
  ASSERT_FALSE(moved.ok());
  EXPECT_NE(moved.error->text.find(std::strerror(ENOSPC)), std::string::npos) << moved.error->text;
  EXPECT_FALSE(moved.value);
  EXPECT_EQ(readText(data / "db (1).json"), theirs);
  EXPECT_TRUE(fs::is_empty(data / "backups")) << "a partial backup or its temporary file was left";
}

TEST(ConflictNames, AComputerNameAloneCountsOnlyForThatComputersFile) {
  struct Case {
    const char* name;
    const char* savedBy;
    bool copy;
  } cases[] = {
      {"db-PC-NAME.json", "PC-NAME", true},
      {"db (PC-NAME).json", "PC-NAME", true},
      {"db-PC-NAME.json", "OTHER", false},
      {"db-PC-NAME.json", "pc-name", false},  // compared as the names appear
      {"db-PC-NAME.json", "", false},
      {"db-old.json", "PC-NAME", false},
      {"db (copy).json", "PC-NAME", false},
      {"db (copy).json", "copy", true},
      // Names that count by themselves, whoever saved the file.
      {"db (1).json", "", true},
      {"db 2.json", "", true},
      {"db (PC-NAME's conflicted copy 2026-12-16).json", "", true},
      {"db.sync-conflict-20261216-101010-ABCDEF7.json", "", true},
      {"db_conflict-20261216-101010.json", "", true},
      {"db-2024-05-01.json", "2024-05-01", false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(conflictedCopy(c.name, c.savedBy), c.copy) << c.name << " / " << c.savedBy;
}

TEST_F(Conflicts, HandNamedFilesAreLeftOutAndCutOffCopiesOfAComputerStayIn) {
  const std::string byPc = R"({"settings":{},"meta":{"savedBy":"PC","rev":"b"}})";
  writeText(folder / "db-old.json", byPc);
  writeText(folder / "db (copy).json", byPc);
  writeText(folder / "db-PC.json", byPc);
  writeText(folder / "db (PC).json", R"({"meta":{"savedBy":"PC","rev":"b"},"settings":{"na)");  // cut off
  writeText(folder / "db.sync-conflict-20261216-101010-ABCDEF7.json", "");
  writeText(folder / "db_conflict-20261216-101010.json", "{\"settings\":{},\"b\":\"\xC3\"}");
  json::array list = listConflicts(folder.string());
  ASSERT_EQ(names(list), (std::vector<std::string>{"db (PC).json", "db-PC.json",
                                                   "db.sync-conflict-20261216-101010-ABCDEF7.json",
                                                   "db_conflict-20261216-101010.json"}));
  std::vector<bool> readable;
  for (const auto& e : list) readable.push_back(e.as_object().at("readable").as_bool());
  EXPECT_EQ(readable, (std::vector<bool>{false, true, false, false}));
  EXPECT_EQ(list[2].as_object().at("size").as_uint64(), 0u);
  // Not a copy, so never put away; an unreadable copy is refused and stays where it is.
  struct Case {
    const char* name;
    const char* error;
  } cases[] = {
      {"db-old.json", "not a conflicted copy"},
      {"db (PC).json", "unexpected data shape"},
      {"db.sync-conflict-20261216-101010-ABCDEF7.json", "unexpected data shape"},
      {"db_conflict-20261216-101010.json", "the data is not valid UTF-8 text"},
  };
  for (const auto& c : cases) {
    std::string before = readText(folder / c.name);
    auto out = call("moveConflict", {{"folder", folder.string()}, {"name", c.name}, {"label", "merged"}});
    ASSERT_TRUE(out.error) << c.name;
    EXPECT_EQ(out.error->text, c.error) << c.name;
    EXPECT_EQ(readText(folder / c.name), before) << c.name;
  }
  EXPECT_FALSE(fs::exists(folder / "backups") && !fs::is_empty(folder / "backups"));
  EXPECT_EQ(readConflict(folder.string(), "db (PC).json").value, readText(folder / "db (PC).json"));
  EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 6)
      << "a refused move left a file behind";
}

// A cloud client may drop a newer copy under the same name while the merged one is being put
// away: the newer one must stay in the synced folder, unmerged work in it and all.
TEST_F(Conflicts, ANewerCopyArrivingDuringTheMoveStaysInTheFolder) {
  const std::string name = "db (PC's conflicted copy 2026-12-16).json";
  const std::string merged = R"({"settings":{},"meta":{"rev":"merged"}})";
  const std::string newer = R"({"settings":{},"meta":{"rev":"newer"}})";
  const std::string newest = R"({"settings":{},"meta":{"rev":"newest"}})";

  // The newer copy lands right after the merged one was taken: the merged one goes, the newer
  // one stays under the name.
  writeText(folder / name, merged);
  auto moved = moveConflict(folder.string(), name, "merged", std::string("merged"),
                            [&] { writeText(folder / name, newer); });
  ASSERT_TRUE(moved.ok()) << moved.error->text;
  EXPECT_EQ(readText(folder / "backups" / *moved.value), merged);
  EXPECT_EQ(readText(folder / name), newer);

  // The newer copy had already replaced the merged one when it was taken: it goes back, and
  // when yet another copy took the name meanwhile, under a free name that still counts.
  auto refused = moveConflict(folder.string(), name, "merged", std::string("merged"),
                              [&] { writeText(folder / name, newest); });
  ASSERT_TRUE(refused.error);
  EXPECT_EQ(refused.error->text, "the conflicted copy changed since it was read");
  EXPECT_EQ(readText(folder / name), newest);
  EXPECT_EQ(readText(folder / "db (1).json"), newer);
  EXPECT_EQ(names(listConflicts(folder.string())), (std::vector<std::string>{"db (1).json", name}));
  EXPECT_EQ(std::distance(fs::directory_iterator(folder / "backups"), fs::directory_iterator()), 1);
  EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 3);
}

// A move cut short by a crash leaves the copy under its private name. The next listing puts it
// back, whether the name's process id belongs to another process or, reused, to this one.
TEST_F(Conflicts, ACopyLeftByACrashedMoveIsListedAgain) {
  const std::string name = "db (PC's conflicted copy 2026-12-16).json";
  const std::string theirs = R"({"settings":{},"meta":{"rev":"b"}})";
  for (const std::string& tag :
       {std::string("4000000000-3"), std::to_string(platform::processId()) + "-999999"}) {
    fs::path leftover = folder / (name + "." + tag + ".moving");
    writeText(leftover, theirs);
    EXPECT_EQ(names(listConflicts(folder.string())), std::vector<std::string>{name}) << tag;
    EXPECT_EQ(readText(folder / name), theirs) << tag;
    EXPECT_FALSE(fs::exists(leftover)) << tag;
    fs::remove(folder / name);
  }
}

TEST_F(Conflicts, ALeftoverWhoseNameWasTakenMeanwhileReplacesNothing) {
  const std::string name = "db (PC's conflicted copy 2026-12-16).json";
  const std::string older = R"({"settings":{},"meta":{"rev":"older"}})";
  const std::string newer = R"({"settings":{},"meta":{"rev":"newer"}})";
  const std::string other = R"({"settings":{},"meta":{"rev":"other"}})";
  writeText(folder / (name + ".4000000000-1.moving"), older);
  writeText(folder / name, newer);
  writeText(folder / "db (1).json", other);
  EXPECT_EQ(names(listConflicts(folder.string())),
            (std::vector<std::string>{"db (1).json", "db (2).json", name}));
  EXPECT_EQ(readText(folder / name), newer);
  EXPECT_EQ(readText(folder / "db (1).json"), other);
  EXPECT_EQ(readText(folder / "db (2).json"), older);
  EXPECT_TRUE(movingFiles(folder).empty());
}

// A listing made while a move of this process holds a copy leaves that copy to the move, and
// still puts back one a crashed move left beside it.
TEST_F(Conflicts, AListingDuringAMoveLeavesTheMovedCopyAlone) {
  const std::string name = "db (1).json";
  const std::string merged = R"({"settings":{},"meta":{"rev":"merged"}})";
  const std::string crashed = R"({"settings":{},"meta":{"rev":"crashed"}})";
  writeText(folder / name, merged);
  json::array during;
  std::vector<std::string> heldDuring;
  auto moved = moveConflict(folder.string(), name, "merged", std::string("merged"), [&] {
    writeText(folder / "db 2.json.4000000000-1.moving", crashed);
    during = listConflicts(folder.string());
    heldDuring = movingFiles(folder);
  });
  ASSERT_TRUE(moved.ok()) << moved.error->text;
  EXPECT_EQ(names(during), std::vector<std::string>{"db 2.json"});
  ASSERT_EQ(heldDuring.size(), 1u);
  EXPECT_EQ(heldDuring[0].rfind(name + ".", 0), 0u) << heldDuring[0];
  EXPECT_EQ(readText(folder / "backups" / *moved.value), merged);
  EXPECT_FALSE(fs::exists(folder / name));
  EXPECT_EQ(readText(folder / "db 2.json"), crashed);
  EXPECT_TRUE(movingFiles(folder).empty());
}

TEST_F(Conflicts, OtherFilesEndingInMovingAreLeftAlone) {
  const std::string text = R"({"settings":{},"meta":{"rev":"b"}})";
  const char* others[] = {
      "db.json.4000000000-1.moving",  // the data file itself is never a copy
      "notes.json.4000000000-1.moving",
      "db-2024-05-01.json.4000000000-1.moving",
      "db (1).json.moving",
      "db (1).json.x-1.moving",
      "db (1).json.4000000000.moving",
      "db (1).json.4000000000-.moving",
      "db (1).json4000000000-1.moving",
      "something.moving",
  };
  for (const char* n : others) writeText(folder / n, text);
  EXPECT_TRUE(listConflicts(folder.string()).empty());
  for (const char* n : others) EXPECT_EQ(readText(folder / n), text) << n;
  EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()),
            static_cast<std::ptrdiff_t>(std::size(others)));
}
