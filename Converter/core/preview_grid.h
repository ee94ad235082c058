// A picture's preview as a few colours: its preview (copies/copy_preview.h) averaged into
// a small grid of cells, which the page builder writes into the page's markup, so that the
// page's first paint shows the picture's colours where the picture will be.
#pragma once

#include <cstdint>
#include <vector>

namespace vg {

// The most cells a preview's grid has on its long side.
inline constexpr int kPreviewGridSide = 8;

struct PreviewCell {
  std::uint8_t red = 0;
  std::uint8_t green = 0;
  std::uint8_t blue = 0;
  std::uint8_t alpha = 0;  // 255 opaque; the colour is not weighed by it
};

// `columns` x `rows` cells, row by row from the top left; empty for none.
struct PreviewGrid {
  int columns = 0;
  int rows = 0;
  std::vector<PreviewCell> cells;

  bool empty() const { return cells.empty(); }
};

}  // namespace vg
