/*
 * Tests of the gallery page builder: the exact markup BuildGalleryPage produces for a small
 * gallery, the links GalleryLink makes for each style, the preview shapes and their blur filters,
 * the title GalleryTitle falls back to, and which existing index files MayWriteGalleryPage lets
 * UpdateGalleryPage overwrite. Item builds a CImageItem whose protected name follows the
 * base_WWWW_HHHH_C.class pattern the expected pages name. The entries pair each item with a
 * caption, its copies (name, size, format, preview) and its link. The last test needs a POSIX
 * system for mkfifo and runs its check in a guarded child.
 */
#include "pages/gallery_page.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <regex>

#include "core/tests/hang_guard.h"
#include "core/tests/test_util.h"

namespace vg {
namespace {

using test::TempDir;
using test::WriteBytes;

// The four-digit, zero-padded fields give "a_0800_0600_C.class" for Item("a", 800, 600), the
// Frame000 value the first test expects.
CImageItem Item(const std::string& base, std::int32_t width, std::int32_t height) {
  char name[64];
  std::snprintf(name, sizeof name, "_%04d_%04d_C.class", width, height);
  CImageItem item;
  item.m_strBaseName = base;
  item.m_strProtectedName = base + name;
  item.m_nWidth = width;
  item.m_nHeight = height;
  return item;
}

// The style and Frame are set away from the defaults, yet every box is expected with Style
// "ImageLink" and TargetFrame "_self". The title's spaces are trimmed and its é, <, & and > are
// escaped. b and c have no caption, so their names fall back to their base names.
TEST(gallery_page_test, the_page_holds_one_link_box_per_picture_with_its_lines) {
  ConverterSettings settings;
  settings.PresentationStyle = StoredValue(Style::Text2Image);  // the boxes are links all the same
  settings.Frame = StoredValue(LinkFrame::Blank);
  settings.GalleryTitle = "  Caf\xC3\xA9 <&>  ";
  settings.Watermark = "W";
  settings.BorderWidth = 2;
  const CImageItem a = Item("a", 800, 600);
  const CImageItem b = Item("b", 30, 40);
  const CImageItem c = Item("c", 800, 600);  // stored on its side: its copies are upright
  const std::vector<GalleryEntry> entries = {
      {&a, "Alpha", {{"a_0800_0600_C_0640_0480.class", 640, 480, {}, {}}}, "a.html"},
      {&b, "", {}, "b.html"},
      {&c, "", {{"c_0800_0600_C_0480_0640.class", 480, 640, {}, {}}}, "c.html"},
  };
  // The parameters every box shares; Border follows BorderWidth 2, and Label stays empty.
  const std::string params =
      "\t<param name=\"Loading\" value=\"Please wait while the image downloads...\" />\r\n"
      "\t<param name=\"Label\" value=\"\" />\r\n"
      "\t<param name=\"Watermark\" value=\"W\" />\r\n"
      "\t<param name=\"TextColor\" value=\"FFFFFF\" />\r\n"
      "\t<param name=\"BorderColor\" value=\"000000\" />\r\n"
      "\t<param name=\"Border\" value=\"2\" />\r\n"
      "\t<param name=\"FrameCount\" value=\"1\" />\r\n";
  // The frame: the picture's size as shown with the borders, then the box.
  const auto frame = [](const std::string& w, const std::string& h, const std::string& link) {
    return "<li><span class=\"vgi-frame\"><svg class=\"vgi-shape\" viewBox=\"0 0 " + w + " " + h +
           "\" width=\"" + w + "\" height=\"" + h + "\" aria-hidden=\"true\"></svg>" +
           "<object class=\"vgi\" width=\"" + std::to_string(std::stoi(w) - 4) + "\" height=\"" +
           std::to_string(std::stoi(h) - 4) + "\">\r\n" +
           "\t<param name=\"Style\" value=\"ImageLink\" />\r\n"
           "\t<param name=\"Link\" value=\"" +
           link +
           "\" />\r\n"
           "\t<param name=\"TargetFrame\" value=\"_self\" />\r\n";
  };
  // The text shown without JavaScript: a link naming the caption, or the base name when the
  // caption is empty.
  const auto without = [](const std::string& link, const std::string& name) {
    return "</object><span class=\"vgi-without\"><a class=\"vgi-name\" href=\"" + link + "\">" +
           name +
           "</a> This picture needs JavaScript: its viewer, vgi.js, could not be loaded or "
           "JavaScript is off.</span></span></li>\r\n";
  };
  const std::string expected =
      "<!DOCTYPE html>\r\n<html lang=\"en\">\r\n<head>\r\n<meta charset=\"utf-8\">\r\n"
      "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\r\n"
      "<meta name=\"generator\" content=\"Vellagard Web Converter\">\r\n"
      "<title>Caf&#xE9; &lt;&amp;&gt;</title>\r\n"
      "<meta name=\"description\" content=\"Caf&#xE9; &lt;&amp;&gt;: 3 pictures\">\r\n"
      "<link rel=\"icon\" href=\"vgi-icon.svg\" type=\"image/svg+xml\">\r\n"
      "<link rel=\"stylesheet\" href=\"vgi.css\">\r\n<script src=\"vgi.js\" defer></script>\r\n"
      "</head>\r\n<body class=\"vgi-gallery-page\">\r\n<main>\r\n"
      "<h1 class=\"vgi-gallery-title\">Caf&#xE9; &lt;&amp;&gt;</h1>\r\n"
      "<ul class=\"vgi-gallery\">\r\n" +
      frame("804", "604", "a.html") + params +
      "\t<param name=\"Frame000\" value=\"a_0800_0600_C.class\" />\r\n"
      "\t<param name=\"Caption000\" value=\"Alpha\" />\r\n"
      "\t<param name=\"Copies000\" value=\"a_0800_0600_C_0640_0480.class 640x480\" />\r\n" +
      without("a.html", "Alpha") + frame("34", "44", "b.html") + params +
      "\t<param name=\"Frame000\" value=\"b_0030_0040_C.class\" />\r\n" + without("b.html", "b") +
      frame("604", "804", "c.html") + params +
      "\t<param name=\"Frame000\" value=\"c_0800_0600_C.class\" />\r\n"
      "\t<param name=\"Copies000\" value=\"c_0800_0600_C_0480_0640.class 480x640\" />\r\n" +
      without("c.html", "c") + "</ul>\r\n</main>\r\n</body>\r\n</html>\r\n";
  // The built page must also be recognized by IsOwnGalleryPage.
  const std::string page = BuildGalleryPage(settings, entries);
  EXPECT_EQ(page, expected);
  EXPECT_TRUE(IsOwnGalleryPage(page));
}

// Outside the slideshow the index is ignored and the base name is percent-encoded: space, #, ? and
// % and each UTF-8 byte of é. In the slideshow the link names the picture counted from 1, so index
// 11 gives "#12".
TEST(gallery_page_test, links_name_each_page_or_the_slideshow_at_its_picture) {
  ConverterSettings settings;
  EXPECT_EQ(GalleryLink(settings, Item("photo", 1, 1), 4), "photo.html");
  EXPECT_EQ(GalleryLink(settings, Item("a b#?%\xC3\xA9", 1, 1), 0), "a%20b%23%3F%25%C3%A9.html");
  settings.PresentationStyle = StoredValue(Style::Slideshow);
  EXPECT_EQ(GalleryLink(settings, Item("photo", 1, 1), 0), "slideshow.html#1");
  EXPECT_EQ(GalleryLink(settings, Item("photo", 1, 1), 11), "slideshow.html#12");
}

TEST(gallery_page_test, each_box_with_a_preview_holds_it_in_its_shape_under_its_own_filter) {
  ConverterSettings settings;
  const CImageItem a = Item("a", 800, 600);
  const CImageItem b = Item("b", 300, 400);
  const CImageItem c = Item("c", 800, 600);
  const PreviewGrid red{1, 1, {{255, 0, 0, 255}}};
  const PreviewGrid blue{1, 1, {{0, 0, 255, 255}}};
  const std::vector<GalleryEntry> entries = {
      {&a, "", {{"a_0800_0600_C_0640_0480.class", 640, 480, "webp", red}}, "a.html"},
      {&b, "", {}, "b.html"},
      {&c, "", {{"c_0800_0600_C_0640_0480.class", 640, 480, "webp", blue}}, "c.html"},
  };
  const std::string page = BuildGalleryPage(settings, entries);
  // Each box's shape, in order: a's and c's hold their own preview, b's none.
  std::vector<std::string> shapes;
  // Each shape is the text between the svg's opening tag and the object that follows it.
  const std::string open = "aria-hidden=\"true\">";
  for (std::size_t at = page.find(open); at != std::string::npos; at = page.find(open, at)) {
    at += open.size();
    shapes.push_back(page.substr(at, page.find("</svg><object", at) - at));
  }
  ASSERT_EQ(shapes.size(), 3u);
  // The last argument follows the entry's position, 0 for a and 2 for c, while b, without copies,
  // has an empty shape.
  EXPECT_EQ(shapes[0],
            BuildPreviewMarkup(red, {800, 600}, settings.BorderWidth, settings.BackColor, 0));
  EXPECT_EQ(shapes[1], "");
  EXPECT_EQ(shapes[2],
            BuildPreviewMarkup(blue, {800, 600}, settings.BorderWidth, settings.BackColor, 2));
  // Every filter id once on the page, and each box uses its own.
  const std::regex id("<filter id=\"([^\"]+)\"");
  std::vector<std::string> ids;
  for (auto it = std::sregex_iterator(page.begin(), page.end(), id); it != std::sregex_iterator();
       ++it) {
    ids.push_back((*it)[1]);
  }
  ASSERT_EQ(ids.size(), 2u);
  EXPECT_NE(ids[0], ids[1]);
  EXPECT_NE(shapes[0].find("url(#" + ids[0] + ")"), std::string::npos);
  EXPECT_NE(shapes[2].find("url(#" + ids[1] + ")"), std::string::npos);

  // A long gallery: the first boxes carry theirs, the rest none.
  const std::vector<GalleryEntry> many(30, entries[0]);
  const std::string longPage = BuildGalleryPage(settings, many);
  std::size_t filters = 0;
  for (std::size_t at = longPage.find("<filter"); at != std::string::npos;
       at = longPage.find("<filter", at + 1)) {
    ++filters;
  }
  EXPECT_EQ(filters, 24u);
  EXPECT_NE(longPage.find("id=\"vgi-blur-23\""), std::string::npos);
}

// A trailing slash or "/." still yields the last real folder name, and a title of only blanks
// counts as none.
TEST(gallery_page_test, a_blank_title_is_the_target_folders_name) {
  ConverterSettings settings;
  for (const char* target : {"/srv/www/holiday", "/srv/www/holiday/", "/srv/www/holiday/."}) {
    settings.Target = target;
    EXPECT_EQ(GalleryTitle(settings), "holiday") << target;
  }
  settings.GalleryTitle = " \t";
  EXPECT_EQ(GalleryTitle(settings), "holiday");
}

// An index that is missing, or one this code wrote, may be written; a hand-made page may not.
TEST(gallery_page_test, only_a_missing_index_or_our_own_may_be_written) {
  TempDir dir;
  const auto page = dir / "index.html";
  EXPECT_TRUE(MayWriteGalleryPage(page));
  ConverterSettings settings;
  settings.Target = dir.path().string();
  // Even with no entries a page is written. A second identical update reports kUnchanged.
  ASSERT_EQ(UpdateGalleryPage(settings, {}, page, EExistingFile::kKeepIfSame),
            EFileUpdate::kWritten);
  EXPECT_TRUE(MayWriteGalleryPage(page));
  EXPECT_EQ(UpdateGalleryPage(settings, {}, page, EExistingFile::kKeepIfSame),
            EFileUpdate::kUnchanged);
  WriteBytes(page, "<!DOCTYPE html><title>Mine</title>");
  EXPECT_FALSE(MayWriteGalleryPage(page));

  // Anything but a regular file is not ours, and is not read: a FIFO is not waited on.
  std::filesystem::remove(page);
  ASSERT_EQ(::mkfifo(page.c_str(), 0600), 0);
  // RunGuarded runs the check where a blocking open on the FIFO shows up as an unfinished child
  // instead of hanging the test. Afterwards the path must still be the FIFO.
  const test::ChildReport r =
      test::RunGuarded([&page] { return MayWriteGalleryPage(page) ? "may" : "may not"; });
  ASSERT_TRUE(r.finished) << "waited on the FIFO";
  EXPECT_EQ(r.text, "may not");
  EXPECT_TRUE(std::filesystem::is_fifo(page));
}

}  // namespace
}  // namespace vg
