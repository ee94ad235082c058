#include "settings/page_colour.h"

namespace vg {
namespace {

// Swaps the red and blue bytes: 0x00BBGGRR and 0x00RRGGBB into each other.
std::uint32_t SwapRedBlue(std::uint32_t colour) {
  return ((colour & 0xFFu) << 16) | (colour & 0xFF00u) | ((colour >> 16) & 0xFFu);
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

}  // namespace vg
