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
    EXPECT_EQ(FormatPageColour(c.bgr), c.rgb) << std::hex << c.bgr;
    std::uint32_t parsed = 0xDEADBEEF;
    ASSERT_TRUE(ParsePageColour(c.rgb, parsed)) << c.rgb;
    EXPECT_EQ(parsed, c.bgr) << c.rgb;
  }
  EXPECT_EQ(FormatPageColour(0xAB0000FF), "FF0000");  // the top byte is not a colour
}

TEST(page_colour_test, parse_takes_either_case_and_a_hash_and_refuses_the_rest) {
  std::uint32_t colour = 0;
  ASSERT_TRUE(ParsePageColour("#abcDEF", colour));
  EXPECT_EQ(colour, 0x00EFCDABu);
  for (const char* text : {"", "#", "12345", "1234567", "12345G", "##123456", " 123456", "123456 ",
                           "0x1234", "-12345"}) {
    std::uint32_t unchanged = 0x00010203;
    EXPECT_FALSE(ParsePageColour(text, unchanged)) << text;
    EXPECT_EQ(unchanged, 0x00010203u) << text;
  }
}

}  // namespace
}  // namespace vg
