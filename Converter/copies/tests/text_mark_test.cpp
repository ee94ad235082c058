#include "copies/text_mark.h"

#include <gtest/gtest.h>
#include <webp/encode.h>

#include <cstdint>
#include <memory>
#include <thread>
#include <vector>

namespace vg {
namespace {

const char* const kFont = "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf";

// A mid-grey picture, ARGB or YUV, of `width` x `height`.
struct Picture {
  WebPPicture p;
  Picture(int width, int height, bool argb) {
    WebPPictureInit(&p);
    p.width = width;
    p.height = height;
    p.use_argb = argb ? 1 : 0;
    std::vector<std::uint8_t> rgb(static_cast<std::size_t>(width) * height * 3, 0x80);
    WebPPictureImportRGB(&p, rgb.data(), width * 3);
  }
  ~Picture() { WebPPictureFree(&p); }
  std::uint32_t Luma(int x, int y) const {
    return p.use_argb ? (p.argb[y * p.argb_stride + x] >> 8) & 0xFF : p.y[y * p.y_stride + x];
  }
};

// The mark changes a picture where it covers it, and only there: light letters and dark
// outlines both show, on ARGB and on YUV pictures alike, and it covers a fair part of
// the picture, repeated (not one word in a corner).
TEST(text_mark_test, drawn_where_it_covers_and_nowhere_else) {
  const auto mark = CTextMark::Load(kFont, "\xC2\xA9 Vellagard sample");
  ASSERT_TRUE(mark.ok()) << DescribeFailure(mark.failure());
  for (const bool argb : {true, false}) {
    SCOPED_TRACE(argb ? "ARGB" : "YUV");
    const int w = 640, h = 427;
    Picture picture(w, h, argb);
    Picture plain(w, h, argb);
    (*mark)->DrawOver(picture.p);
    const std::vector<std::uint8_t> cover = (*mark)->Coverage(w, h);
    std::size_t covered = 0, lighter = 0, darker = 0;
    for (int y = 0; y < h; ++y) {
      for (int x = 0; x < w; ++x) {
        const std::uint32_t was = plain.Luma(x, y), is = picture.Luma(x, y);
        if (cover[y * w + x] == 0) {
          ASSERT_EQ(is, was) << "changed outside the mark at " << x << "," << y;
          continue;
        }
        ++covered;
        lighter += is > was + 20;
        darker += is + 20 < was;
      }
    }
    EXPECT_GT(covered, static_cast<std::size_t>(w) * h / 50);
    EXPECT_LT(covered, static_cast<std::size_t>(w) * h / 2);
    EXPECT_GT(lighter, covered / 10);
    EXPECT_GT(darker, covered / 20);
  }
}

// Threads may draw with one mark at once; a font that is not one is refused by name.
TEST(text_mark_test, one_mark_on_several_threads_and_a_bad_font) {
  const auto mark = CTextMark::Load(kFont, "mark");
  ASSERT_TRUE(mark.ok());
  const std::vector<std::uint8_t> once = (*mark)->Coverage(800, 600);
  std::vector<std::vector<std::uint8_t>> got(4);
  std::vector<std::thread> threads;
  for (auto& g : got) threads.emplace_back([&] { g = (*mark)->Coverage(800, 600); });
  for (auto& t : threads) t.join();
  for (const auto& g : got) EXPECT_EQ(g, once);

  const auto bad = CTextMark::Load(__FILE__, "mark");
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.failure().role, EFileRole::kInstalledFont);
  EXPECT_EQ(bad.failure().file, __FILE__);
  const auto other = CTextMark::Load(kFont, "another");
  ASSERT_TRUE(other.ok());
  EXPECT_NE((*other)->Digest(), (*mark)->Digest());
}

}  // namespace
}  // namespace vg
