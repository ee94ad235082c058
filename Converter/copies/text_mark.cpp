// The watermark drawn into pictures' pixels with FreeType.
#include "copies/text_mark.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_GLYPH_H
#include FT_STROKER_H
#include <webp/encode.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <mutex>
#include <utility>

#include "core/platform.h"
#include "core/text.h"
#include "core/utf8_path.h"

namespace vg {

namespace {

// As the viewer draws its mark: light letters over a dark outline, the whole 40 %
// opaque; the letters' size from the picture's size in pixels.
constexpr double kOpacity = 0.4;
// Light grey for the letters. LumaOfGrey turns it into about 225.6 on the limited luma range, and
// turns kOutlineGrey into about 29.7.
constexpr int kFillGrey = 0xF4;
constexpr int kOutlineGrey = 0x10;

// Letter height is the picture's shorter side over 12, rounded, then held within 12 to 36. For
// example, 640x427 gives 427/12 = 35.6, so 36; 160x120 gives 10, so 12.
int MarkFontSize(int width, int height) {
  return std::max(12, std::min(36, static_cast<int>(std::lround(std::min(width, height) / 12.0))));
}

// The slope depends only on the sides' ratio, so a portrait and a landscape picture of the same
// shape get the same angle. For 640x427 it is -atan2(427, 768), about -0.507 rad. The negative
// sign makes the text rise to the right, since y grows downward.
double MarkAngle(int width, int height) {
  return -std::atan2(std::min(height, width), std::max(width, height) * 1.2);
}

// Limited-range BT.601 luma of a grey, as libwebp converts RGB.
double LumaOfGrey(int grey) { return 16.0 + grey * (219.0 / 255.0); }

// The text at one size and angle, turned: for each pixel of its box, how much of the
// picture stays (`keep`, of 256) and what is added (`luma` and `grey`, of 256 times the
// value), the text's left end at its vertical middle at (0, 0).
struct TurnedText {
  // The box is placed relative to the text's origin, so `left` and `top` are usually negative.
  int left = 0, top = 0, width = 0, height = 0;
  double advance = 0;  // the text's width, unturned
  // Entry 256 leaves the picture's pixel as it is; a letter fully covered by fill gets 154.
  std::vector<std::uint16_t> keep;
  std::vector<std::uint32_t> luma, grey;
};

// One FNV-1a step: each byte is XORed in, then the hash is multiplied by the FNV prime. Calls
// chain, so several buffers fold into one hash.
std::uint64_t Fnv(std::uint64_t h, const void* data, std::size_t size) {
  const auto* p = static_cast<const std::uint8_t*>(data);
  for (std::size_t i = 0; i < size; ++i) h = (h ^ p[i]) * 0x100000001B3ULL;
  return h;
}

}  // namespace

// Holds the decoded text, the face, and a cache of rendered text. Every use of `face` goes through
// Turned, under `mutex`.
struct CTextMark::Impl {
  std::u32string text;
  std::vector<std::uint8_t> fontBytes;  // FreeType reads the face from these
  mutable std::mutex mutex;             // FreeType's face is used by one thread at a time
  FT_Library library = nullptr;
  FT_Face face = nullptr;
  // Keyed by pixel size and by the angle in nanoradians. Turned adds entries and nothing here
  // removes them.
  mutable std::map<std::pair<int, long long>, std::shared_ptr<const TurnedText>> cache;

  // The face is released before the library that owns it.
  ~Impl() {
    if (face) FT_Done_Face(face);
    if (library) FT_Done_FreeType(library);
  }

