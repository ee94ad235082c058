/*
 * Reads and writes the ladder of copy widths, and turns a picture's size plus a ladder into its
 * planned copy sizes and their protected file names. PlanCopySizes builds on CopyHeight and
 * SizeAtLargest, which both round half up in 64-bit integers. The ladder it takes should come from
 * ParseCopyWidths, which leaves it sorted without duplicates, so that the planned sizes come out
 * smallest first.
 */
#include "copies/copy_ladder.h"

#include <algorithm>
#include <cstdio>

#include "core/text.h"

namespace vg {

bool ParseCopyWidths(std::string_view text, std::vector<int>& widths, std::string& error) {
  widths.clear();
  const std::string trimmed = TrimText(text);
  if (EqualsAsciiCaseBlind(trimmed, "none")) return true;
  std::size_t start = 0;
  for (;;) {
    const std::size_t comma = trimmed.find(',', start);
    const std::string part = TrimText(std::string_view(trimmed).substr(
        start, comma == std::string::npos ? std::string::npos : comma - start));
    long value = 0;
    // Capping a part at five digits keeps std::stol far from overflow before the range check:
    // "16383" goes on to be compared, while "100000" fails here unconverted. Empty parts, as from
    // "640,,1280" or a trailing comma, also fail here.
    bool ok = !part.empty() && part.size() <= 5 &&
              std::all_of(part.begin(), part.end(), [](char c) { return c >= '0' && c <= '9'; });
    if (ok) value = std::stol(part);
    if (!ok || value < kMinCopyWidth || value > kMaxCopyWidth) {
      error = "'" + part + "' is not a width from " + std::to_string(kMinCopyWidth) + " to " +
              std::to_string(kMaxCopyWidth) + " (give widths like 640,1280 or none)";
      // Clearing on failure means a caller never keeps a half-read ladder.
      widths.clear();
      return false;
    }
    widths.push_back(static_cast<int>(value));
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  std::sort(widths.begin(), widths.end());
  widths.erase(std::unique(widths.begin(), widths.end()), widths.end());
  return true;
}

std::string FormatCopyWidths(const std::vector<int>& widths) {
  if (widths.empty()) return "none";
  std::string text;
  for (int w : widths) text += (text.empty() ? "" : ",") + std::to_string(w);
  return text;
}

int CopyHeight(int width, int height, int copyWidth) {
  if (width <= 0) return 1;
  // Doubling the numerator and adding width before dividing by 2 * width rounds half up, and long
  // long holds the products large pictures reach. For 800 x 600 at 640: (600*640*2 + 800) / 1600 =
  // 768800 / 1600 = 480.
  const long long h = (static_cast<long long>(height) * copyWidth * 2 + width) / (2LL * width);
  // A very wide picture would otherwise get height 0. For 268,435,456 x 1 at 640 the division
  // gives 0, and the result is 1.
  return static_cast<int>(std::max(1LL, h));
}

bool LargerThan(int width, int height, int largest) {
  return largest > 0 && std::max(width, height) > largest;
}

CopySize SizeAtLargest(int width, int height, int largest) {
  // A portrait picture swaps the sides. For 600 x 800 at 400: CopyHeight(800, 600, 400) = (480000
  // + 800) / 1600 = 300, giving {300, 400}.
  if (width >= height) return {largest, CopyHeight(width, height, largest)};
  return {CopyHeight(height, width, largest), largest};
}

std::vector<CopySize> PlanCopySizes(int width, int height, const std::vector<int>& ladder,
                                    bool ownWidth, int largest) {
  std::vector<CopySize> sizes;
  if (width <= 0 || height <= 0) return sizes;
  // An oversized picture never gets a copy at its own width, whatever ownWidth says.
  if (LargerThan(width, height, largest)) {
    const CopySize top = SizeAtLargest(width, height, largest);
    for (int w : ladder) {
      // The strict less-than keeps a ladder width equal to the top copy's width from doubling it.
      if (w < top.width) sizes.push_back({w, CopyHeight(width, height, w)});
    }
    sizes.push_back(top);
    return sizes;
  }
  for (int w : ladder) {
    if (w < width) sizes.push_back({w, CopyHeight(width, height, w)});
  }
  if (ownWidth && width <= kMaxCopyWidth && height <= kMaxCopyWidth) {
    sizes.push_back({width, height});
  }
  return sizes;
}

std::string CopyProtectedName(const CImageItem& item, CopySize size) {
  constexpr std::string_view kExtension = ".class";
  std::string name = item.m_strProtectedName;
  // Only a trailing ".class" is stripped. A name without one keeps all its text and still gets
  // ".class" appended.
  if (name.size() >= kExtension.size() &&
      name.compare(name.size() - kExtension.size(), kExtension.size(), kExtension) == 0) {
    name.resize(name.size() - kExtension.size());
  }
  char numbers[32];
  // %04d pads to four digits but never truncates, so 16383 prints as "_16383". Thirty-two bytes
  // hold two full ints with their underscores.
  std::snprintf(numbers, sizeof numbers, "_%04d_%04d", size.width, size.height);
  return name + numbers + std::string(kExtension);
}

}  // namespace vg
