#include "pages/page_builder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <regex>
#include <sstream>

#include "pages/style_keywords.h"

namespace vg {
namespace {

CImageItem Item(const std::string& protected_name, std::int32_t width, std::int32_t height) {
  CImageItem item;
  item.m_strProtectedName = protected_name;
  item.m_nWidth = width;
  item.m_nHeight = height;
  return item;
}

// The parameter names of a block, in order.
std::vector<std::string> Names(const std::string& block) {
  std::vector<std::string> names;
  const std::string marker = "<param name=\"";
  for (std::size_t at = block.find(marker); at != std::string::npos; at = block.find(marker, at)) {
    at += marker.size();
    names.push_back(block.substr(at, block.find('"', at) - at));
  }
  return names;
}

// The value of the first parameter called `name`, as written (still escaped).
std::string Value(const std::string& block, const std::string& name) {
  const std::string marker = "<param name=\"" + name + "\" value=\"";
  const std::size_t at = block.find(marker);
  if (at == std::string::npos) return "<missing>";
  const std::size_t start = at + marker.size();
  return block.substr(start, block.find('"', start) - start);
}

TEST(page_builder_test, template_lines_end_in_cr_lf_and_bytes_pass_unchanged) {
  struct Case {
    std::string in;
    std::string out;
  };
  const Case cases[] = {
      {"", ""},
      {"a\nb\n", "a\r\nb\r\n"},
      {"a\r\nb\r\n", "a\r\nb\r\n"},
      {"a\nb", "a\r\nb\r\n"},  // last line without an end gets one
      {"a\r\nb", "a\r\nb\r\n"},
      {"\n\n", "\r\n\r\n"},    // empty lines stay lines
      {"a\rb\n", "a\rb\r\n"},  // a lone CR is part of the line
      {"a\r\r\n", "a\r\r\n"},  // only the CR right before LF is the line end
      {"abc\r", "abc\r\r\n"},
      {std::string("x\0y\n", 4), std::string("x\0y\r\n", 5)},
      // UTF-8 with a byte-order mark, byte for byte.
      {"\xEF\xBB\xBF<p>caf\xC3\xA9</p>\n\xE2\x82\xAC",
       "\xEF\xBB\xBF<p>caf\xC3\xA9</p>\r\n\xE2\x82\xAC\r\n"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(NormalizePageTemplate(c.in), c.out) << testing::PrintToString(c.in);
  }
}

TEST(page_builder_test, inserted_text_is_ascii_with_references_beyond_it) {
  struct Case {
    const char* in;
    const char* plain;    // EncodePageText
    const char* escaped;  // EncodeAttributeValue
  };
  const Case cases[] = {
      {"plain", "plain", "plain"},
      {"caf\xC3\xA9", "caf&#xE9;", "caf&#xE9;"},       // é
      {"\x7F", "\x7F", "\x7F"},                        // U+007F, the last byte
      {"\xC2\x80", "&#x80;", "&#x80;"},                // U+0080, the first reference
      {"\xC3\xBF", "&#xFF;", "&#xFF;"},                // U+00FF
      {"\xC4\x80", "&#x100;", "&#x100;"},              // U+0100
      {"\xE2\x82\xAC 5", "&#x20AC; 5", "&#x20AC; 5"},  // €
      {"\xF0\x9F\x98\x80", "&#x1F600;", "&#x1F600;"},  // beyond the BMP
      {"a \"b\" & <c>", "a \"b\" & <c>", "a &quot;b&quot; &amp; &lt;c&gt;"},
      {"&amp;", "&amp;", "&amp;amp;"},  // escaped text is escaped again
      {"1\r\n2\t3", "1\r\n2\t3", "1&#13;&#10;2\t3"},
      // Bytes that are not valid UTF-8 are taken as their Latin-1 characters.
      {"\xE9t\xE9", "&#xE9;t&#xE9;", "&#xE9;t&#xE9;"},               // Latin-1 text
      {"x\xC3", "x&#xC3;", "x&#xC3;"},                               // cut-off sequence
      {"\xC0\xAF", "&#xC0;&#xAF;", "&#xC0;&#xAF;"},                  // overlong '/'
      {"\xED\xA0\x80", "&#xED;&#xA0;&#x80;", "&#xED;&#xA0;&#x80;"},  // surrogate
      {"\xF4\x90\x80\x80", "&#xF4;&#x90;&#x80;&#x80;",
       "&#xF4;&#x90;&#x80;&#x80;"},                        // beyond U+10FFFF
      {"\xE2\x82<", "&#xE2;&#x82;<", "&#xE2;&#x82;&lt;"},  // broken sequence before markup
  };
  for (const Case& c : cases) {
    EXPECT_EQ(EncodePageText(c.in), c.plain) << c.in;
    EXPECT_EQ(EncodeAttributeValue(c.in), c.escaped) << c.in;
  }
}

TEST(page_builder_test, parameter_lines) {
  EXPECT_EQ(ParamText("Label", "Quillmere - Protected image"),
            "\t<param name=\"Label\" value=\"Quillmere - Protected image\" />\r\n");
  EXPECT_EQ(ParamText("Message", " not trimmed "),
            "\t<param name=\"Message\" value=\" not trimmed \" />\r\n");
  EXPECT_EQ(ParamText("Message", "say \"hi\""),
            "\t<param name=\"Message\" value=\"say &quot;hi&quot;\" />\r\n");
  EXPECT_EQ(ParamText("Link", ""), "\t<param name=\"Link\" value=\"\" />\r\n");
  EXPECT_EQ(ParamNumber("Border", 0), "\t<param name=\"Border\" value=\"0\" />\r\n");
  EXPECT_EQ(ParamNumber("Border", -5), "\t<param name=\"Border\" value=\"-5\" />\r\n");
  EXPECT_EQ(ParamNumber("FrameDelay", INT32_MIN),
            "\t<param name=\"FrameDelay\" value=\"-2147483648\" />\r\n");
  EXPECT_EQ(ParamNumber("FrameDelay", INT32_MAX),
            "\t<param name=\"FrameDelay\" value=\"2147483647\" />\r\n");

  struct Colour {
    std::uint32_t bgr;
    const char* rgb;
  };
  for (const Colour& c :
       {Colour{0x000000FF, "FF0000"}, Colour{0x00FF0000, "0000FF"}, Colour{0x0000FF00, "00FF00"},
        Colour{0x00FFFFFF, "FFFFFF"}, Colour{0x00000000, "000000"}, Colour{0x00123456, "563412"},
        Colour{0xAB0000FF, "FF0000"}, Colour{0xFFFFFFFF, "FFFFFF"}}) {
    EXPECT_EQ(ParamColor("TextColor", c.bgr),
              std::string("\t<param name=\"TextColor\" value=\"") + c.rgb + "\" />\r\n")
        << std::hex << c.bgr;
  }
}

TEST(page_builder_test, each_style_writes_its_lines_in_order) {
  const CImageItem first = Item("My_photo_0800_0600_C.class", 800, 600);
  const CImageItem second = Item("swap_0800_0600_C.class", 800, 600);
  const std::vector<std::string> tail = {"Loading",     "Label",  "TextColor",
                                         "BorderColor", "Border", "FrameCount"};
  struct Case {
    std::int32_t style;
    const char* keyword;
    std::vector<std::string> own;  // the style's lines between Style and Loading
    std::size_t frames;
  };
  const Case cases[] = {
      {0, "ImageLink", {"Link", "TargetFrame"}, 1},
      {1, "TextFirst", {"Message"}, 1},
      {2, "ImageFirst", {"Message"}, 1},
      {3, "ImageImage", {}, 2},
      {4, "SlideShow", {"FrameDelay"}, 2},
      // Out of range (edited settings): written as the default style, never past a table.
      {5, "ImageLink", {"Link", "TargetFrame"}, 1},
      {-1, "ImageLink", {"Link", "TargetFrame"}, 1},
  };
  ConverterSettings s;
  s.Text2ImageMessage = "text first";
  s.Image2TextMessage = "image first";
  s.SlideshowDelay = 2500;
  for (const Case& c : cases) {
    s.PresentationStyle = c.style;
    std::vector<const CImageItem*> frames{&first};
    if (c.frames == 2) frames.push_back(&second);
    const std::string block = BuildParamBlock(s, frames);

    std::vector<std::string> expected = {"Style"};
    expected.insert(expected.end(), c.own.begin(), c.own.end());
    expected.insert(expected.end(), tail.begin(), tail.end());
    expected.push_back("Frame000");
    if (c.frames == 2) expected.push_back("Frame001");
    EXPECT_EQ(Names(block), expected) << "style " << c.style;
    EXPECT_EQ(Value(block, "Style"), c.keyword);
    EXPECT_EQ(Value(block, "FrameCount"), std::to_string(c.frames));
    EXPECT_EQ(Value(block, "Frame000"), "My_photo_0800_0600_C.class");
    if (c.frames == 2) {
      EXPECT_EQ(Value(block, "Frame001"), "swap_0800_0600_C.class");
    }
  }
  s.PresentationStyle = 1;
  EXPECT_EQ(Value(BuildParamBlock(s, {&first}), "Message"), "text first");
  s.PresentationStyle = 2;
  EXPECT_EQ(Value(BuildParamBlock(s, {&first}), "Message"), "image first");
  s.PresentationStyle = 4;
  EXPECT_EQ(Value(BuildParamBlock(s, {&first}), "FrameDelay"), "2500");
}

TEST(page_builder_test, watermark_line_follows_label_only_when_set) {
  const CImageItem first = Item("My_photo_0800_0600_C.class", 800, 600);
  const CImageItem second = Item("swap_0800_0600_C.class", 800, 600);
  const std::string line = "\t<param name=\"Watermark\" value=\"&#xA9; Jane\" />\r\n";
  for (std::int32_t style = 0; style < kStyleCount; ++style) {
    ConverterSettings s;
    s.PresentationStyle = style;
    const std::vector<const CImageItem*> frames{&first, &second};
    const std::string plain = BuildParamBlock(s, frames);
    EXPECT_EQ(plain.find("Watermark"), std::string::npos) << "style " << style;

    s.Watermark = "\xC2\xA9 Jane";
    const std::string marked = BuildParamBlock(s, frames);
    std::vector<std::string> names = Names(marked);
    const auto label = std::find(names.begin(), names.end(), "Label");
    ASSERT_NE(label, names.end());
    ASSERT_NE(label + 1, names.end());
    EXPECT_EQ(*(label + 1), "Watermark") << "style " << style;
    // Apart from that one line the block is the same, byte for byte.
    const std::size_t at = marked.find(line);
    ASSERT_NE(at, std::string::npos) << "style " << style;
    EXPECT_EQ(std::string(marked).erase(at, line.size()), plain) << "style " << style;
  }
}

// A picture published at a largest size is named by its copy of that size: the viewer
// reads the same name from it as from the picture's own file, and the page says the mark
// is in the files where that copy is the only file of the frame.
TEST(page_builder_test, a_frame_named_by_its_copy) {
  struct Case {
    const char* file;
    bool copy;
    const char* name;
  };
  const Case cases[] = {
      {"Old_harbour_4000_3000_C_2048_1536.class", true, "Old harbour"},
      {"Old_harbour_4000_3000_C.class", false, "Old harbour"},
      {"dir/x_0800_0600_C_0640_0480.CLASS", true, "x"},
      {"x_0800_0600_C_640_0480.class", false, "x 0800 0600 C 640 0480"},
      {"x_0800_0600_0640_0480.class", false, "x 0800 0600 0640 0480"},
      {"x_C_0640_0480.class", false, "x C 0640 0480"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(IsCopyFileName(c.file), c.copy) << c.file;
    EXPECT_EQ(NameFromProtectedFile(c.file), c.name) << c.file;
  }
  CImageItem published = Item("Old_harbour_4000_3000_C_2048_1536.class", 2048, 1536);
  published.m_strBaseName = "Old_harbour";
  ConverterSettings s;
  s.Watermark = "mark";
  s.WatermarkInFiles = true;
  const std::string block = BuildParamBlock(s, {&published});
  EXPECT_EQ(Value(block, "Frame000"), "Old_harbour_4000_3000_C_2048_1536.class");
  EXPECT_EQ(Value(block, "WatermarkInFiles"), "1");
  EXPECT_EQ(Value(block, "Name000"), "<missing>");
  const CImageItem original = Item("Old_harbour_4000_3000_C.class", 4000, 3000);
  EXPECT_EQ(Value(BuildParamBlock(s, {&original}), "WatermarkInFiles"), "<missing>");
}

TEST(page_builder_test, watermark_is_written_as_every_text_value) {
  struct Case {
    const char* text;
    const char* value;  // as written into the page
  };
  const Case cases[] = {
      {"\xC2\xA9 Quillmere", "&#xA9; Quillmere"},  // a reference, as every non-ASCII character
      {"\xE2\x80\x94 \xE2\x82\xAC", "&#x2014; &#x20AC;"},  // references above U+00FF
      {"\"Jane\" & <Co>", "&quot;Jane&quot; &amp; &lt;Co&gt;"},
      {"two\r\nlines", "two&#13;&#10;lines"},
      {" as held ", " as held "},                // the window trims, not the page
      {"%PARAMS% %WIDTH%", "%PARAMS% %WIDTH%"},  // never replaced
      {"\xE9t\xE9", "&#xE9;t&#xE9;"},            // Latin-1 bytes from elsewhere
  };
  const CImageItem item = Item("p_0800_0600_C.class", 800, 600);
  for (const Case& c : cases) {
    ConverterSettings s;
    s.PresentationStyle = 1;
    s.Watermark = c.text;
    const std::string page = BuildPage("%WIDTH%\r\n%PARAMS%", s, {&item});
    EXPECT_NE(
        page.find(std::string("\t<param name=\"Watermark\" value=\"") + c.value + "\" />\r\n"),
        std::string::npos)
        << c.text;
    EXPECT_EQ(page.substr(0, 5), "800\r\n");
  }
}

TEST(page_builder_test, caption_line_follows_its_frame_when_it_tells_more_than_the_label) {
  const CImageItem a = Item("a_0001_0001_C.class", 1, 1);
  const CImageItem b = Item("b_0001_0001_C.class", 1, 1);
  const CImageItem c = Item("c_0001_0001_C.class", 1, 1);
  const CImageItem d = Item("d_0001_0001_C.class", 1, 1);
  const std::vector<const CImageItem*> frames{&a, &b, &c, &d};
  ConverterSettings s;
  s.PresentationStyle = 4;
  s.MessageStatus = " Quillmere ";
  // A caption, none, the Label's text, and a frame past the end of the captions.
  const std::vector<std::string> captions{"A \"quoted\" caf\xC3\xA9 & <b>", "", "Quillmere"};
  const std::string block = BuildParamBlock(s, frames, captions);
  const std::vector<std::string> names = Names(block);
  const std::vector<std::string> tail(names.end() - 5, names.end());
  EXPECT_EQ(tail, (std::vector<std::string>{"Frame000", "Caption000", "Frame001", "Frame002",
                                            "Frame003"}));
  EXPECT_EQ(Value(block, "Caption000"), "A &quot;quoted&quot; caf&#xE9; &amp; &lt;b&gt;");
  // Apart from that line the block is the one without captions, byte for byte.
  const std::string line =
      "\t<param name=\"Caption000\" value=\"" + Value(block, "Caption000") + "\" />\r\n";
  const std::size_t at = block.find(line);
  ASSERT_NE(at, std::string::npos);
  EXPECT_EQ(std::string(block).erase(at, line.size()), BuildParamBlock(s, frames));

  EXPECT_EQ(CaptionParamName(7), "Caption007");
  EXPECT_EQ(CaptionParamName(1000), "Caption1000");
}

TEST(page_builder_test, preview_line_follows_copies_and_zoom_of_its_frame) {
  const CImageItem a = Item("a_0800_0600_C.class", 800, 600);
  const CImageItem b = Item("b_0800_0600_C.class", 800, 600);
  const CImageItem c = Item("c_0800_0600_C.class", 800, 600);
  const std::vector<const CImageItem*> frames{&a, &b, &c};
  ConverterSettings s;
  s.PresentationStyle = 4;
  // Base64 of every length modulo 3, bytes above 0x7F and a zero byte among them.
  const std::string bytes("RIFF\xFB\x00\xFFW", 8);
  FrameCopies copies = {{{"a_0800_0600_C_0640_0480.class", 640, 480, bytes, {}},
                         {"a_0800_0600_C_0700_0525.class", 700, 525, {}, {}}},
                        {{"b_0800_0600_C_0640_0480.class", 640, 480, bytes.substr(0, 7), {}}},
                        {{"c_0800_0600_C_0640_0480.class", 640, 480, bytes.substr(0, 6), {}}}};
  const FrameZooms zooms = {{}, {"b_0800_0600_C_zoom", 800, 600, 254, 1, 3}};
  const std::string block = BuildParamBlock(s, frames, {}, copies, zooms);
  const std::vector<std::string> names = Names(block);
  const std::vector<std::string> tail(names.end() - 10, names.end());
  EXPECT_EQ(tail, (std::vector<std::string>{"Frame000", "Copies000", "Preview000", "Frame001",
                                            "Copies001", "Zoom001", "Preview001", "Frame002",
                                            "Copies002", "Preview002"}));
  EXPECT_EQ(Value(block, "Preview000"), "UklGRvsA/1c=");
  EXPECT_EQ(Value(block, "Preview001"), "UklGRvsA/w==");
  EXPECT_EQ(Value(block, "Preview002"), "UklGRvsA");
  // Without previews the block is the one before them, byte for byte.
  for (auto& frame : copies) frame.front().preview.clear();
  const std::string without = BuildParamBlock(s, frames, {}, copies, zooms);
  EXPECT_EQ(without.find("Preview"), std::string::npos);
  std::string stripped = block;
  for (const std::string name : {"Preview000", "Preview001", "Preview002"}) {
    const std::string line =
        "\t<param name=\"" + name + "\" value=\"" + Value(block, name) + "\" />\r\n";
    const std::size_t at = stripped.find(line);
    ASSERT_NE(at, std::string::npos) << name;
    stripped.erase(at, line.size());
  }
  EXPECT_EQ(stripped, without);
  EXPECT_EQ(PreviewParamName(1000), "Preview1000");
}

TEST(page_builder_test, target_frame_follows_frame) {
  const CImageItem item = Item("a_0001_0001_C.class", 1, 1);
  struct Case {
    std::int32_t frame;
    const char* other;
    const char* value;
  };
  const Case cases[] = {
      {0, "main", "_self"}, {1, "main", "_top"},         {2, "main", "_blank"},
      {3, "main", "main"},  {3, " a\"b ", " a&quot;b "},  // unchanged apart from escaping
      {4, "main", "_self"}, {-2, "main", "_self"},        // out of range: the default
  };
  for (const Case& c : cases) {
    ConverterSettings s;
    s.PresentationStyle = 0;
    s.Link = "https://example.com/?a=1&b=2";
    s.Frame = c.frame;
    s.OtherFrame = c.other;
    const std::string block = BuildParamBlock(s, {&item});
    EXPECT_EQ(Value(block, "TargetFrame"), c.value) << c.frame;
    EXPECT_EQ(Value(block, "Link"), "https://example.com/?a=1&amp;b=2");
  }
}

TEST(page_builder_test, frame_names_grow_past_three_digits) {
  EXPECT_EQ(FrameParamName(0), "Frame000");
  EXPECT_EQ(FrameParamName(7), "Frame007");
  EXPECT_EQ(FrameParamName(999), "Frame999");
  EXPECT_EQ(FrameParamName(1000), "Frame1000");

  std::vector<CImageItem> items;
  for (int i = 0; i < 1200; ++i) items.push_back(Item("img" + std::to_string(i), 100 + i, 50 + i));
  std::vector<const CImageItem*> frames;
  for (const auto& item : items) frames.push_back(&item);
  ConverterSettings s;
  s.PresentationStyle = 4;
  const std::string page = BuildPage("%WIDTH%x%HEIGHT%\r\n%PARAMS%", s, frames);
  EXPECT_EQ(page.substr(0, 8), "100x50\r\n");
  const auto names = Names(page);
  ASSERT_EQ(names.size(), 8u + 1200u);  // Style, FrameDelay, six common lines
  EXPECT_EQ(Value(page, "FrameCount"), "1200");
  for (std::size_t i = 0; i < 1200; ++i) {
    std::ostringstream expected;
    expected << "Frame" << (i < 10 ? "00" : i < 100 ? "0" : "") << i;
    ASSERT_EQ(names[8 + i], expected.str());
    ASSERT_EQ(Value(page, names[8 + i]), "img" + std::to_string(i));
  }
}

TEST(page_builder_test, placeholders) {
  const CImageItem item = Item("p_0800_0600_C.class", 800, 600);
  ConverterSettings s;
  s.PresentationStyle = 3;
  const std::string block = BuildParamBlock(s, {&item});
  struct Case {
    std::string tpl;
    std::string page;
  };
  const Case cases[] = {
      {"<%WIDTH%|%WIDTH%|%HEIGHT%|%HEIGHT%>\r\n%PARAMS%%PARAMS%",
       "<800|800|600|600>\r\n" + block + block},
      {"%width% %Height% %params% %WIDTH %WIDTH%%\r\n",
       "%width% %Height% %params% %WIDTH 800%\r\n"},
      {"no placeholders\r\n", "no placeholders\r\n"},
      {"", ""},
      // The width is put in first, so a %HEIGHT% that only forms afterwards is not replaced.
      {"%HEIGHT%WIDTH%", "%HEIGHT800"},
      {"%HEI%WIDTH%GHT%", "%HEI800GHT%"},
  };
  for (const Case& c : cases) EXPECT_EQ(BuildPage(c.tpl, s, {&item}), c.page) << c.tpl;

  // A zero size (unreadable image) is still written.
  const CImageItem zero = Item("z_0000_0000_C.class", 0, 0);
  EXPECT_EQ(BuildPage("%WIDTH%,%HEIGHT%", s, {&zero}), "0,0");
  // The frame's size, the borders added, of a picture claiming the largest size there is.
  const CImageItem huge = Item("h_2147483647_2147483647_C.class", 2147483647, 2147483647);
  s.BorderWidth = 1000;
  EXPECT_EQ(BuildPage("%BOXWIDTH%,%BOXHEIGHT%", s, {&huge}), "2147485647,2147485647");
}

TEST(page_builder_test, placeholders_typed_into_options_stay_as_typed) {
  const CImageItem item = Item("p_0800_0600_C.class", 800, 600);
  ConverterSettings s;
  s.PresentationStyle = 1;
  s.Text2ImageMessage = "%PARAMS%";
  s.MessageLoading = "%WIDTH% by %HEIGHT%";
  s.MessageStatus = "%PARAMS% again";
  const std::string page = BuildPage("[%PARAMS%]", s, {&item});
  EXPECT_EQ(Value(page, "Message"), "%PARAMS%");
  EXPECT_EQ(Value(page, "Loading"), "%WIDTH% by %HEIGHT%");
  EXPECT_EQ(Value(page, "Label"), "%PARAMS% again");
  EXPECT_EQ(page, "[" + BuildParamBlock(s, {&item}) + "]");
}

TEST(page_builder_test, text_to_image_page_for_one_image) {
  // The whole page for the worked example: "My photo.jpg", 800 x 600, Text to image.
  const CImageItem item = Item("My_photo_0800_0600_C.class", 800, 600);
  ConverterSettings s;
  s.PresentationStyle = 1;
  s.MessageLoading =
      "Bitte warten \xE2\x80\x93 l\xC3\xA4"
      "dt...";
  const std::string tpl = NormalizePageTemplate(
      "\xEF\xBB\xBF<object width=\"%WIDTH%\" height=\"%HEIGHT%\">\n%PARAMS%</object>\n");
  EXPECT_EQ(BuildPage(tpl, s, {&item}),
            "\xEF\xBB\xBF<object width=\"800\" height=\"600\">\r\n"
            "\t<param name=\"Style\" value=\"TextFirst\" />\r\n"
            "\t<param name=\"Message\" value=\"Press here\" />\r\n"
            "\t<param name=\"Loading\" value=\"Bitte warten &#x2013; l&#xE4;"
            "dt...\" />\r\n"
            "\t<param name=\"Label\" value=\"\" />\r\n"
            "\t<param name=\"TextColor\" value=\"FFFFFF\" />\r\n"
            "\t<param name=\"BorderColor\" value=\"000000\" />\r\n"
            "\t<param name=\"Border\" value=\"0\" />\r\n"
            "\t<param name=\"FrameCount\" value=\"1\" />\r\n"
            "\t<param name=\"Frame000\" value=\"My_photo_0800_0600_C.class\" />\r\n"
            "</object>\r\n");
}

// The preload links of a page: href and media of each.
struct Preload {
  std::string href, media;
};
std::vector<Preload> Preloads(const std::string& page) {
  std::vector<Preload> got;
  const std::regex link(
      "<link rel=\"preload\" as=\"fetch\" crossorigin=\"anonymous\" href=\"([^\"]*)\" "
      "media=\"([^\"]*)\">\r\n");
  for (std::sregex_iterator it(page.begin(), page.end(), link), end; it != end; ++it) {
    got.push_back({(*it)[1], (*it)[2]});
  }
  return got;
}

// A media list as the links write it ("(resolution: Rdppx) and (min-width: Apx) and
// (max-width: Bpx), ..."), read into its clauses; a missing bound reads as none.
struct MediaClause {
  double ratio = 0, min = 0, max = 1e9, minHeight = 0, maxHeight = 1e9;
};
std::vector<MediaClause> ReadMedia(const std::string& media) {
  std::vector<MediaClause> clauses;
  std::stringstream list(media);
  std::string text;
  const std::regex feature(
      "\\((resolution|min-width|max-width|min-height|max-height): ([0-9.]+)(dppx|px)\\)");
  while (std::getline(list, text, ',')) {
    MediaClause clause;
    for (std::sregex_iterator it(text.begin(), text.end(), feature), end; it != end; ++it) {
      const std::string name = (*it)[1];
      const double value = std::stod((*it)[2]);
      if (name == "resolution") clause.ratio = value;
      if (name == "min-width") clause.min = value;
      if (name == "max-width") clause.max = value;
      if (name == "min-height") clause.minHeight = value;
      if (name == "max-height") clause.maxHeight = value;
    }
    clauses.push_back(clause);
  }
  return clauses;
}

// Whether `media` matches a window `width` by `height` CSS pixels at `ratio`.
bool MediaMatches(const std::vector<MediaClause>& media, double width, double ratio,
                  double height = 800) {
  return std::any_of(media.begin(), media.end(), [&](const MediaClause& c) {
    return c.ratio == ratio && width >= c.min && width <= c.max && height >= c.minHeight &&
           height <= c.maxHeight;
  });
}

TEST(page_builder_test, preload_links_name_the_file_the_viewer_takes_first) {
  // The viewer's choice, told independently: the picture's place in device pixels, at
  // most the picture's own width; the smallest copy at least that wide, else the picture
  // itself. In a page of the body's margins alone the place is the window less the
  // margins and the box's borders; in a page whose box fits the window over its frame,
  // the frame is as large as the window less the margins (and the heading) allows,
  // keeping the picture's proportions, and the place the frame less the borders.
  const CImageItem photo = Item("photo_4000_3000_C.class", 4000, 3000);
  const std::vector<FrameCopy> copies = {{"photo_4000_3000_C_0640_0480.class", 640, 480, {}, {}},
                                         {"photo_4000_3000_C_1280_0960.class", 1280, 960, {}, {}},
                                         {"photo_4000_3000_C_1920_1440.class", 1920, 1440, {}, {}},
                                         {"photo_4000_3000_C_2560_1920.class", 2560, 1920, {}, {}}};
  struct Case {
    std::int32_t border;
    PreloadLayout layout;
  };
  const Case cases[] = {{0, {}}, {5, {}}, {0, {true, 0}}, {5, {true, 36}}};
  for (const Case& c : cases) {
    const std::string what =
        "border " + std::to_string(c.border) + (c.layout.fitsHeight ? ", fits" : "");
    const std::vector<Preload> links =
        Preloads(BuildPreloadLinks(photo, {4000, 3000}, copies, c.border, c.layout));
    ASSERT_EQ(links.size(), 5u) << what;
    std::vector<std::vector<MediaClause>> media;
    for (const Preload& l : links) media.push_back(ReadMedia(l.media));
    const std::vector<int> heights =
        c.layout.fitsHeight ? std::vector<int>{300, 501, 768, 1111, 2400} : std::vector<int>{800};
    for (const double ratio : {1.0, 1.5, 2.0, 2.625, 3.0, 4.0}) {
      for (const int height : heights) {
        for (int window = 240; window <= 3000; window += 7) {
          double place = std::min(4000.0, window - 16.0 - 2 * c.border);
          if (c.layout.fitsHeight) {
            // The frame: the picture and its borders, scaled down as a whole.
            const double fw = 4000.0 + 2 * c.border, fh = 3000.0 + 2 * c.border;
            const double frame =
                std::min({fw, window - 16.0, (height - 16.0 - c.layout.above) * fw / fh});
            place = std::min(frame - 2 * c.border, (frame * fh / fw - 2 * c.border) * 4 / 3);
          }
          const long need = std::min(4000L, std::lround(place * ratio));
          std::string want = photo.m_strProtectedName;
          for (const FrameCopy& copy : copies) {
            if (copy.width >= need) {
              want = copy.protectedName;
              break;
            }
          }
          std::vector<std::string> matched;
          for (std::size_t i = 0; i < links.size(); ++i) {
            if (MediaMatches(media[i], window, ratio, height)) matched.push_back(links[i].href);
          }
          ASSERT_EQ(matched, std::vector<std::string>{want})
              << "window " << window << " x " << height << " at " << ratio << ", " << what;
        }
      }
    }
    // A ratio outside the list gets none.
    for (std::size_t i = 0; i < links.size(); ++i)
      EXPECT_FALSE(MediaMatches(media[i], 500, 1.1)) << links[i].href;
  }
  // A copy as wide as the picture (a TIFF's) covers every window: the picture itself is
  // never taken.
  const std::vector<Preload> tiff =
      Preloads(BuildPreloadLinks(Item("t_0400_0300_C.class", 400, 300), {400, 300},
                                 {{"t_0400_0300_C_0400_0300.class", 400, 300, {}, {}}}, 0));
  ASSERT_EQ(tiff.size(), 1u);
  EXPECT_EQ(tiff[0].href, "t_0400_0300_C_0400_0300.class");
  for (const double ratio : {1.0, 2.0, 3.0}) {
    for (const int window : {240, 416, 417, 2000})
      EXPECT_TRUE(MediaMatches(ReadMedia(tiff[0].media), window, ratio));
  }
}

TEST(page_builder_test, preload_links_go_before_the_head_end_only_where_they_help) {
  const std::string tpl =
      "<head>\r\n<title>t</title>\r\n</head>\r\n<object>\r\n%PARAMS%</object>\r\n";
  const CImageItem photo = Item("ph&oto_2000_1500_C.class", 2000, 1500);

  const FrameCopies copies = {{{"ph&oto_2000_1500_C_0640_0480.class", 640, 480, {}, {}},
                               {"ph&oto_2000_1500_C_1280_0960.class", 1280, 960, {}, {}}}};
  ConverterSettings s;
  const std::string page = BuildPage(tpl, s, {&photo}, {}, copies);
  const std::size_t head_end = page.find("</head>");
  const std::vector<Preload> links = Preloads(page);
  ASSERT_EQ(links.size(), 3u);
  EXPECT_EQ(links[0].href, "ph&amp;oto_2000_1500_C_0640_0480.class");
  EXPECT_EQ(links[2].href, "ph&amp;oto_2000_1500_C.class");
  EXPECT_LT(page.find("<link"), head_end);
  EXPECT_GT(page.find("<link"), page.find("<title>"));
  // Without copies, for a slideshow, or in a template without a head: the template
  // filled in as before.
  struct Case {
    const char* what;
    std::int32_t style;
    const CImageItem* first;
    FrameCopies copies;
    std::string tpl;
  };
  const Case cases[] = {
      {"no copies", 0, &photo, {}, tpl},
      {"slideshow", StoredValue(Style::Slideshow), &photo, copies, tpl},
      {"no head", 0, &photo, copies, "<object>\r\n%PARAMS%</object>\r\n"},
  };
  for (const Case& c : cases) {
    s.PresentationStyle = c.style;
    const std::string built = BuildPage(c.tpl, s, {c.first}, {}, c.copies);
    EXPECT_EQ(built.find("<link"), std::string::npos) << c.what;
    std::string without = c.tpl;
    const std::size_t at = without.find("%PARAMS%");
    without.replace(at, 8, BuildParamBlock(s, {c.first}, {}, c.copies));
    EXPECT_EQ(built, without) << c.what;
  }
}

// The cells as a browser paints the markup's rectangles, in order, over the grid and the
// two cells around it: the fill each cell ends with ("" where none reached it), indexed
// from the grid's top left less two; and the nested <svg>'s viewBox.
struct Painted {
  int columns = 0;
  int rows = 0;
  std::vector<std::string> fills;  // (columns + 4) x (rows + 4)
  std::string at(int column, int row) const {
    return fills[static_cast<std::size_t>(row + 2) * (columns + 4) + column + 2];
  }
};

Painted Paint(const std::string& markup) {
  Painted p;
  const std::smatch box = [&] {
    std::smatch m;
    std::regex_search(markup, m,
                      std::regex("<svg class=\"vgi-preview\"[^>]* viewBox=\"0 0 (\\d+) (\\d+)\""));
    return m;
  }();
  if (box.empty()) return p;
  p.columns = std::stoi(box[1]);
  p.rows = std::stoi(box[2]);
  p.fills.assign(static_cast<std::size_t>(p.columns + 4) * (p.rows + 4), "");
  const std::string cells = markup.substr(box.position(0));
  const std::regex rect(
      "<rect( x=\"(-?\\d+)\")?( y=\"(-?\\d+)\")? width=\"(\\d+)\" height=\"(\\d+)\" "
      "fill=\"(#[0-9a-f]{3})\"/>");
  for (auto it = std::sregex_iterator(cells.begin(), cells.end(), rect);
       it != std::sregex_iterator(); ++it) {
    const std::smatch& m = *it;
    const int x = m[2].matched ? std::stoi(m[2]) : 0;
    const int y = m[4].matched ? std::stoi(m[4]) : 0;
    const int w = std::stoi(m[5]);
    const int h = std::stoi(m[6]);
    for (int row = std::max(y, -2); row < std::min(y + h, p.rows + 2); ++row) {
      for (int column = std::max(x, -2); column < std::min(x + w, p.columns + 2); ++column) {
        p.fills[static_cast<std::size_t>(row + 2) * (p.columns + 4) + column + 2] = m[7];
      }
    }
  }
  return p;
}

PreviewGrid Grid(int columns, int rows, const std::vector<std::uint32_t>& rgba) {
  PreviewGrid grid{columns, rows, {}};
  for (const std::uint32_t c : rgba) {
    grid.cells.push_back({static_cast<std::uint8_t>(c >> 24), static_cast<std::uint8_t>(c >> 16),
                          static_cast<std::uint8_t>(c >> 8), static_cast<std::uint8_t>(c)});
  }
  return grid;
}

TEST(page_builder_test, preview_markup_paints_each_cell_its_colour_out_to_beyond_the_place) {
  struct Case {
    const char* what;
    PreviewGrid grid;
    std::vector<std::string> want;  // each cell's fill, row by row
  };
  const Case cases[] = {
      {"one colour",
       Grid(3, 2, std::vector<std::uint32_t>(6, 0x102030FF)),
       {"#123", "#123", "#123", "#123", "#123", "#123"}},
      {"repeats along and down",
       Grid(3, 3,
            {0xFF0000FF, 0xFF0000FF, 0x0000FFFF, 0xFF0000FF, 0x00FF00FF, 0x00FF00FF, 0x0000FFFF,
             0x0000FFFF, 0xFF0000FF}),
       {"#f00", "#f00", "#00f", "#f00", "#0f0", "#0f0", "#00f", "#00f", "#f00"}},
      // Half transparent over the box's colour (blue), and clear: the box's colour.
      {"alpha", Grid(2, 1, {0xFFFFFF80, 0x00000000}), {"#88f", "#00f"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string markup = BuildPreviewMarkup(c.grid, {300, 200}, 5, 0xFF0000, 0);
    const Painted p = Paint(markup);
    ASSERT_EQ(p.columns, c.grid.columns);
    ASSERT_EQ(p.rows, c.grid.rows);
    for (int row = -2; row < p.rows + 2; ++row) {
      for (int column = -2; column < p.columns + 2; ++column) {
        // Beyond the grid, the nearest cell's colour.
        const int inRow = std::clamp(row, 0, p.rows - 1);
        const int inColumn = std::clamp(column, 0, p.columns - 1);
        EXPECT_EQ(p.at(column, row), c.want[static_cast<std::size_t>(inRow) * p.columns + inColumn])
            << column << "," << row;
      }
    }
  }
  // The box's colour over the frame, the cells in the picture's place inside the borders.
  const std::string markup =
      BuildPreviewMarkup(Grid(1, 1, {0x000000FF}), {300, 200}, 5, 0x3366CC, 7);
  EXPECT_EQ(
      markup.find("<rect width=\"310\" height=\"210\" fill=\"#CC6633\"/><svg class=\"vgi-preview\" "
                  "x=\"5\" y=\"5\" width=\"300\" height=\"200\" viewBox=\"0 0 1 1\""),
      0u)
      << markup;
  EXPECT_NE(markup.find("<filter id=\"vgi-blur-7\""), std::string::npos);
  EXPECT_NE(markup.find("filter=\"url(#vgi-blur-7)\""), std::string::npos);
  // One filter for a wide grid and a tall one: frames pasted from several pages into one
  // may share an id, and whichever filter it names serves them all.
  const auto filterOf = [](const PreviewGrid& grid) {
    const std::string m = BuildPreviewMarkup(grid, {300, 200}, 0, 0, 0);
    const std::size_t at = m.find("<filter");
    return m.substr(at, m.find("</filter>") - at);
  };
  EXPECT_EQ(filterOf(Grid(8, 6, std::vector<std::uint32_t>(48, 0xFF))),
            filterOf(Grid(6, 8, std::vector<std::uint32_t>(48, 0xFF))));
  EXPECT_EQ(filterOf(Grid(8, 6, std::vector<std::uint32_t>(48, 0xFF))),
            filterOf(Grid(8, 1, std::vector<std::uint32_t>(8, 0xFF))));
  // No style attribute and no image: it shows under a strict policy.
  EXPECT_EQ(markup.find("style"), std::string::npos);
  EXPECT_EQ(markup.find("<image"), std::string::npos);
  // Without borders, no frame colour and the place at the frame's corner.
  EXPECT_EQ(BuildPreviewMarkup(Grid(1, 1, {0x000000FF}), {300, 200}, 0, 0, 0)
                .find("<svg class=\"vgi-preview\" width="),
            0u);
  // Nothing for no grid, a grid of the wrong length, or no size.
  EXPECT_EQ(BuildPreviewMarkup({}, {300, 200}, 5, 0, 0), "");
  EXPECT_EQ(BuildPreviewMarkup(Grid(2, 2, {0x000000FF}), {300, 200}, 5, 0, 0), "");
  EXPECT_EQ(BuildPreviewMarkup(Grid(1, 1, {0x000000FF}), {0, 200}, 5, 0, 0), "");
}

TEST(page_builder_test, the_preview_goes_into_the_frames_shape_where_the_picture_shows_first) {
  const std::string tpl =
      "<head>\r\n</head>\r\n<span class=\"vgi-frame\"><svg class=\"vgi-shape\" viewBox=\"0 0 "
      "%BOXWIDTH% %BOXHEIGHT%\" "
      "aria-hidden=\"true\"></svg><object>\r\n%PARAMS%</object></span>\r\n";
  const CImageItem photo = Item("p_0800_0600_C.class", 800, 600);
  const CImageItem other = Item("q_0800_0600_C.class", 800, 600);
  const PreviewGrid grid = Grid(2, 1, {0xFF0000FF, 0x0000FFFF});
  FrameCopies copies = {
      {{"p_0800_0600_C_0640_0480.class", 640, 480, "webp", grid}},
      {{"q_0800_0600_C_0640_0480.class", 640, 480, "webp", Grid(1, 1, {0x00FF00FF})}}};
  ConverterSettings s;
  s.BorderWidth = 4;
  const std::string markup = BuildPreviewMarkup(grid, {800, 600}, 4, s.BackColor, 0);
  const std::string shapeTag = "aria-hidden=\"true\">";
  struct Case {
    const char* what;
    Style style;
    bool shown;
  };
  const Case cases[] = {
      {"targeted link", Style::TargetedLink, true},
      {"image to text", Style::Image2Text, true},
      {"image to image", Style::Image2Image, true},
      {"slideshow: its first picture's", Style::Slideshow, true},
      {"text to image shows its message first", Style::Text2Image, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    s.PresentationStyle = StoredValue(c.style);
    const std::string page = BuildPage(tpl, s, {&photo, &other}, {}, copies);
    FrameCopies plain = copies;
    for (auto& frame : plain) frame.front().previewGrid = {};
    const std::string without = BuildPage(tpl, s, {&photo, &other}, {}, plain);
    // Without grids the page is as it was: the shape empty.
    EXPECT_NE(without.find(shapeTag + "</svg>"), std::string::npos);
    if (!c.shown) {
      EXPECT_EQ(page, without);
      continue;
    }
    const std::size_t at = page.find(shapeTag);
    ASSERT_NE(at, std::string::npos);
    EXPECT_EQ(page.compare(at + shapeTag.size(), markup.size(), markup), 0);
    EXPECT_EQ(
        page.substr(0, at + shapeTag.size()) + page.substr(at + shapeTag.size() + markup.size()),
        without);
  }
  // A template without a shape, or with an empty-element one, is filled in as before.
  s.PresentationStyle = 0;
  for (const std::string& otherTpl : {std::string("<object>\r\n%PARAMS%</object>\r\n"),
                                      std::string("<svg class=\"vgi-shape\"/>%PARAMS%")}) {
    FrameCopies plain = copies;
    plain[0].front().previewGrid = {};
    EXPECT_EQ(BuildPage(otherTpl, s, {&photo}, {}, copies),
              BuildPage(otherTpl, s, {&photo}, {}, plain));
  }
}

}  // namespace
}  // namespace vg