  std::shared_ptr<const TurnedText> Turned(int size, double angle) const;
};

// The whole call holds the lock, so the shared face's pixel size cannot change mid-render. Threads
// asking for the same key get one shared TurnedText, which stays valid for them through the
// shared_ptr.
std::shared_ptr<const TurnedText> CTextMark::Impl::Turned(int size, double angle) const {
  std::lock_guard<std::mutex> lock(mutex);
  // Rounding to 1e-9 rad keeps the key an integer; the same picture size always yields the same
  // double from MarkAngle, so it always hits the same entry.
  const auto key = std::make_pair(size, std::llround(angle * 1e9));
  if (auto found = cache.find(key); found != cache.end()) return found->second;
  auto turned = std::make_shared<TurnedText>();
  FT_Set_Pixel_Sizes(face, 0, static_cast<FT_UInt>(size));
  // FreeType's y axis points up: the picture's turn by `angle` (y down) is -angle here.
  const double c = std::cos(-angle), s = std::sin(-angle);
  // A 16.16 fixed-point rotation in the order xx, xy, yx, yy.
  const FT_Matrix matrix{
      static_cast<FT_Fixed>(std::lround(c * 65536)), static_cast<FT_Fixed>(std::lround(-s * 65536)),
      static_cast<FT_Fixed>(std::lround(s * 65536)), static_cast<FT_Fixed>(std::lround(c * 65536))};
  FT_Stroker stroker = nullptr;
  FT_Stroker_New(library, &stroker);
  // The outline shows half the viewer's line width outside the letters.
  const double line = std::max(2.0, size / 6.0);
  // The stroker takes a 26.6 radius. At size 36 the line is 6 px, so the radius is 3 px, which is
  // 192.
  FT_Stroker_Set(stroker, static_cast<FT_Fixed>(std::lround(line / 2 * 64)),
                 FT_STROKER_LINECAP_ROUND, FT_STROKER_LINEJOIN_ROUND, 0);
  // The baseline below the middle of the letters' height.
  const double ascender = face->size->metrics.ascender / 64.0;
  const double descender = face->size->metrics.descender / 64.0;
  // The ascender is positive and the descender negative, so their mean is the middle of the
  // letters above the baseline. For example, 34 and -9 give 12.5. Placing the pen at -baseline
  // puts that middle on y = 0.
  const double baseline = (ascender + descender) / 2;
  struct Piece {
    FT_BitmapGlyph fill, outline;
  };
  std::vector<Piece> pieces;
  double pen = 0;
  FT_UInt previous = 0;
  for (const char32_t ch : text) {
    const FT_UInt index = FT_Get_Char_Index(face, ch);
    // Index 0 is the missing glyph, so kerning is looked up only between two glyphs the face has.
    if (previous && index && FT_HAS_KERNING(face)) {
      FT_Vector kern;
      if (FT_Get_Kerning(face, previous, index, FT_KERNING_UNFITTED, &kern) == 0) {
        pen += kern.x / 64.0;
      }
    }
    previous = index;
    // A glyph that fails to load adds no advance; it still becomes `previous` for kerning.
    if (FT_Load_Glyph(face, index, FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP) != 0) continue;
    FT_Glyph glyph = nullptr;
    if (FT_Get_Glyph(face->glyph, &glyph) != 0) continue;
    // The pen's place, turned: (pen, -baseline) in FreeType's axes.
    FT_Vector at{static_cast<FT_Pos>(std::lround((pen * c + baseline * s) * 64)),
                 static_cast<FT_Pos>(std::lround((pen * s - baseline * c) * 64))};
    // Every glyph is turned and moved into one shared frame whose origin is the text's start. This
    // is why the bitmaps' left and top can be merged into one box below.
    FT_Glyph_Transform(glyph, const_cast<FT_Matrix*>(&matrix), &at);
    // The slot's advance is the unturned one; the pen moves along the unturned line and is turned
    // only when a glyph is placed.
    pen += face->glyph->advance.x / 64.0;
    FT_Glyph outline = glyph;
    FT_Glyph_Copy(glyph, &outline);
    // Inside = 0 keeps only the outer border, and destroy = 1 replaces `outline` with the stroked
    // copy.
    FT_Glyph_StrokeBorder(&outline, stroker, 0, 1);
    const bool fillOk = FT_Glyph_To_Bitmap(&glyph, FT_RENDER_MODE_NORMAL, nullptr, 1) == 0;
    const bool outlineOk = FT_Glyph_To_Bitmap(&outline, FT_RENDER_MODE_NORMAL, nullptr, 1) == 0;
    // A piece is kept only when both renders succeed, so each piece has a fill and an outline.
    if (fillOk && outlineOk) {
      pieces.push_back(
          {reinterpret_cast<FT_BitmapGlyph>(glyph), reinterpret_cast<FT_BitmapGlyph>(outline)});
    } else {
      FT_Done_Glyph(glyph);
      FT_Done_Glyph(outline);
    }
  }
  FT_Stroker_Done(stroker);
  turned->advance = pen;
  // The box holding every outline (which holds its letter); rows go down from `top`.
  int left = 0, top = 0, right = 0, bottom = 0;
  bool any = false;
  for (const Piece& p : pieces) {
    // FreeType's bitmap `top` counts upward; negating it gives rows counted down.
    const int l = p.outline->left, t = -p.outline->top;
    const int r = l + static_cast<int>(p.outline->bitmap.width);
    const int b = t + static_cast<int>(p.outline->bitmap.rows);
    // Glyphs with empty bitmaps, such as spaces, do not widen the box.
    if (r <= l || b <= t) continue;
    left = any ? std::min(left, l) : l;
    top = any ? std::min(top, t) : t;
    right = any ? std::max(right, r) : r;
    bottom = any ? std::max(bottom, b) : b;
    any = true;
  }
  // With no ink at all, width stays 0, and ForEachMarkedPixel then draws nothing.
  if (any) {
    const int w = right - left, h = bottom - top;
    std::vector<std::uint8_t> fill(static_cast<std::size_t>(w) * h),
        outline(static_cast<std::size_t>(w) * h);
    auto add = [&](FT_BitmapGlyph g, std::vector<std::uint8_t>& into) {
      const FT_Bitmap& bm = g->bitmap;
      for (unsigned row = 0; row < bm.rows; ++row) {
        const std::uint8_t* src = bm.buffer + static_cast<std::ptrdiff_t>(row) * bm.pitch;
        const int y = -g->top + static_cast<int>(row) - top;
        for (unsigned col = 0; col < bm.width; ++col) {
          const int x = g->left + static_cast<int>(col) - left;
          std::uint8_t& v = into[static_cast<std::size_t>(y) * w + x];
          // Taking the maximum keeps overlapping letters, after kerning or turning, from adding up
          // past full ink.
          v = std::max(v, src[col]);
        }
      }
    };
    for (const Piece& p : pieces) {
      add(p.fill, fill);
      add(p.outline, outline);
    }
    turned->left = left;
    turned->top = top;
    turned->width = w;
    turned->height = h;
    turned->keep.resize(fill.size());
    turned->luma.resize(fill.size());
    turned->grey.resize(fill.size());
    const double yFill = LumaOfGrey(kFillGrey), yOutline = LumaOfGrey(kOutlineGrey);
    for (std::size_t i = 0; i < fill.size(); ++i) {
      const double f = fill[i] / 255.0, o = outline[i] / 255.0;
      // The fill lies over the outline, which shows only where the fill does not cover. A full
      // fill gives cover 0.4, keep 154, luma 23090 and grey 24986. On grey 128 that becomes
      // (128*154 + 24986 + 128) >> 8 = 175. A bare outline gives keep 154 and grey 1638, so 83.
      const double cover = kOpacity * (f + o * (1 - f));
      turned->keep[i] = static_cast<std::uint16_t>(std::lround(256 * (1 - cover)));
      turned->luma[i] = static_cast<std::uint32_t>(
          std::lround(256 * kOpacity * (yFill * f + yOutline * o * (1 - f))));
      turned->grey[i] = static_cast<std::uint32_t>(
          std::lround(256 * kOpacity * (kFillGrey * f + kOutlineGrey * o * (1 - f))));
    }
  }
  // The bitmaps are copied into the planes above, so the glyphs can be released.
  for (const Piece& p : pieces) {
    FT_Done_Glyph(reinterpret_cast<FT_Glyph>(p.fill));
    FT_Done_Glyph(reinterpret_cast<FT_Glyph>(p.outline));
  }
  // Cached even when empty, so an inkless text is not rendered again.
  cache[key] = turned;
  return turned;
}

// The digest is stored beside the face it was computed from.
CTextMark::CTextMark(std::unique_ptr<Impl> impl, std::uint64_t digest)
    : m_impl(std::move(impl)), m_digest(digest) {}

CTextMark::~CTextMark() = default;

// The text is checked first, then the file is read whole into memory, then FreeType opens it as a
// face. Returning early destroys the Impl, which releases whatever FreeType part was already made.
// Fonts that cannot be scaled are refused, since each picture needs its own size.
Result<std::shared_ptr<const CTextMark>> CTextMark::Load(const std::filesystem::path& fontFile,
                                                         const std::string& text) {
  auto impl = std::make_unique<Impl>();
  const Failure unreadable{PathToUtf8(fontFile), EFileRole::kInstalledFont,
                           "cannot be read as a font (reinstall the converter)"};
  if (!DecodeUtf8(text, impl->text)) {
    // Invalid text is reported against the font file's path and role, but with its own message.
    return Failure{PathToUtf8(fontFile), EFileRole::kInstalledFont, "the text is not UTF-8"};
  }
  {
    FilePtr file(OpenFileForReading(fontFile));
    if (!file) return unreadable;
    std::uint8_t buffer[1 << 16];
    std::size_t got;
    while ((got = std::fread(buffer, 1, sizeof buffer, file.get())) > 0) {
      impl->fontBytes.insert(impl->fontBytes.end(), buffer, buffer + got);
    }
    // A read error, as distinct from end of file, makes the font unreadable.
    if (std::ferror(file.get())) return unreadable;
  }
  if (FT_Init_FreeType(&impl->library) != 0) return unreadable;
  if (FT_New_Memory_Face(impl->library, impl->fontBytes.data(),
                         static_cast<FT_Long>(impl->fontBytes.size()), 0, &impl->face) != 0 ||
      !FT_IS_SCALABLE(impl->face)) {
    return unreadable;
  }
  // The FNV offset basis. The digest depends on the text's bytes and then the font's bytes, so a
  // different text or font gives a different mark digest.
  std::uint64_t digest = 0xCBF29CE484222325ULL;
  digest = Fnv(digest, text.data(), text.size());
  digest = Fnv(digest, impl->fontBytes.data(), impl->fontBytes.size());
  return std::shared_ptr<const CTextMark>(new CTextMark(std::move(impl), digest));
}

namespace {

// The part of a `width` x `height` picture a mark is drawn on: its left, top, width and
// height (all of it, or one tile of it).
struct Window {
  int left, top, width, height;
};

// Calls `visit(x, y, i)` for each pixel of `window` the turned text covers at each of the
// mark's places in a `width` x `height` picture, (x, y) counted from the window's top left
// and `i` the pixel's index in the text.
template <typename Visit>
void ForEachMarkedPixel(const TurnedText& t, int width, int height, const Window& window,
                        double angle, int size, Visit visit) {
  // An empty text box means no mark.
  if (t.width == 0) return;
  const double textWidth = std::max<double>(size, t.advance);
  // Spacing is three letter heights between repeats along a row and four heights between rows. For
  // example, size 36 with advance 200 gives steps of 308 and 144.
  const double stepX = textWidth + size * 3.0;
  const double stepY = size * 4.0;
  // The lattice is laid out turned about the picture's centre. A reach of half the diagonal plus
  // one text width lets it cover every corner at any angle.
  const double reach = std::hypot(width, height) / 2 + textWidth;
  const double c = std::cos(angle), s = std::sin(angle);
  const double cx = width / 2.0, cy = height / 2.0;
  int row = 0;
  for (double y = -reach; y <= reach; y += stepY, ++row) {
    // Odd rows are shifted by half a step, like bricks.
    const double shift = row % 2 ? stepX / 2 : 0;
    for (double x = -reach - shift; x <= reach; x += stepX) {
      // The text's box, in the window's pixels.
      const int ox = static_cast<int>(std::lround(cx + x * c - y * s)) + t.left - window.left;
      const int oy = static_cast<int>(std::lround(cy + x * s + y * c)) + t.top - window.top;
      if (ox >= window.width || oy >= window.height || ox + t.width <= 0 || oy + t.height <= 0) {
        continue;
      }
      // Clipped to the window; the test above has already dropped boxes that miss it entirely.
      const int y0 = std::max(0, -oy), y1 = std::min(t.height, window.height - oy);
      const int x0 = std::max(0, -ox), x1 = std::min(t.width, window.width - ox);
      for (int ty = y0; ty < y1; ++ty) {
        for (int tx = x0; tx < x1; ++tx) {
          visit(ox + tx, oy + ty, static_cast<std::size_t>(ty) * t.width + tx);
        }
      }
    }
  }
}

}  // namespace

void CTextMark::DrawOver(WebPPicture& picture) const {
  DrawOver(picture, picture.width, picture.height, 0, 0);
}

// Size and angle come from the full picture, not from the tile, so every tile of one level uses
// the same text and lattice.
void CTextMark::DrawOver(WebPPicture& picture, int fullWidth, int fullHeight, int left,
                         int top) const {
  const int width = picture.width, height = picture.height;
  if (width <= 0 || height <= 0 || fullWidth <= 0 || fullHeight <= 0 || m_impl->text.empty()) {
    return;
  }
  const Window window{left, top, width, height};
  const int size = MarkFontSize(fullWidth, fullHeight);
  const double angle = MarkAngle(fullWidth, fullHeight);
  const std::shared_ptr<const TurnedText> turned = m_impl->Turned(size, angle);
  const TurnedText& t = *turned;
  if (picture.use_argb) {
    ForEachMarkedPixel(
        t, fullWidth, fullHeight, window, angle, size, [&](int x, int y, std::size_t i) {
          std::uint32_t& p = picture.argb[static_cast<std::size_t>(y) * picture.argb_stride + x];
          const std::uint32_t keep = t.keep[i], add = t.grey[i];
          std::uint32_t out = 0;
          // The loop blends the three colour channels at bits 0, 8 and 16 with the grey values,
          // clamped to 255.
          for (int shift = 0; shift < 24; shift += 8) {
            const std::uint32_t v = (((p >> shift) & 0xFF) * keep + add + 128) >> 8;
            out |= std::min<std::uint32_t>(v, 255) << shift;
          }
          const std::uint32_t alpha = p >> 24;
          // Alpha moves toward opaque by the cover. A fully transparent pixel under full fill gets
          // (255*102 + 128) >> 8 = 102.
          const std::uint32_t a = (alpha * keep + 255 * (256 - keep) + 128) >> 8;
          p = out | std::min<std::uint32_t>(a, 255) << 24;
        });
    return;
  }
  // YUV 4:2:0: the luma blended pixel by pixel; the chroma, neutral grey's 128, by the
  // mean cover of its four pixels.
  const int cw = (width + 1) / 2, ch = (height + 1) / 2;
  std::vector<std::uint16_t> chromaKeep(static_cast<std::size_t>(cw) * ch, 0);
  std::vector<std::uint8_t> marked(chromaKeep.size(), 0);
  ForEachMarkedPixel(
      t, fullWidth, fullHeight, window, angle, size, [&](int x, int y, std::size_t i) {
        std::uint8_t& v = picture.y[static_cast<std::size_t>(y) * picture.y_stride + x];
        v = static_cast<std::uint8_t>(
            std::min<std::uint32_t>((v * t.keep[i] + t.luma[i] + 128) >> 8, 255));
        const std::size_t ci = static_cast<std::size_t>(y / 2) * cw + x / 2;
        // This sums the cover of the up to four luma pixels that share this chroma sample.
        chromaKeep[ci] = static_cast<std::uint16_t>(chromaKeep[ci] + (256 - t.keep[i]));
        marked[ci] = 1;
      });
  for (int cy = 0; cy < ch; ++cy) {
    for (int cx = 0; cx < cw; ++cx) {
      const std::size_t ci = static_cast<std::size_t>(cy) * cw + cx;
      if (!marked[ci]) continue;
      // Pixels never visited count as no cover, so the mean falls with how much of the 2x2 is
      // marked. Two pixels at cover 102 give (204 + 2) / 4 = 51 and keep 205, so U = 100 becomes
      // 106.
      const std::uint32_t cover = (chromaKeep[ci] + 2) / 4;
      const std::uint32_t keep = 256 - std::min<std::uint32_t>(cover, 256);
      // The mark is grey, so chroma is pulled toward the neutral 128 rather than drawn.
      for (std::uint8_t* plane : {picture.u, picture.v}) {
        std::uint8_t& v = plane[static_cast<std::size_t>(cy) * picture.uv_stride + cx];
        v = static_cast<std::uint8_t>((v * keep + 128 * (256 - keep) + 128) >> 8);
      }
    }
  }
}

// Cover per pixel runs from 0 to 255 for a whole picture of this size, with the same size, angle
// and lattice as DrawOver. Full fill gives 102*255/256 = 101. Overlapping placements keep the
// larger value. Sizes that are zero or negative give an empty vector.
std::vector<std::uint8_t> CTextMark::Coverage(int width, int height) const {
  std::vector<std::uint8_t> cover(
      static_cast<std::size_t>(std::max(width, 0)) * std::max(height, 0), 0);
  if (cover.empty() || m_impl->text.empty()) return cover;
  const int size = MarkFontSize(width, height);
  const double angle = MarkAngle(width, height);
  const std::shared_ptr<const TurnedText> turned = m_impl->Turned(size, angle);
  ForEachMarkedPixel(*turned, width, height, Window{0, 0, width, height}, angle, size,
                     [&](int x, int y, std::size_t i) {
                       const int c = (256 - turned->keep[i]) * 255 / 256;
                       std::uint8_t& v = cover[static_cast<std::size_t>(y) * width + x];
                       v = static_cast<std::uint8_t>(std::max<int>(v, c));
                     });
  return cover;
}

}  // namespace vg
