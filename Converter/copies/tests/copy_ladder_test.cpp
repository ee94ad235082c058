#include "copies/copy_ladder.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <set>
#include <string>

#include "core/text.h"

namespace vg {
namespace {

TEST(CopyLadder, ParsesSortsAndRefuses) {
  struct Case {
    const char* text;
    bool ok;
    std::vector<int> widths;
  };
  const Case cases[] = {
      {"480,960,1600", true, {480, 960, 1600}},
      {" 1600 , 480,480 ", true, {480, 1600}},
      {"None", true, {}},
      {"16,16383", true, {16, 16383}},
      {"", false, {}},
      {"15", false, {}},
      {"16384", false, {}},
      {"640,,1280", false, {}},
      {"640,abc", false, {}},
      {"-640", false, {}},
  };
  for (const Case& c : cases) {
    std::vector<int> widths{1};
    std::string error;
    EXPECT_EQ(ParseCopyWidths(c.text, widths, error), c.ok) << c.text;
    EXPECT_EQ(widths, c.widths) << c.text;
    EXPECT_EQ(error.empty(), c.ok) << c.text;
  }
  EXPECT_EQ(FormatCopyWidths({640, 1280}), "640,1280");
  EXPECT_EQ(FormatCopyWidths({}), "none");
}

TEST(CopyLadder, PlansWidthsBelowThePicturesOwn) {
  const std::vector<int> ladder{640, 1280, 1920, 2560};
  EXPECT_EQ(PlanCopySizes(1920, 1080, ladder, false),
            (std::vector<CopySize>{{640, 360}, {1280, 720}}));
  EXPECT_TRUE(PlanCopySizes(640, 480, ladder, false).empty());
  EXPECT_EQ(PlanCopySizes(641, 481, ladder, true), (std::vector<CopySize>{{640, 480}, {641, 481}}));
  // Half a pixel rounds up, as ImageMagick's -resize does.
  EXPECT_EQ(CopyHeight(1000, 3, 500), 2);
  EXPECT_EQ(CopyHeight(3000, 1, 640), 1);
}

// A picture larger than the largest size: the ladder below its copy of that size, then
// that copy, the long side exactly the largest size, landscape or portrait, also with no
// ladder or a TIFF's own width; a picture no larger is planned as without it.
TEST(CopyLadder, PlansACopyAtTheLargestSizeForALargerPicture) {
  const std::vector<int> ladder{640, 1280, 1920, 2560};
  struct Case {
    int width, height;
    std::vector<int> ladder;
    bool own;
    std::vector<CopySize> plan;
  };
  const Case cases[] = {
      {4000, 3000, ladder, false, {{640, 480}, {1280, 960}, {1920, 1440}, {2048, 1536}}},
      {3000, 4000, ladder, false, {{640, 853}, {1280, 1707}, {1536, 2048}}},
      {4000, 3000, {}, false, {{2048, 1536}}},
      {4000, 3000, {2048}, true, {{2048, 1536}}},
      {3001, 2001, {640}, true, {{640, 427}, {2048, 1366}}},
      {20000, 10, ladder, false, {{640, 1}, {1280, 1}, {1920, 1}, {2048, 1}}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(PlanCopySizes(c.width, c.height, c.ladder, c.own, 2048), c.plan)
        << c.width << "x" << c.height;
  }
  for (const auto& [w, h] : {std::pair{2048, 1536}, std::pair{1536, 2048}, std::pair{641, 481}}) {
    EXPECT_EQ(PlanCopySizes(w, h, ladder, true, 2048), PlanCopySizes(w, h, ladder, true))
        << w << "x" << h;
  }
  EXPECT_FALSE(LargerThan(4000, 3000, 0));
  EXPECT_TRUE(LargerThan(10, 2049, 2048));
}

// An item as CreateImageItem makes it, without a file.
CImageItem Item(const std::string& baseName, int width, int height) {
  CImageItem item;
  item.m_strBaseName = baseName;
  item.m_nWidth = width;
  item.m_nHeight = height;
  char size[32];
  std::snprintf(size, sizeof size, "_%04d_%04d_C.class", width, height);
  item.m_strProtectedName = MakeSafeName(baseName) + size;
  return item;
}

TEST(CopyLadder, CopyNamesExtendTheProtectedName) {
  const CImageItem item = Item("cloud study", 800, 600);
  EXPECT_EQ(CopyProtectedName(item, {640, 480}), "cloud_study_0800_0600_C_0640_0480.class");
  EXPECT_EQ(CopyProtectedName(item, {800, 600}), "cloud_study_0800_0600_C_0800_0600.class");
  EXPECT_EQ(CopyProtectedName(Item("big", 12000, 8000), {2560, 1707}),
            "big_12000_8000_C_2560_1707.class");
}

// Pictures whose names and sizes invite a clash: "a b" and "a-b" share a safe name, a
// base name may look like a protected name or a copy's, and sizes of five digits make
// names longer. Every copy's name differs from every picture's protected name and from
// every other copy's, also ignoring case, as long as the pictures' protected names do.
TEST(CopyLadder, CopyNamesMeetNoProtectedNameNorEachOther) {
  const std::vector<CImageItem> items = {
      Item("a b", 1920, 1080),
      Item("a-b", 640, 360),
      Item("A-B", 1280, 720),
      Item("a_b_1920_1080_C", 640, 360),
      Item("a_b_1920_1080_C_0640", 360, 200),
      Item("a", 12000, 6750),
      Item("a_12000", 6750, 640),
      Item("TIFF", 400, 300),
  };
  const std::vector<int> ladder{16, 640, 1280, 1920, 2560, 9999, 10000};
  std::set<std::string> originals;
  std::map<std::string, std::string> names;  // folded name: what it names
  for (const CImageItem& item : items) {
    ASSERT_TRUE(originals.insert(FoldAscii(item.m_strProtectedName)).second)
        << item.m_strProtectedName;
    EXPECT_TRUE(names.emplace(FoldAscii(item.m_strProtectedName), item.m_strProtectedName).second)
        << item.m_strProtectedName;
  }
  for (const CImageItem& item : items) {
    for (const CopySize& size : PlanCopySizes(item.m_nWidth, item.m_nHeight, ladder, true)) {
      const std::string name = CopyProtectedName(item, size);
      const std::string what = item.m_strProtectedName + " at " + std::to_string(size.width);
      EXPECT_NE(FoldAscii(name).substr(name.size() - 8), "_c.class") << name;
      const auto [at, added] = names.emplace(FoldAscii(name), what);
      EXPECT_TRUE(added) << name << " names both " << what << " and " << at->second;
    }
  }
}

}  // namespace
}  // namespace vg
