// The preview a page carries for a picture with copies: small, upright, of the picture's
// shape and colours, the same whether the copies were made anew or left as they were.
#include "copies/copy_preview.h"

#include <gtest/gtest.h>
#include <webp/decode.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "copies/tests/copies_test_util.h"
#include "core/tests/test_util.h"

namespace vg {
namespace {

using test::TempDir;

struct Pixels {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> rgb;
};

// The preview decoded by libwebp, as RGB.
Pixels DecodePreview(const std::string& preview) {
  Pixels p;
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(preview.data());
  std::uint8_t* rgb = WebPDecodeRGB(bytes, preview.size(), &p.width, &p.height);
  if (rgb) {
    p.rgb.assign(rgb, rgb + static_cast<std::size_t>(p.width) * p.height * 3);
    WebPFree(rgb);
  }
  return p;
}

// `file` upright and resized by ImageMagick to exactly `width` x `height`, as RGB.
Pixels ImageMagickAt(const std::filesystem::path& file, int width, int height) {
  const std::string size = std::to_string(width) + "x" + std::to_string(height);
  const auto rgb = file.parent_path() / "reference.rgb";
  Sh("convert " + Quote(file) + " -auto-orient -resize " + size + "! -depth 8 " +
     Quote("rgb:" + rgb.string()));
  const std::string bytes = test::ReadBytes(rgb);
  return {width, height, std::vector<std::uint8_t>(bytes.begin(), bytes.end())};
}

// The mean difference of two pictures' samples, 0 to 255.
double MeanDifference(const Pixels& a, const Pixels& b) {
  if (a.rgb.size() != b.rgb.size() || a.rgb.empty()) return 255;
  double sum = 0;
  for (std::size_t i = 0; i < a.rgb.size(); ++i) sum += std::abs(a.rgb[i] - b.rgb[i]);
  return sum / static_cast<double>(a.rgb.size());
}

TEST(CopyPreview, IsSmallUprightAndLikeThePicture) {
  TempDir dir;
  MakeCorners(dir / "wide.jpg", 400, 300, "-quality 92");
  MakeCorners(dir / "tall.png", 150, 420);
  // Stored 400 x 300 on its side: shown 300 x 400, and so must its preview be.
  MakeCorners(dir / "turned.jpg", 400, 300, "-quality 92");
  InsertJpegSegment(dir / "turned.jpg", 0xE1, ExifOrientation(6));
  // Blocks of random colours, two preview pixels each: as much detail as a preview keeps,
  // the hardest case for the byte bound.
  Sh("convert -size 16x12 xc: +noise Random -scale 400x300 " + Quote(dir / "blocks.png"));
  struct Case {
    const char* file;
    int width;  // of the preview
    int height;
    double within;  // mean difference from ImageMagick's resize
  };
  const Case cases[] = {
      {"wide.jpg", 32, 24, 12},
      {"tall.png", 11, 32, 12},
      {"turned.jpg", 24, 32, 12},
      {"blocks.png", 32, 24, 40},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    const Converted made = MakeCopies(dir / c.file, dir / "out", {100, 200});
    ASSERT_FALSE(made.outcome.copies.empty());
    const std::string& preview = made.outcome.preview;
    ASSERT_FALSE(preview.empty());
    EXPECT_LE(preview.size(), kMaxPreviewBytes);
    const Pixels p = DecodePreview(preview);
    EXPECT_EQ(p.width, c.width);
    EXPECT_EQ(p.height, c.height);
    // Wrong way round, its corners swap places: red against black differs by about 170.
    EXPECT_LT(MeanDifference(p, ImageMagickAt(dir / c.file, p.width, p.height)), c.within);
  }
}

TEST(CopyPreview, ItsGridHoldsThePicturesColoursInCellsOfItsShape) {
  TempDir dir;
  MakeCorners(dir / "wide.jpg", 400, 300, "-quality 92");
  // Stored 400 x 300 on its side: shown 300 x 400, and so must its grid be.
  MakeCorners(dir / "turned.jpg", 400, 300, "-quality 92");
  InsertJpegSegment(dir / "turned.jpg", 0xE1, ExifOrientation(6));
  MakeCorners(dir / "strip.png", 420, 40);
  struct Case {
    const char* file;
    int columns;
    int rows;
  };
  const Case cases[] = {{"wide.jpg", 8, 6}, {"turned.jpg", 6, 8}, {"strip.png", 8, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    const Converted made = MakeCopies(dir / c.file, dir / "out", {100, 200});
    const PreviewGrid grid = MakePreviewGrid(made.outcome.preview);
    ASSERT_EQ(grid.columns, c.columns);
    ASSERT_EQ(grid.rows, c.rows);
    ASSERT_EQ(grid.cells.size(), static_cast<std::size_t>(c.columns) * c.rows);
    // Each cell near ImageMagick's average of its part of the picture; turned the wrong
    // way, the corners' colours would be far off.
    const Pixels want = ImageMagickAt(dir / c.file, c.columns, c.rows);
    for (std::size_t i = 0; i < grid.cells.size(); ++i) {
      const PreviewCell& cell = grid.cells[i];
      EXPECT_EQ(cell.alpha, 255);
      const int got[] = {cell.red, cell.green, cell.blue};
      for (int k = 0; k < 3; ++k) EXPECT_NEAR(got[k], want.rgb[i * 3 + k], 24) << "cell " << i;
    }
  }
  // Nothing to make a grid of.
  EXPECT_TRUE(MakePreviewGrid("").empty());
  EXPECT_TRUE(MakePreviewGrid("RIFF\x10\0\0\0WEBPVP8 \x04\0\0\0abcd").empty());
}

TEST(CopyPreview, IsTheSameWhenTheCopiesAreLeftAsTheyWere) {
  TempDir dir;
  MakeCorners(dir / "a.jpg", 400, 300);
  for (const std::string key : {"", "example.com"}) {
    SCOPED_TRACE(key);
    const auto out = dir / ("out" + key);
    const Converted first = MakeCopies(dir / "a.jpg", out, {100, 200}, key);
    ASSERT_EQ(first.outcome.encoded, 2u);
    ASSERT_FALSE(first.outcome.preview.empty());
    // Every copy current: read back from the smallest copy's file.
    const Converted again = MakeCopies(dir / "a.jpg", out, {100, 200}, key);
    EXPECT_EQ(again.outcome.encoded, 0u);
    EXPECT_EQ(again.outcome.preview, first.outcome.preview);
    EXPECT_EQ(again.outcome.previewGrid.cells.size(), first.outcome.previewGrid.cells.size());
    EXPECT_FALSE(again.outcome.previewGrid.empty());
    // Only the larger made again: the smallest is read back all the same.
    std::filesystem::remove(out / "a_0400_0300_C_0200_0150.class");
    const Converted partly = MakeCopies(dir / "a.jpg", out, {100, 200}, key);
    EXPECT_EQ(partly.outcome.encoded, 1u);
    EXPECT_EQ(partly.outcome.preview, first.outcome.preview);
  }
}

TEST(CopyPreview, NoneWithoutCopiesOrFromBytesThatAreNoWebP) {
  TempDir dir;
  MakeCorners(dir / "small.png", 80, 60);
  const Converted none = MakeCopies(dir / "small.png", dir / "out", {100, 200});
  EXPECT_TRUE(none.outcome.copies.empty());
  EXPECT_TRUE(none.outcome.preview.empty());
  const std::string junk = "RIFF\x10\0\0\0WEBPVP8 \x04\0\0\0abcd";
  EXPECT_TRUE(MakePreview(reinterpret_cast<const std::uint8_t*>(junk.data()), junk.size()).empty());
  EXPECT_TRUE(MakePreview(nullptr, 0).empty());
}

}  // namespace
}  // namespace vg
