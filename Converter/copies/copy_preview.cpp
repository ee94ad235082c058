/*
 * Makes a small WebP preview from a WebP copy, and reduces such a preview to a grid of averaged
 * colours. MakePreview decodes the copy already scaled so that its long side is at most
 * kPreviewSide. It then re-encodes the pixels at falling qualities until the result fits in
 * kMaxPreviewBytes. MakePreviewGrid decodes that output and averages its pixels into cells. Both
 * return an empty value on any failure, so a failed preview yields an empty grid.
 */
#include "copies/copy_preview.h"

#include <webp/decode.h>
#include <webp/encode.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

namespace vg {
namespace {

// From the sharpest to the smallest; a picture full of detail at 32 pixels is the rare
// one that needs the lower ones.
constexpr float kPreviewQualities[] = {40.0F, 20.0F, 5.0F};

}  // namespace

std::string MakePreview(const std::uint8_t* copy, std::size_t size) {
  WebPBitstreamFeatures features;
  if (!copy || WebPGetFeatures(copy, size, &features) != VP8_STATUS_OK) return {};
  const int width = features.width;
  const int height = features.height;
  if (width <= 0 || height <= 0) return {};
  const int longSide = std::max(width, height);
  // A picture smaller than kPreviewSide is never enlarged; in that case side equals its own long
  // side.
  const int side = std::min(kPreviewSide, longSide);
  const auto across = [&](int length) {
    // Rounding to the nearest pixel, held to at least 1, so a very thin picture keeps one pixel on
    // its short side.
    return std::max(1,
                    static_cast<int>(std::lround(static_cast<double>(length) * side / longSide)));
  };
  const int previewWidth = across(width);
  const int previewHeight = across(height);

  WebPDecoderConfig config;
  if (!WebPInitDecoderConfig(&config)) return {};
  const bool alpha = features.has_alpha != 0;
  // Scaling inside the decoder means the full-size copy is never held decoded.
  config.options.use_scaling = 1;
  config.options.scaled_width = previewWidth;
  config.options.scaled_height = previewHeight;
  config.output.colorspace = alpha ? MODE_RGBA : MODE_RGB;
  if (WebPDecode(copy, size, &config) != VP8_STATUS_OK) return {};
  // The decoded buffer is freed on every return below, including failures inside the encode loop.
  std::unique_ptr<WebPDecBuffer, void (*)(WebPDecBuffer*)> decoded(&config.output,
                                                                   WebPFreeDecBuffer);
  const WebPRGBABuffer& rgba = config.output.u.RGBA;

  // Each pass starts from a fresh config and picture. The first quality whose output fits is
  // returned; if none fits, the result is empty.
  for (const float quality : kPreviewQualities) {
    WebPConfig encode;
    if (!WebPConfigInit(&encode)) return {};
    encode.quality = quality;
    encode.alpha_quality = 50;
    encode.method = 6;
    WebPPicture picture;
    if (!WebPPictureInit(&picture)) return {};
    std::unique_ptr<WebPPicture, void (*)(WebPPicture*)> held(&picture, WebPPictureFree);
    picture.width = previewWidth;
    picture.height = previewHeight;
    // The decoder's stride carries any row padding. RGB or RGBA matches the colour space chosen
    // for the decode.
    const int imported = alpha ? WebPPictureImportRGBA(&picture, rgba.rgba, rgba.stride)
                               : WebPPictureImportRGB(&picture, rgba.rgba, rgba.stride);
    if (!imported) return {};
    WebPMemoryWriter writer;
    WebPMemoryWriterInit(&writer);
    picture.writer = WebPMemoryWrite;
    picture.custom_ptr = &writer;
    const bool ok = WebPEncode(&encode, &picture) != 0;
    std::string out;
    if (ok) out.assign(reinterpret_cast<const char*>(writer.mem), writer.size);
    // The writer's buffer is released after copying, both on success and on failure.
    WebPMemoryWriterClear(&writer);
    if (!ok) return {};
    if (out.size() <= kMaxPreviewBytes) return out;
  }
  return {};
}

PreviewGrid MakePreviewGrid(const std::string& preview) {
  if (preview.empty()) return {};
  int width = 0;
  int height = 0;
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(preview.data());
  std::unique_ptr<std::uint8_t, void (*)(void*)> rgba(
      WebPDecodeRGBA(bytes, preview.size(), &width, &height), WebPFree);
  if (!rgba || width <= 0 || height <= 0) return {};
  const int longSide = std::max(width, height);
  const int side = std::min(kPreviewGridSide, longSide);
  const auto cellsAcross = [&](int length) {
    // Cell counts round half up and stay within 1 to length, so each cell spans at least one
    // pixel. For a 30 x 10 preview with side 8: columns are (480 + 30) / 60 = 8 and rows are (160
    // + 30) / 60 = 3.
    return std::clamp((2 * length * side + longSide) / (2 * longSide), 1, length);
  };
  PreviewGrid grid;
  grid.columns = cellsAcross(width);
  grid.rows = cellsAcross(height);
  // Per cell: the colour's sums weighed by alpha, the alpha's sum and the pixels counted;
  // in integers, so that every build rounds alike.
  struct Sum {
    std::uint64_t red = 0, green = 0, blue = 0, alpha = 0, pixels = 0;
  };
  std::vector<Sum> sums(static_cast<std::size_t>(grid.columns) * grid.rows);
  for (int y = 0; y < height; ++y) {
    // Flooring y * rows / height puts each pixel in exactly one band. For height 10 and 3 rows,
    // the bands hold 4, 3 and 3 pixels.
    const int row = y * grid.rows / height;
    for (int x = 0; x < width; ++x) {
      const std::uint8_t* p = rgba.get() + (static_cast<std::size_t>(y) * width + x) * 4;
      Sum& s = sums[static_cast<std::size_t>(row) * grid.columns + x * grid.columns / width];
      // Weighting colour by alpha means transparent pixels add no colour, so clear edges never
      // darken a cell.
      s.red += std::uint64_t{p[0]} * p[3];
      s.green += std::uint64_t{p[1]} * p[3];
      s.blue += std::uint64_t{p[2]} * p[3];
      s.alpha += p[3];
      ++s.pixels;
    }
  }
  // The nearest whole number to a / b (b > 0).
  const auto mean = [](std::uint64_t a, std::uint64_t b) {
    return static_cast<std::uint8_t>(std::min<std::uint64_t>(255, (2 * a + b) / (2 * b)));
  };
  grid.cells.reserve(sums.size());
  for (const Sum& s : sums) {
    PreviewCell cell;
    // A fully transparent cell keeps PreviewCell's default colour, which also avoids dividing by
    // zero.
    if (s.alpha > 0) {
      cell.red = mean(s.red, s.alpha);
      cell.green = mean(s.green, s.alpha);
      cell.blue = mean(s.blue, s.alpha);
    }
    // Alpha is averaged over all of a cell's pixels, while colours are averaged over alpha.
    if (s.pixels > 0) cell.alpha = mean(s.alpha, s.pixels);
    grid.cells.push_back(cell);
  }
  return grid;
}

}  // namespace vg
