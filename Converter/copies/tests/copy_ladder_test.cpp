#include "copies/copy_ladder.h"

#include <gtest/gtest.h>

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

  CImageItem item;
  item.m_strBaseName = "cloud study";
  item.m_nWidth = 800;
  item.m_nHeight = 600;
  EXPECT_EQ(CopyProtectedName(item, {640, 480}), "cloud_study_0640_0480_C.class");
  EXPECT_EQ(CopyProtectedName(item, {800, 600}), "cloud_study_0800_0600_W.class");
}

}  // namespace
}  // namespace vg
