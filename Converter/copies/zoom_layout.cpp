// The pyramid's geometry and names, and its plan: no image library needed.
#include <algorithm>
#include <cstdio>
#include <string_view>

#include "copies/zoom_pyramid.h"
#include "core/image_metadata.h"
#include "core/utf8_path.h"

namespace vg {

// Halves each side, rounding up, until both fit one tile, then reverses the list so the one-tile
// level comes first. For 1000x600 that gives 250x150 (1x1 tiles), 500x300 (2x2) and 1000x600
// (4x3).
std::vector<ZoomLevel> ZoomLevels(int width, int height) {
  std::vector<ZoomLevel> levels;
  if (width <= 0 || height <= 0) return levels;
  for (;;) {
    levels.push_back({width, height, (width + kZoomTileSize - 1) / kZoomTileSize,
                      (height + kZoomTileSize - 1) / kZoomTileSize});
    if (width <= kZoomTileSize && height <= kZoomTileSize) break;
    width = (width + 1) / 2;
    height = (height + 1) / 2;
  }
  std::reverse(levels.begin(), levels.end());
  return levels;
}

std::size_t ZoomTileCount(int width, int height) {
  std::size_t count = 0;
  for (const ZoomLevel& level : ZoomLevels(width, height)) {
    count += static_cast<std::size_t>(level.columns) * static_cast<std::size_t>(level.rows);
  }
  return count;
}

// Each span grows by the overlap on both sides and is clamped to the level's edges. The product is
// taken in long long so it cannot overflow. On a 500-wide level, column 0 covers 0..255 (width
// 255) and column 1 covers 253..500 (width 247).
TileRect ZoomTileRect(const ZoomLevel& level, int column, int row) {
  const auto span = [](int index, int size) {
    const int start = std::max(0, index * kZoomTileSize - kZoomTileOverlap);
    const long long end = std::min<long long>(
        static_cast<long long>(index + 1) * kZoomTileSize + kZoomTileOverlap, size);
    return std::pair<int, int>(start, static_cast<int>(end) - start);
  };
  const auto [left, width] = span(column, level.width);
  const auto [top, height] = span(row, level.height);
  return {left, top, width, height};
}

std::string ZoomFolderName(const CImageItem& item) {
  constexpr std::string_view kExtension = ".class";
  // A trailing ".class" is removed only when it is there, so a name without it keeps its full
  // length.
  std::string name = item.m_strProtectedName;
  if (name.size() >= kExtension.size() &&
      name.compare(name.size() - kExtension.size(), kExtension.size(), kExtension) == 0) {
    name.resize(name.size() - kExtension.size());
  }
  return name + kZoomFolderSuffix;
}

std::string ZoomTileName(int level, int column, int row) {
  char name[48];
  // Three ints with their separators fit easily in 48 bytes.
  std::snprintf(name, sizeof name, "%d/%d_%d.class", level, column, row);
  return name;
}

ZoomPlan PlanZoomPyramid(const CImageItem& item, const std::vector<CopySize>& copies, int largest) {
  if (copies.empty() || item.m_nWidth <= 0 || item.m_nHeight <= 0) return {};
  if (LargerThan(item.m_nWidth, item.m_nHeight, largest)) return {};
  // EXIF orientations 5 to 8 turn the picture a quarter turn, so the upright width and height are
  // swapped.
  const bool swap = ReadImageMetadataFile(PathFromUtf8(item.GetFullPath())).orientation >= 5;
  const int width = swap ? item.m_nHeight : item.m_nWidth;
  const int height = swap ? item.m_nWidth : item.m_nHeight;
  const CopySize& top = copies.back();
  // The last copy is compared by pixel count. If it already has as many pixels as the picture, no
  // pyramid is planned.
  if (static_cast<long long>(width) * height <= static_cast<long long>(top.width) * top.height) {
    return {};
  }
  return {width, height, ZoomTileCount(width, height)};
}

}  // namespace vg
