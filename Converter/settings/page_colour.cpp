#include "settings/page_colour.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace vg {
namespace {

// Swaps the red and blue bytes: 0x00BBGGRR and 0x00RRGGBB into each other.
std::uint32_t SwapRedBlue(std::uint32_t colour) {
  return ((colour & 0xFFu) << 16) | (colour & 0xFF00u) | ((colour >> 16) & 0xFFu);
}

// One 8-bit sRGB channel as linear light, 0 to 1.
double LinearChannel(std::uint32_t value) {
  const double c = static_cast<double>(value & 0xFFu) / 255.0;
  return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

double RelativeLuminance(std::uint32_t colour) {
  return 0.2126 * LinearChannel(colour) + 0.7152 * LinearChannel(colour >> 8) +
         0.0722 * LinearChannel(colour >> 16);
}

}  // namespace

std::string FormatPageColour(std::uint32_t colour) {
  static const char kHex[] = "0123456789ABCDEF";
  const std::uint32_t rgb = SwapRedBlue(colour);
  std::string text(6, '0');
  for (int i = 0; i < 6; ++i) text[static_cast<std::size_t>(5 - i)] = kHex[(rgb >> (4 * i)) & 0xFu];
  return text;
}

bool ParsePageColour(std::string_view text, std::uint32_t& colour) {
  if (!text.empty() && text[0] == '#') text.remove_prefix(1);
  if (text.size() != 6) return false;
  std::uint32_t rgb = 0;
  for (char c : text) {
    std::uint32_t v;
    if (c >= '0' && c <= '9') v = static_cast<std::uint32_t>(c - '0');
    else if (c >= 'a' && c <= 'f') v = static_cast<std::uint32_t>(c - 'a' + 10);
    else if (c >= 'A' && c <= 'F') v = static_cast<std::uint32_t>(c - 'A' + 10);
    else return false;
    rgb = rgb << 4 | v;
  }
  colour = SwapRedBlue(rgb);
  return true;
}

double ContrastRatio(std::uint32_t first, std::uint32_t second) {
  const double a = RelativeLuminance(first);
  const double b = RelativeLuminance(second);
  return (std::max(a, b) + 0.05) / (std::min(a, b) + 0.05);
}

std::string FormatContrastRatio(double ratio) {
  // The small addition keeps 21, computed as 20.999999..., from being cut to 20.99. Whole
  // numbers only, so the desktop's locale cannot turn the point into a comma.
  const long hundredths = static_cast<long>(std::floor(ratio * 100.0 + 1e-9));
  char text[32];
  std::snprintf(text, sizeof text, "%ld.%02ld", hundredths / 100, hundredths % 100);
  return text;
}

}  // namespace vg
