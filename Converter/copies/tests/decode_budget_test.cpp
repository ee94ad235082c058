// Decoding within the budget: each library path admits its buffers before allocating
// them, a picture over the budget is decoded smaller where its library can, and a file
// that claims more than it holds is refused by what it claims, not by what it costs.
// Small budgets stand in for the real one, so small fixtures show each limit.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include <jpeglib.h>

#include "copies/image_decode.h"
#include "copies/tests/copies_test_util.h"
#include "core/tests/test_util.h"

namespace vg {
namespace {

using test::ReadBytes;
using test::TempDir;
using test::WriteBytes;

struct Decoded {
  bool ok = false;
  DecodedImage image;
  std::string error;
};

Decoded Decode(const std::filesystem::path& file, EImageFormat format, int need,
               std::uint64_t budget = kDecodeBudgetBytes) {
  Decoded d;
  DecodeLimits limits;
  limits.budgetBytes = budget;
  Result<DecodedImage> decoded = DecodeImageFile(file, format, need, need, limits);
  d.ok = decoded.ok();
  if (d.ok) d.image = std::move(*decoded);
  else d.error = decoded.failure().reason;
  return d;
}

// Sets a big-endian 16-bit value.
void PutBe16(std::string& bytes, std::size_t at, unsigned value) {
  bytes[at] = static_cast<char>(value >> 8);
  bytes[at + 1] = static_cast<char>(value & 0xFF);
}

// A JPEG's frame header claims `width` x `height` (the data stays that of the small
// picture).
void ClaimJpegSize(const std::filesystem::path& file, unsigned width, unsigned height) {
  std::string bytes = ReadBytes(file);
  std::size_t sof = std::string::npos;
  for (char marker : {'\xC0', '\xC1', '\xC2'}) {
    sof = bytes.find(std::string("\xFF") + marker);
    if (sof != std::string::npos) break;
  }
  ASSERT_NE(sof, std::string::npos);
  PutBe16(bytes, sof + 5, height);
  PutBe16(bytes, sof + 7, width);
  WriteBytes(file, bytes);
}

TEST(DecodeBudget, LibraryBuffersCountBeforeThePixels) {
  TempDir dir;
  // 16-bit RGBA rows: libpng's two rows of 8 bytes a pixel make this 3000 x 1 picture
  // cost more than its decoded pixels.
  const auto wide = dir / "wide.png";
  Sh("convert -size 3000x1 gradient:red-blue -alpha set -channel A -evaluate set 50% "
     "-depth 16 " +
     Quote(wide));
  EXPECT_TRUE(Decode(wide, EImageFormat::kPng, 100, 100000).ok);
  Decoded d = Decode(wide, EImageFormat::kPng, 100, 40000);
  EXPECT_FALSE(d.ok);
  EXPECT_EQ(d.error, "too large to make copies: 3000 pixels");
  EXPECT_TRUE(d.image.pixels.empty());

  // A progressive JPEG's coefficient arrays are whole-picture at any scale: a frame
  // header claiming 60000 x 60000 is refused before they are asked for, where a baseline
  // one is decoded at 1/8 and fails only at its missing data.
  const auto progressive = dir / "progressive.jpg";
  Sh("convert -size 64x48 gradient:red-blue -interlace Plane " + Quote(progressive));
  ClaimJpegSize(progressive, 60000, 60000);
  d = Decode(progressive, EImageFormat::kJpeg, 100);
  EXPECT_FALSE(d.ok);
  EXPECT_EQ(d.error, "too large to make copies: 3600000000 pixels");

  // A lossless WebP is held whole inside libwebp at any scale.
  const auto lossless = dir / "lossless.webp";
  Sh("convert -size 400x300 gradient:red-blue -define webp:lossless=true " + Quote(lossless));
  d = Decode(lossless, EImageFormat::kWebp, 100, 400 * 300 * 4);
  EXPECT_FALSE(d.ok);
  EXPECT_EQ(d.error, "too large to make copies: 120000 pixels");
}

// JPEG's DCT scaling and libwebp's scaled decoding take a picture over the budget at the
// largest size that fits, rather than refusing it.
TEST(DecodeBudget, APictureOverTheBudgetIsDecodedSmallerWhereTheLibraryScales) {
  TempDir dir;
  const auto jpeg = dir / "photo.jpg";
  Sh("convert -size 1600x1200 plasma:fractal -seed 3 " + Quote(jpeg));
  const auto fileSize = static_cast<std::uint64_t>(std::filesystem::file_size(jpeg));
  // Room for 400 x 300 (1/4) but not 800 x 600 (1/2): 7 bytes a pixel, with the file.
  const std::uint64_t budget = fileSize + 400 * 300 * 7 + 4096;
  Decoded d = Decode(jpeg, EImageFormat::kJpeg, 1600, budget);
  ASSERT_TRUE(d.ok) << d.error;
  EXPECT_EQ(d.image.width, 400);
  EXPECT_EQ(d.image.height, 300);
  EXPECT_EQ(d.image.pixels.size(), 400u * 300 * 3);
  d = Decode(jpeg, EImageFormat::kJpeg, 1600, fileSize + 100 * 75 * 7);
  EXPECT_FALSE(d.ok);
  EXPECT_EQ(d.error, "too large to make copies: 1920000 pixels");

  const auto webp = dir / "photo.webp";
  Sh("convert " + Quote(jpeg) + " -quality 80 " + Quote(webp));
  const auto webpSize = static_cast<std::uint64_t>(std::filesystem::file_size(webp));
  // At least 500 x 500 is asked for: 667 x 500 keeps the proportions.
  d = Decode(webp, EImageFormat::kWebp, 500, webpSize + 1600 * 64 + 667 * 500 * 7 + 4096);
  ASSERT_TRUE(d.ok) << d.error;
  EXPECT_EQ(d.image.width, 667);
  EXPECT_EQ(d.image.height, 500);
  // With the whole budget, the whole picture, as ever.
  d = Decode(webp, EImageFormat::kWebp, 500);
  ASSERT_TRUE(d.ok) << d.error;
  EXPECT_EQ(d.image.width, 1600);
}

// A 64 x 48 grey JPEG whose DC comes first and then each AC coefficient on its own in
// three bit steps: 190 valid scans (cjpeg's scan scripts stop at 100).
std::string ManyScanJpeg() {
  jpeg_compress_struct c;
  jpeg_error_mgr e;
  c.err = jpeg_std_error(&e);
  jpeg_create_compress(&c);
  unsigned char* out = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&c, &out, &size);
  c.image_width = 64;
  c.image_height = 48;
  c.input_components = 1;
  c.in_color_space = JCS_GRAYSCALE;
  jpeg_set_defaults(&c);
  std::vector<jpeg_scan_info> scans;
  scans.push_back({1, {0, 0, 0, 0}, 0, 0, 0, 0});
  for (int k = 1; k < 64; ++k) {
    for (const auto& [ah, al] : {std::pair{0, 2}, std::pair{2, 1}, std::pair{1, 0}}) {
      scans.push_back({1, {0, 0, 0, 0}, k, k, ah, al});
    }
  }
  c.scan_info = scans.data();
  c.num_scans = static_cast<int>(scans.size());
  jpeg_start_compress(&c, TRUE);
  std::vector<JSAMPLE> row(64);
  while (c.next_scanline < c.image_height) {
    for (int x = 0; x < 64; ++x) row[x] = static_cast<JSAMPLE>(x * 4 + c.next_scanline);
    JSAMPROW rows[] = {row.data()};
    jpeg_write_scanlines(&c, rows, 1);
  }
  jpeg_finish_compress(&c);
  jpeg_destroy_compress(&c);
  std::string bytes(reinterpret_cast<const char*>(out), size);
  std::free(out);
  return bytes;
}

// Thousands of valid refinement scans would keep one picture decoding for hours; an
// encoder's usual progression still decodes.
TEST(DecodeBudget, AJpegOfTooManyScansIsRefused) {
  TempDir dir;
  const auto many = dir / "many.jpg";
  WriteBytes(many, ManyScanJpeg());
  Decoded d = Decode(many, EImageFormat::kJpeg, 64);
  EXPECT_FALSE(d.ok);
  EXPECT_EQ(d.error, "more than 100 scans");

  const auto usual = dir / "usual.jpg";
  Sh("convert -size 64x48 gradient:white-black -interlace Plane " + Quote(usual));
  d = Decode(usual, EImageFormat::kJpeg, 64);
  EXPECT_TRUE(d.ok) << d.error;
}

// The position of a GIF's first image descriptor after the header and colour table.
std::size_t GifFirstFrame(const std::string& bytes) {
  std::size_t pos = 13;
  if (static_cast<unsigned char>(bytes[10]) & 0x80) pos += 3u << ((bytes[10] & 7) + 1);
  while (pos < bytes.size() && bytes[pos] == '!') {  // extensions: label, then blocks
    pos += 2;
    while (pos < bytes.size() && bytes[pos] != 0) pos += 1 + static_cast<unsigned char>(bytes[pos]);
    ++pos;
  }
  return pos;
}

TEST(DecodeBudget, AGifIsReadFromItsBlocks) {
  TempDir dir;
  // Animated: told from its second image descriptor, so frames after the first are
  // never decoded: a file cut short in its second frame is still just animated.
  const auto spin = dir / "spin.gif";
  Sh("convert -delay 10 -size 40x20 xc:red xc:blue " + Quote(spin));
  std::string bytes = ReadBytes(spin);
  const std::size_t second = bytes.find(',', GifFirstFrame(bytes) + 10);
  ASSERT_NE(second, std::string::npos);
  WriteBytes(spin, bytes.substr(0, second + 14));
  Decoded d = Decode(spin, EImageFormat::kGif, 40);
  EXPECT_TRUE(d.ok) << d.error;
  EXPECT_TRUE(d.image.animated);
  EXPECT_TRUE(d.image.pixels.empty());

  // One frame of 30000 x 30000 on a 12 x 9 screen: refused by the frame's size, which
  // the screen's does not cover.
  const auto huge = dir / "frame.gif";
  Sh("convert -size 12x9 gradient:red-blue -colors 8 " + Quote(huge));
  bytes = ReadBytes(huge);
  const std::size_t frame = GifFirstFrame(bytes);
  ASSERT_EQ(bytes[frame], ',');
  for (std::size_t at : {frame + 5, frame + 7}) {  // little-endian width, height
    bytes[at] = static_cast<char>(30000 & 0xFF);
    bytes[at + 1] = static_cast<char>(30000 >> 8);
  }
  WriteBytes(huge, bytes);
  d = Decode(huge, EImageFormat::kGif, 12);
  EXPECT_FALSE(d.ok);
  EXPECT_EQ(d.error, "too large to make copies: 900000000 pixels");

  // A still GIF decodes as before.
  const auto still = dir / "still.gif";
  Sh("convert -size 12x9 gradient:red-blue -colors 8 " + Quote(still));
  d = Decode(still, EImageFormat::kGif, 12);
  ASSERT_TRUE(d.ok) << d.error;
  EXPECT_EQ(d.image.width, 12);
  EXPECT_EQ(d.image.pixels.size(), 12u * 9 * 3);
}

}  // namespace
}  // namespace vg
