// The watermark drawn into pictures' pixels, for copies a visitor may take out of the
// viewer: the page's watermark text laid out as the viewer lays out its own (rows along
// a rising diagonal, light letters with a dark outline, 40 % opaque, the letters' size
// from the picture's size), rendered by FreeType from a font file shipped with the
// program, blended into a libwebp picture before it is encoded.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "core/failure.h"

struct WebPPicture;

namespace vg {

// The font the mark is drawn with, installed beside the page template (a free font:
// DejaVu Sans Bold).
inline constexpr const char* kMarkFontFileName = "vgi-mark.ttf";

class CTextMark {
 public:
  // The mark of `text` (UTF-8) in the font `fontFile`; a Failure naming the font file
  // when FreeType cannot read it.
  static Result<std::shared_ptr<const CTextMark>> Load(const std::filesystem::path& fontFile,
                                                       const std::string& text);
  ~CTextMark();
  CTextMark(const CTextMark&) = delete;
  CTextMark& operator=(const CTextMark&) = delete;

  // Draws the mark over `picture`, ARGB or YUV (the YUV planes of the lossy encoder),
  // laid out for its size. Safe to call from several threads at once.
  void DrawOver(WebPPicture& picture) const;
  // Draws over `picture` the part at (`left`, `top`) of the mark laid out for a
  // `fullWidth` x `fullHeight` picture: the tiles cut from one picture, each marked so,
  // carry one mark that runs on across their edges.
  void DrawOver(WebPPicture& picture, int fullWidth, int fullHeight, int left, int top) const;

  // How much of each pixel of a `width` x `height` picture the mark covers, 0 to 255,
  // row by row: where DrawOver changes a picture and where it leaves it as it is.
  std::vector<std::uint8_t> Coverage(int width, int height) const;

  // A digest of the text and the font: copies drawn with another mark are made again.
  std::uint64_t Digest() const { return m_digest; }

 private:
  struct Impl;
  explicit CTextMark(std::unique_ptr<Impl> impl, std::uint64_t digest);
  std::unique_ptr<Impl> m_impl;
  std::uint64_t m_digest;
};

}  // namespace vg
