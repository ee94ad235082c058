/*
 * Checks the form rules applied before a run: trimming, strtol-like number parsing, the per-style
 * page checks that store their field into ConverterSettings even when they refuse, and CheckForm's
 * ordered refusals and option collection. It also covers the contrast warning and the share
 * address check. Each check returns a StyleCheck or FormCheck with ok, a user message and the
 * field to focus. The tests pin both the result and what reached the settings record.
 */
#include "settings/form_rules.h"

#include <gtest/gtest.h>

namespace vg {
namespace {

using Focus = StyleCheck::Focus;

TEST(form_rules_test, trim_removes_white_space_at_both_ends_only) {
  struct Case {
    const char* in;
    const char* out;
  };
  // Only ASCII white space is trimmed. The last case starts with a two-byte non-ASCII sequence,
  // which survives, so that text comes back whole.
  for (const Case& c :
       {Case{"", ""}, Case{"   ", ""}, Case{" a b ", "a b"}, Case{"\t\r\n x\v\f", "x"},
        Case{"a", "a"}, Case{"\xC2\xA0x", "\xC2\xA0x"}}) {
    EXPECT_EQ(TrimText(c.in), c.out) << c.in;
  }
}

TEST(form_rules_test, parse_long_reads_like_strtol_clamped_to_32_bits) {
  struct Case {
    const char* in;
    std::int32_t out;
  };
  // Parsing skips leading white space, takes one optional sign and stops at the first non-digit,
  // so "12 34" gives 12 and "- 5" gives 0. A value beyond 32 bits saturates instead of wrapping:
  // "-2147483649" gives INT32_MIN.
  const Case cases[] = {
      {"250", 250},
      {"250ms", 250},
      {"  \t+12", 12},
      {"-5", -5},
      {"-0", 0},
      {"", 0},
      {"abc", 0},
      {"- 5", 0},
      {"+-1", 0},
      {"12 34", 12},
      {"007", 7},
      {"2147483647", 2147483647},
      {"2147483648", INT32_MAX},
      {"-2147483648", INT32_MIN},
      {"-2147483649", INT32_MIN},
      {"99999999999999999999999999999999", INT32_MAX},
      {"-99999999999999999999999999999999x", INT32_MIN},
  };
  for (const Case& c : cases) EXPECT_EQ(ParseLong(c.in), c.out) << c.in;
}

TEST(form_rules_test, slideshow_delay) {
  struct Case {
    const char* text;
    bool ok;
    std::int32_t stored;
  };
  // A delay is accepted only when it is positive after parsing. "4294967296" saturates to
  // INT32_MAX and passes, while "-4294967296" saturates to INT32_MIN and is refused, yet it is
  // still stored.
  const Case cases[] = {
      {"250ms", true, 250},
      {"0", false, 0},
      {"-5", false, -5},
      {"", false, 0},
      {"   ", false, 0},
      {"90000", true, 90000},  // no upper limit
      {" 1 ", true, 1},
      {"4294967296", true, INT32_MAX},
      {"-4294967296", false, INT32_MIN},
  };
  for (const Case& c : cases) {
    ConverterSettings s;
    const StyleCheck check = SaveAndValidateSlideshow(s, c.text);
    EXPECT_EQ(check.ok, c.ok) << c.text;
    // The value is stored whether it is accepted or not.
    EXPECT_EQ(s.SlideshowDelay, c.stored) << c.text;
    EXPECT_EQ(check.message, c.ok ? "" : "Please enter positive integer value!") << c.text;
    EXPECT_EQ(check.focus, c.ok ? Focus::None : Focus::Delay) << c.text;
  }
}

TEST(form_rules_test, link_page_stores_trimmed_texts_and_needs_a_frame_name_for_a_link_to_other) {
  struct Case {
    std::int32_t frame;
    const char* link;
    const char* name;
    bool ok;
    const char* stored_link;
    const char* stored_name;
  };
  // Frame 3 with a non-empty link needs a non-blank frame name. Both texts are stored trimmed even
  // when refused, so the first case leaves OtherFrame empty rather than "before".
  const Case cases[] = {
      {3, " https://a.example/ ", "   ", false, "https://a.example/", ""},
      {3, "", "", true, "", ""},  // no link: no frame to open it in
      {3, "x", "  main ", true, "x", "main"},
      {0, "", "", true, "", ""},  // an empty link is accepted
      {1, " l ", "", true, "l", ""},
  };
  for (const Case& c : cases) {
    ConverterSettings s;
    s.Frame = c.frame;
    s.OtherFrame = "before";
    const StyleCheck check = SaveAndValidateLink(s, c.link, c.name);
    EXPECT_EQ(check.ok, c.ok) << c.frame << " [" << c.name << "]";
    EXPECT_EQ(check.message, c.ok ? "" : "Please enter frame name!");
    EXPECT_EQ(check.focus, c.ok ? Focus::None : Focus::FrameName);
    EXPECT_EQ(s.Link, c.stored_link);
    EXPECT_EQ(s.OtherFrame, c.stored_name);
  }
}

TEST(form_rules_test, text_pages_store_their_own_message_only) {
  ConverterSettings s;
  // Each text page writes only its own message and leaves the other at the record's default "Press
  // here".
  EXPECT_TRUE(SaveAndValidateText2Image(s, "  hello  ").ok);
  EXPECT_EQ(s.Text2ImageMessage, "hello");
  EXPECT_EQ(s.Image2TextMessage, "Press here");
  EXPECT_TRUE(SaveAndValidateImage2Text(s, " \t").ok);  // empty is accepted
  EXPECT_EQ(s.Image2TextMessage, "");
  EXPECT_EQ(s.Text2ImageMessage, "hello");
}

TEST(form_rules_test, image_to_image_needs_a_chosen_file) {
  ConverterSettings s;
  StyleCheck check = ValidateImage2Image(s);
  EXPECT_FALSE(check.ok);
  EXPECT_EQ(check.message, "Please choose an image file!");
  // Only emptiness is checked here; the chosen path need not exist.
  s.Image2ImageFile = "/gone/but/chosen.png";  // existence is the run's business
  EXPECT_TRUE(ValidateImage2Image(s).ok);
}

TEST(form_rules_test, collected_options) {
  ConverterSettings s;
  OptionFields f;
  f.loadingMessage = "  Loading...  ";
  f.statusMessage = "\tStatus";
  f.borderWidth = " 12px";
  f.openTargetFolder = true;
  f.domainIndex = 2;
  f.targetFolder = "  /tmp/out dir  ";
  f.watermark = " \xC2\xA9 Jane Doe\t";
  CollectOptionFields(s, f);
  EXPECT_EQ(s.MessageLoading, "Loading...");
  EXPECT_EQ(s.MessageStatus, "Status");
  EXPECT_EQ(s.BorderWidth, 12);
  EXPECT_TRUE(s.OpenTargetFolderOnCompletion);
  EXPECT_EQ(s.Domain, 2);
  EXPECT_EQ(s.Target, "/tmp/out dir");
  EXPECT_EQ(s.Watermark, "\xC2\xA9 Jane Doe");

  struct Case {
    const char* text;
    std::int32_t width;
  };
  // ParseBorderWidth follows ParseLong: trailing letters are ignored, a leading letter gives 0,
  // negatives pass through and overflow saturates to INT32_MAX.
  for (const Case& c : {Case{"", 0}, Case{"12abc", 12}, Case{"-3", -3}, Case{"x1", 0},
                        Case{"99999999999", INT32_MAX}}) {
    EXPECT_EQ(ParseBorderWidth(c.text), c.width) << c.text;
  }
}

// Start's refusals, each with its message, in the order they are checked: a form with
// several faults is refused for the first one only, and nothing after it is collected.
TEST(form_rules_test, check_form_refuses_in_order) {
  struct Case {
    const char* name;
    std::size_t images;
    std::int32_t style;
    const char* delay;
    const char* target;
    std::int32_t domain;  // selection; -1 with the lock off
    const char* message;  // empty: accepted
    Focus focus;
    bool collected;  // the option fields reached the settings
  };
  const std::vector<std::string> domains = {"--", "example.com"};
  // The cases fix the order: image count, then the current style's page, then the target folder,
  // then the domain. The options are collected as soon as the page is accepted, which is why a
  // blank target is refused with collected already true. List entry 0 is "--", refused because it
  // has no letters or digits.
  const Case cases[] = {
      {"empty list before a refused page", 0, 4, "0", "", 0, "Please add at least one image file!",
       Focus::None, false},
      {"page before the target", 1, 4, "0", "", 0, "Please enter positive integer value!",
       Focus::Delay, false},
      {"image to image without file", 1, 3, "0", "/out", -1, "Please choose an image file!",
       Focus::None, false},
      {"target before the domain", 1, 4, "250", "  ", 0, "Please choose a target folder!",
       Focus::None, true},
      {"domain without letters", 1, 4, "250", "/out", 0,
       "The domain \"--\" has no letters or digits to lock the files to.\n\n"
       "Please choose another domain.",
       Focus::None, true},
      {"accepted", 1, 4, "250", " /out ", 1, "", Focus::None, true},
      {"accepted keyless", 1, 4, "250", "/out", -1, "", Focus::None, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ConverterSettings s;
    s.PresentationStyle = c.style;
    s.DomainLock = c.domain >= 0;
    FormFields f;
    f.delay = c.delay;
    f.options.targetFolder = c.target;
    f.options.domainIndex = c.domain;
    f.options.loadingMessage = "collected";
    const FormCheck check = CheckForm(s, c.images, f, domains);
    EXPECT_EQ(check.ok, *c.message == '\0');
    EXPECT_EQ(check.message, c.message);
    EXPECT_EQ(check.focus, c.focus);
    EXPECT_EQ(s.MessageLoading == "collected", c.collected);
    // A domain key is produced only when the form is accepted with the lock on and index 1 chosen.
    // Index -1 with the lock off gives keyless files.
    EXPECT_EQ(check.domainKey, check.ok && c.domain == 1 ? "example.com" : "");
  }
}

// The largest size: empty or 0 is none; otherwise a size a copy may have, refused with
// the focus on its field before the domain is looked at.
TEST(form_rules_test, check_form_takes_a_largest_size_a_copy_may_have) {
  struct Case {
    const char* text;
    bool ok;
    std::int32_t largest;
  };
  // Blank or 0 means no limit; otherwise the size must be 16 to 16383, as in IsValidLargest, with
  // trailing letters ignored as in ParseLong. The parsed number is stored even when refused, as
  // with "16384".
  const Case cases[] = {{"", true, 0},           {" 0 ", true, 0},       {"2048", true, 2048},
                        {"16", true, 16},        {"16383", true, 16383}, {"15", false, 15},
                        {"16384", false, 16384}, {"-5", false, -5},      {"2048px", true, 2048}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    ConverterSettings s;
    s.PresentationStyle = 4;
    s.DomainLock = true;
    FormFields f;
    f.delay = "250";
    f.options.targetFolder = "/out";
    // Every accepted size then ends on the domain refusal, so only the largest-size message and
    // focus tell a refused size apart.
    f.options.domainIndex = 0;  // no letters: refused after the largest size
    f.options.largest = c.text;
    const FormCheck check = CheckForm(s, 1, f, {"--"});
    EXPECT_EQ(s.Largest, c.largest);
    EXPECT_EQ(check.message == kMessageLargest, !c.ok);
    EXPECT_EQ(check.focus == Focus::Largest, !c.ok);
  }
}

TEST(form_rules_test, check_form_reads_only_the_current_styles_page) {
  FormFields f;
  f.link = " https://example.org/ ";
  f.frameName = "";
  f.text2ImageMessage = " to image ";
  f.image2TextMessage = " to text ";
  // Styles 0 to 2 never read the delay, so a refusable "0" does not matter. Each style stores only
  // its own page's field and leaves the others at their defaults.
  f.delay = "0";  // refused, but only ever read for a slideshow
  f.options.targetFolder = "/out";
  for (std::int32_t style : {0, 1, 2}) {
    ConverterSettings s;
    s.PresentationStyle = style;
    const FormCheck check = CheckForm(s, 1, f, {});
    EXPECT_TRUE(check.ok) << style << ": " << check.message;
    EXPECT_EQ(s.Link, style == 0 ? "https://example.org/" : kDefaultLink) << style;
    EXPECT_EQ(s.Text2ImageMessage, style == 1 ? "to image" : "Press here") << style;
    EXPECT_EQ(s.Image2TextMessage, style == 2 ? "to text" : "Press here") << style;
    EXPECT_EQ(s.SlideshowDelay, 4000) << style;
  }
  ConverterSettings s;
  // Style 3 with a chosen file is also accepted without the delay being read.
  s.PresentationStyle = 3;
  s.Image2ImageFile = "/in/over.png";
  EXPECT_TRUE(CheckForm(s, 1, f, {}).ok);
  EXPECT_EQ(s.SlideshowDelay, 4000);
}

// A text colour that reads poorly warns (the form is still accepted); the limit is 4.5:1.
TEST(form_rules_test, text_contrast_below_four_and_a_half_warns) {
  struct Case {
    std::uint32_t text;
    std::uint32_t back;
    const char* warning;  // empty: none
  };
  // Colours are stored as 0x00BBGGRR but the warning prints RRGGBB, so 0x0000FF appears as FF0000.
  // The warning comes in check.contrast while ok stays true.
  const Case cases[] = {
      {0x444444, 0x000000,
       "the text colour 444444 on the background colour 000000 contrasts 2.15:1; 4.5:1 or more "
       "reads well"},
      {0x777777, 0xFFFFFF,
       "the text colour 777777 on the background colour FFFFFF contrasts 4.47:1; 4.5:1 or more "
       "reads well"},
      {0x767676, 0xFFFFFF, ""},  // 4.54:1
      {0xFFFFFF, 0x000000, ""},  // the defaults
      {0x0000FF, 0x00FF00,
       "the text colour FF0000 on the background colour 00FF00 contrasts "
       "2.91:1; 4.5:1 or more reads well"},
  };
  for (const Case& c : cases) {
    ConverterSettings s;
    s.TextColor = c.text;
    s.BackColor = c.back;
    FormFields f;
    f.options.targetFolder = "/out";
    const FormCheck check = CheckForm(s, 1, f, {});
    ASSERT_TRUE(check.ok);
    if (*c.warning == '\0') {
      EXPECT_FALSE(check.contrast.has_value()) << std::hex << c.text << " on " << c.back;
    } else {
      ASSERT_TRUE(check.contrast.has_value()) << std::hex << c.text << " on " << c.back;
      EXPECT_EQ(DescribeContrastWarning(*check.contrast), c.warning);
    }
  }
}

// The target folder's web address for the link cards: a scheme of the web and a host,
// a '/' at its end; nothing that would end or break the address in an attribute.
TEST(form_rules_test, share_url_is_a_web_folder_address) {
  // Normalising trims the text, keeps the scheme's case and appends a '/' when one is missing.
  // Only http or https followed by a host passes, and any space, '?', '#' or '"' refuses.
  const struct {
    const char* text;
    const char* url;  // null: refused
  } cases[] = {
      {"https://example.com/photos", "https://example.com/photos/"},
      {"  HTTP://Example.com/  ", "HTTP://Example.com/"},
      {"https://example.com", "https://example.com/"},
      {"ftp://example.com/", nullptr},
      {"example.com/photos", nullptr},
      {"https://", nullptr},
      {"https:///photos", nullptr},
      {"https://example.com/my photos/", nullptr},
      {"https://example.com/a?b", nullptr},
      {"https://example.com/a#b", nullptr},
      {"https://example.com/\"x", nullptr},
  };
  for (const auto& c : cases) {
    // A refusal must leave url as it was and fill error; an acceptance leaves error empty.
    std::string url = "unchanged", error;
    const bool ok = NormalizeShareUrl(c.text, url, error);
    EXPECT_EQ(ok, c.url != nullptr) << c.text;
    EXPECT_EQ(url, c.url ? c.url : "unchanged") << c.text;
    EXPECT_EQ(error.empty(), ok) << c.text;
  }
}

}  // namespace
}  // namespace vg
