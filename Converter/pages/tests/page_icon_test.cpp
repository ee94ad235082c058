#include "pages/page_icon.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

namespace vg {
namespace {

std::string ReadAll(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The icon is written whole, and left untouched when it is there already; its bytes
// are an SVG document of ASCII alone, which any server sends as it stands.
TEST(page_icon_test, written_once_and_kept_when_the_same) {
  const std::string text(PageIconText());
  EXPECT_EQ(text.rfind("<svg xmlns=\"http://www.w3.org/2000/svg\"", 0), 0u);
  EXPECT_NE(text.find("</svg>\r\n"), std::string::npos);
  for (const char ch : text) EXPECT_LT(static_cast<unsigned char>(ch), 0x80u);
  const auto dir = std::filesystem::path(testing::TempDir()) / "vg-page-icon";
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  const auto file = dir / kPageIconName;
  EXPECT_EQ(UpdatePageIcon(file, EExistingFile::kKeepIfSame), EFileUpdate::kWritten);
  EXPECT_EQ(ReadAll(file), text);
  EXPECT_EQ(UpdatePageIcon(file, EExistingFile::kKeepIfSame), EFileUpdate::kUnchanged);
  EXPECT_EQ(UpdatePageIcon(file, EExistingFile::kReplace), EFileUpdate::kWritten);
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace vg
