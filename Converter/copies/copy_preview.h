// A picture's preview: a WebP of a few hundred bytes that the page carries in its
// parameter block, which the viewer draws, softened and scaled to the picture's place,
// before any of the picture's files has arrived.
//
// It is made from the picture's smallest copy, whichever way that copy came to be:
// encoded in this run (its bytes in memory) or left as an earlier run wrote it (read back
// from its file, which is small). So the preview, and with it the page, is the same
// whether the copies were made again or not, and a run that finds every copy current
// still decodes nothing but the smallest copy.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "core/preview_grid.h"

namespace vg {

// The preview's longest side in pixels, and the most bytes it may take. Chosen by
// measurement (README): 32 pixels at quality 40 take 120 to 220 bytes for photographs.
inline constexpr int kPreviewSide = 32;
inline constexpr std::size_t kMaxPreviewBytes = 400;

// The preview of the picture whose smallest copy is the WebP `copy` (`size` bytes, the
// whole RIFF file): that copy scaled down by libwebp's decoder to kPreviewSide pixels on
// its longest side (never enlarged), keeping its alpha where it has one, encoded lossy
// by libwebp at the highest of a few qualities that fits kMaxPreviewBytes. Empty when the
// copy cannot be decoded or no quality fits.
std::string MakePreview(const std::uint8_t* copy, std::size_t size);

// The grid of the WebP `preview` (as MakePreview makes it): its pixels averaged into
// cells, kPreviewGridSide on its long side (fewer for a preview with fewer pixels), the
// other side in proportion and at least one; each cell's colour the mean of its pixels'
// weighed by their alpha, its alpha their mean. Empty for no preview or one libwebp
// cannot decode.
PreviewGrid MakePreviewGrid(const std::string& preview);

}  // namespace vg
