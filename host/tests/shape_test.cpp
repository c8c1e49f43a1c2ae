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
