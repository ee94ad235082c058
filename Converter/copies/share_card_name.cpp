// The link card's name and size, which a build without the image libraries knows too.
#include "copies/share_card.h"

#include <algorithm>
#include <cstdint>

namespace vg {

std::string ShareCardName(const CImageItem& item) {
  std::string name = item.m_strProtectedName;
  const std::string ext = ".class";
  if (name.size() >= ext.size() && name.compare(name.size() - ext.size(), ext.size(), ext) == 0) {
    name.resize(name.size() - ext.size());
  }
  return name + "_card.jpg";
}

CopySize ShareCardSize(int width, int height, int largest) {
  if (width <= 0 || height <= 0) return {};
  std::int64_t w = std::min(width, kShareCardMaxWidth);
  if (largest > 0 && std::max(width, height) > largest) {
    // The long side at most `largest`: the width so, or the height in proportion.
    const std::int64_t byHeight = std::int64_t{largest} * width / height;
    w = std::min<std::int64_t>(w, width >= height ? largest : std::max<std::int64_t>(1, byHeight));
  }
  if (w == width) return {width, height};
  const int cw = static_cast<int>(w);
  return {cw, CopyHeight(width, height, cw)};
}

}  // namespace vg
