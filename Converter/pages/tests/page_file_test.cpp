/*
 * Checks how page templates are loaded and how pages and frame captions are produced.
 * LoadPageTemplate reads a template's bytes as they stand but gives every line a CR LF end. A
 * missing template, or a folder in its place, is a failure that names the file. WritePage must
 * write exactly what BuildPage builds from the same template, settings and frames, and leave no
 * temporary file behind. ReadFrameCaptions takes each frame's PNG Description unless the settings
 * give a caption, and cuts one longer than 1000 bytes with a warning.
 */
#include <gtest/gtest.h>

#include "core/tests/caption_fixtures.h"
#include "core/tests/test_util.h"
#include "core/utf8_path.h"
#include "pages/page_builder.h"
#include "pages/page_file.h"

namespace vg {
namespace {

using test::ListFolder;
using test::ReadBytes;
using test::TempDir;
using test::WriteBytes;

// Only the protected name and size are set, so no file stands behind the item; WritePage and
// BuildPage work from these fields alone.
CImageItem Item(const std::string& protected_name, std::int32_t width, std::int32_t height) {
  CImageItem item;
  item.m_strProtectedName = protected_name;
  item.m_nWidth = width;
  item.m_nHeight = height;
  return item;
}

TEST(page_file_test, template_is_read_byte_for_byte_with_cr_lf_line_ends) {
  TempDir dir;
  const auto file = dir / "template.html";
  // The input mixes a bare LF, a CR LF and a missing final line end. The expected text shows that
  // each of these becomes CR LF, and that the BOM and the lone 0xE9 byte pass unchanged.
  WriteBytes(file, "\xEF\xBB\xBF<p>%WIDTH%</p>\nline two\r\n\xE9 last");
  const Result<std::string> tpl = LoadPageTemplate(file);
  ASSERT_TRUE(tpl);
  EXPECT_EQ(*tpl, "\xEF\xBB\xBF<p>%WIDTH%</p>\r\nline two\r\n\xE9 last\r\n");

  // A non-ASCII folder name is reached through the UTF-8 path helper.
  const auto folder = dir.path() / PathFromUtf8("Caf\xC3\xA9");
  std::filesystem::create_directory(folder);
  WriteBytes(folder / "template.html", "x");
  const Result<std::string> other = LoadPageTemplate(folder / "template.html");
  ASSERT_TRUE(other);
  EXPECT_EQ(*other, "x\r\n");
}

// No template, and a failure naming the file as the page template.
TEST(page_file_test, missing_template_is_a_failure_naming_it) {
  TempDir dir;
  // A folder where the file should be is no template either.
  std::filesystem::create_directory(dir / "folder.html");
  // The missing file and the folder must give the same failure text, differing only in the path.
  for (const char* name : {"template.html", "folder.html"}) {
    const Result<std::string> tpl = LoadPageTemplate(dir / name);
    ASSERT_FALSE(tpl) << name;
    EXPECT_EQ(DescribeFailure(tpl.failure()),
              "the page template " + PathToUtf8(dir / name) + ": cannot be read");
  }
}

TEST(page_file_test, page_is_written_as_built_and_replaces_an_old_one) {
  TempDir dir;
  const CImageItem item = Item("My_photo_0800_0600_C.class", 800, 600);
  ConverterSettings s;
  s.PresentationStyle = 1;
  s.MessageLoading = "\xC3\xA9";
  const std::string tpl = NormalizePageTemplate("<w>%WIDTH%</w>\n%PARAMS%");
  const auto page = dir.path() / PathFromUtf8("My photo.html");
  // The old file is longer than the new page, so the written page equals BuildPage only if the old
  // bytes are truncated.
  WriteBytes(page, "an older, longer page that must not show through");

  ASSERT_TRUE(WritePage(tpl, s, page, {&item}));
  const std::string written = ReadBytes(page);
  EXPECT_EQ(written, BuildPage(tpl, s, {&item}));
  // The UTF-8 é in MessageLoading must reach the page as a numeric reference, leaving no 0xC3 lead
  // byte anywhere in it.
  EXPECT_NE(written.find("value=\"&#xE9;\""), std::string::npos) << "é as a reference";
  EXPECT_EQ(written.find('\xC3'), std::string::npos);
  EXPECT_EQ(ListFolder(dir.path()), std::vector<std::string>{"My photo.html"})
      << "no temporary left";
}

TEST(page_file_test, frame_captions_come_from_the_files_unless_given) {
  TempDir dir;
  WriteBytes(dir / "described.png", test::PngWith(test::PngText("Description", "Harbour")));
  WriteBytes(dir / "plain.png", test::PngWith(""));
  const auto described = CreateImageItem((dir / "described.png").string());
  const auto plain = CreateImageItem((dir / "plain.png").string());
  const std::vector<const CImageItem*> frames{described.get(), plain.get()};
  ConverterSettings s;
  // A PNG without a Description chunk gives an empty caption in its place, not an absent one.
  EXPECT_EQ(ReadFrameCaptions(s, frames), (std::vector<std::string>{"Harbour", ""}));
  s.Caption = "Given";
  EXPECT_EQ(ReadFrameCaptions(s, frames), (std::vector<std::string>{"Given", "Given"}));
}

// A caption longer than the page takes is cut, and the run is told which file's: one of
// exactly the limit is not.
TEST(page_file_test, a_caption_cut_to_the_limit_warns_naming_its_file) {
  TempDir dir;
  const std::string words = "Harbour at dusk, the boats in. ";
  std::string long_text;
  while (long_text.size() < 1070) long_text += words;
  WriteBytes(dir / "long.png", test::PngWith(test::PngText("Description", long_text)));
  WriteBytes(dir / "full.png", test::PngWith(test::PngText("Description", std::string(1000, 'x'))));
  const auto cut = CreateImageItem((dir / "long.png").string());
  const auto full = CreateImageItem((dir / "full.png").string());
  ConverterSettings s;
  std::vector<std::string> warnings;
  // Warnings come one per frame, in frame order, and are empty where nothing was cut: the
  // 1000-byte caption is exactly at the limit.
  const std::vector<std::string> captions = ReadFrameCaptions(s, {full.get(), cut.get()}, warnings);
  ASSERT_EQ(warnings.size(), 2u);
  EXPECT_EQ(captions[0], std::string(1000, 'x'));
  EXPECT_EQ(warnings[0], "");
  EXPECT_LE(captions[1].size(), 1000u);
  EXPECT_EQ(warnings[1],
            cut->GetFullPath() +
                ": its caption is longer than 1000 bytes; the page has it cut to that length");
  // A caption given for the run is the author's own: nothing to warn of.
  s.Caption = "Given";
  // The call replaces the warnings vector rather than appending to it: one frame gives one empty
  // entry.
  ReadFrameCaptions(s, {cut.get()}, warnings);
  EXPECT_EQ(warnings, std::vector<std::string>{""});
}

TEST(page_file_test, empty_template_writes_an_empty_page) {
  TempDir dir;
  const CImageItem item = Item("a_0001_0001_C.class", 1, 1);
  // An empty template still creates the page file and succeeds.
  ASSERT_TRUE(WritePage("", ConverterSettings{}, dir / "a.html", {&item}));
  EXPECT_TRUE(std::filesystem::exists(dir / "a.html"));
  EXPECT_EQ(ReadBytes(dir / "a.html"), "");
}

TEST(page_file_test, nothing_is_touched_when_the_page_cannot_be_written) {
  TempDir dir;
  const CImageItem item = Item("a_0001_0001_C.class", 1, 1);
  const std::string tpl = "%PARAMS%";

  // An empty frame list: false, and an existing page stays exactly as it was.
  WriteBytes(dir / "slideshow.html", "old page");
  // With no frames, WritePage refuses before touching the target, so the old page keeps its bytes.
  EXPECT_FALSE(WritePage(tpl, ConverterSettings{}, dir / "slideshow.html", {}));
  EXPECT_EQ(ReadBytes(dir / "slideshow.html"), "old page");
  EXPECT_FALSE(WritePage(tpl, ConverterSettings{}, dir / "new.html", {}));
  EXPECT_FALSE(std::filesystem::exists(dir / "new.html"));

  // A missing folder.
  EXPECT_FALSE(WritePage(tpl, ConverterSettings{}, dir / "missing" / "a.html", {&item}));
  // A folder in the page's place is not replaced.
  std::filesystem::create_directory(dir / "taken.html");
  WriteBytes(dir / "taken.html" / "inside", "kept");
  EXPECT_FALSE(WritePage(tpl, ConverterSettings{}, dir / "taken.html", {&item}));
  EXPECT_EQ(ReadBytes(dir / "taken.html" / "inside"), "kept");

  // Neither the refused pages nor any temporary files were left in the folder.
  EXPECT_EQ(ListFolder(dir.path()), (std::vector<std::string>{"slideshow.html", "taken.html"}));
}

}  // namespace
}  // namespace vg
