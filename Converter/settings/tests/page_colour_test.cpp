// RRGGBB colours: the page builder's format and the command line's parser agree.
#include "settings/page_colour.h"

#include <gtest/gtest.h>

namespace vg {
namespace {

TEST(page_colour_test, format_and_parse_are_inverse) {
  struct Case {
    std::uint32_t bgr;
    const char* rgb;
  };
  for (const Case& c :
       {Case{0x000000FF, "FF0000"}, Case{0x00FF0000, "0000FF"}, Case{0x0000FF00, "00FF00"},
        Case{0x00FFFFFF, "FFFFFF"}, Case{0x00000000, "000000"}, Case{0x00123456, "563412"}}) {
    // FormatPageColour writes the low three bytes in reverse order, so 0x00123456 becomes
    // "563412", and parsing that text gives back the same value.
    EXPECT_EQ(FormatPageColour(c.bgr), c.rgb) << std::hex << c.bgr;
    std::uint32_t parsed = 0xDEADBEEF;
    ASSERT_TRUE(ParsePageColour(c.rgb, parsed)) << c.rgb;
    EXPECT_EQ(parsed, c.bgr) << c.rgb;
  }
  // The top byte is ignored when formatting.
  EXPECT_EQ(FormatPageColour(0xAB0000FF), "FF0000");  // the top byte is not a colour
}

TEST(page_colour_test, parse_takes_either_case_and_a_hash_and_refuses_the_rest) {
  std::uint32_t colour = 0;
  ASSERT_TRUE(ParsePageColour("#abcDEF", colour));
  EXPECT_EQ(colour, 0x00EFCDABu);
  // Only six hex digits, optionally after a single '#', are accepted. Surrounding spaces, a 0x
  // prefix or a sign are refused.
  for (const char* text : {"", "#", "12345", "1234567", "12345G", "##123456", " 123456", "123456 ",
                           "0x1234", "-12345"}) {
    // A refused parse leaves the output untouched.
    std::uint32_t unchanged = 0x00010203;
    EXPECT_FALSE(ParsePageColour(text, unchanged)) << text;
    EXPECT_EQ(unchanged, 0x00010203u) << text;
  }
}

TEST(page_colour_test, contrast_ratio_of_known_pairs) {
  struct Case {
    std::uint32_t first;
    std::uint32_t second;
    const char* ratio;
  };
  for (const Case& c : {Case{0x000000, 0xFFFFFF, "21.00"}, Case{0x444444, 0x000000, "2.15"},
                        Case{0x777777, 0xFFFFFF, "4.47"}, Case{0x767676, 0xFFFFFF, "4.54"},
                        Case{0x0000FF, 0x00FF00, "2.91"}, Case{0x123456, 0x123456, "1.00"}}) {
    EXPECT_EQ(FormatContrastRatio(ContrastRatio(c.first, c.second)), c.ratio)
        << std::hex << c.first;
    // The ratio does not depend on which colour comes first.
    EXPECT_EQ(ContrastRatio(c.first, c.second), ContrastRatio(c.second, c.first));
  }
  // The grey on white nearest the 4.5 limit from each side.
  EXPECT_LT(ContrastRatio(0x777777, 0xFFFFFF), 4.5);
  EXPECT_GE(ContrastRatio(0x767676, 0xFFFFFF), 4.5);
}

TEST(page_colour_test, contrast_ratio_is_cut_to_two_decimals) {
  // The ratio is cut to two decimals rather than rounded, so 4.4999 shows as 4.49 and stays below
  // the 4.5 limit. A value a hair under 21, 20.999999999999996, still shows as 21.00.
  EXPECT_EQ(FormatContrastRatio(4.4999), "4.49");
  EXPECT_EQ(FormatContrastRatio(4.5), "4.50");
  EXPECT_EQ(FormatContrastRatio(2.1561), "2.15");
  EXPECT_EQ(FormatContrastRatio(20.999999999999996), "21.00");
}

}  // namespace
}  // namespace vg
