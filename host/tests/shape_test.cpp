// The data file's outer shape and revision, read by the streaming check.
#include "shape.h"

#include <gtest/gtest.h>

#include <string>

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

// A refused file says why: broken text and a wrong shape send the user looking for different
// faults, also when the text is cut off or trails garbage after the object.
TEST(DataShape, TellsBrokenTextFromAWrongShape) {
  struct Case {
    std::string text;
    bool shapeOk, utf8Ok;
  } cases[] = {
      {"{\"settings\":{},\"b\":\"\xC3\xA9\"}", true, true},
      {"{\"settings\":{},\"b\":\"\xC3\"}", false, false},
      {"{\"settings\":{},\"b\":\"\xED\xA0\x80", false, false},  // cut off as well
      {"{\"settings\":{}}\xFF", false, false},                  // after the object
      {"{\"settings\":{},\"b\":\"\\ud800\"}", false, true},     // an escape is plain ASCII
      {"{\"b\":\"\xC3\xA9\"}", false, true},
      {"{\"settings\":", false, true},
  };
  for (const auto& c : cases) {
    DataInfo info = inspectData(c.text);
    EXPECT_EQ(info.shapeOk, c.shapeOk) << c.text;
    EXPECT_EQ(info.utf8Ok, c.utf8Ok) << c.text;
    EXPECT_EQ(refusal(info), c.utf8Ok ? "unexpected data shape" : "the data is not valid UTF-8 text")
        << c.text;
  }
}

TEST(DataShape, ReadsWhichComputerSavedIt) {
  struct Case {
    const char* text;
    const char* savedBy;
  } cases[] = {
      {"{\"settings\":{},\"meta\":{\"rev\":\"a\",\"savedBy\":\"PC-1\"}}", "PC-1"},
      {"{\"meta\":{\"savedBy\":\"Ren\\u00e9's laptop\"},\"settings\":{}}", "René's laptop"},
      {"{\"settings\":{\"meta\":{\"savedBy\":\"inner\"}}}", ""},  // only the root's meta counts
      {"{\"settings\":{},\"meta\":{\"savedBy\":\"PC\",\"savedBy\":null}}", ""},
      {"{\"settings\":{},\"meta\":{\"savedBy\":[\"PC\"]}}", ""},
      {"{\"settings\":{},\"meta\":{\"savedBy\":\"PC\"},\"meta\":{\"rev\":\"b\"}}", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(inspectData(c.text).savedBy, c.savedBy) << c.text;
}
