// What a page says of each style: its keyword, beside the label the window shows, and
// the link target the frame buttons choose.
#include "pages/style_keywords.h"

#include <gtest/gtest.h>

#include "settings/form_rules.h"

namespace vg {
namespace {

TEST(style_keywords_test, keywords_and_labels) {
  struct Case {
    std::int32_t style;
    const char* keyword;
    const char* label;
  };
  const Case cases[] = {
      {0, "ImageLink", "Targeted link"},  {1, "TextFirst", "Text to image"},
      {2, "ImageFirst", "Image to text"}, {3, "ImageImage", "Image to image"},
      {4, "SlideShow", "Slideshow"},      {5, "ImageLink", "Targeted link"},
      {-1, "ImageLink", "Targeted link"},
  };
  for (const Case& c : cases) {
    EXPECT_STREQ(StyleKeyword(StyleOf(c.style)), c.keyword) << c.style;
    EXPECT_STREQ(StyleLabel(StyleOf(c.style)), c.label) << c.style;
  }
}

TEST(style_keywords_test, link_target_buttons_choose_the_pages_target) {
  ConverterSettings s;
  EXPECT_TRUE(ChooseLinkTarget(s, 3));  // "Other:" enables the frame name box
  EXPECT_EQ(s.Frame, 3);
  ASSERT_TRUE(SaveAndValidateLink(s, "l", " main ").ok);
  EXPECT_EQ(TargetFrameValue(s), "main");

  // The top-frame button: the box is disabled but keeps its text, which Start still
  // stores, while the page gets "_top".
  EXPECT_FALSE(ChooseLinkTarget(s, 1));
  EXPECT_EQ(s.Frame, 1);
  ASSERT_TRUE(SaveAndValidateLink(s, "l", " main ").ok);
  EXPECT_EQ(s.OtherFrame, "main");
  EXPECT_EQ(TargetFrameValue(s), "_top");

  EXPECT_FALSE(ChooseLinkTarget(s, 2));
  EXPECT_EQ(TargetFrameValue(s), "_blank");
  EXPECT_FALSE(ChooseLinkTarget(s, 0));
  EXPECT_EQ(TargetFrameValue(s), "_self");
  // Not a button: nothing changes.
  EXPECT_FALSE(ChooseLinkTarget(s, 4));
  EXPECT_FALSE(ChooseLinkTarget(s, -1));
  EXPECT_EQ(s.Frame, 0);
}

}  // namespace
}  // namespace vg
