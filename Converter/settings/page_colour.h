// Colours as pages and the command line write them: six hexadecimal digits RRGGBB. The
// settings keep a colour as 0x00BBGGRR, the order of the stored "General" entries.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace vg {

// The stored 0x00BBGGRR colour as six upper-case digits RRGGBB; the top byte is ignored.
std::string FormatPageColour(std::uint32_t colour);

// Six hexadecimal digits RRGGBB, either case, '#' allowed in front, into the stored
// 0x00BBGGRR. False, with `colour` unchanged, for any other text.
bool ParsePageColour(std::string_view text, std::uint32_t& colour);

// How far apart two colours (0x00BBGGRR) are in lightness: (L1 + 0.05) / (L2 + 0.05) of their
// relative luminances in sRGB, the lighter one's over the darker one's. 1 for the same
// colour, 21 for black and white; the order of the two does not matter.
double ContrastRatio(std::uint32_t first, std::uint32_t second);

// A contrast ratio with two decimals, cut rather than rounded so that a ratio below a
// limit never reads as the limit: 4.4999 is "4.49", 21 is "21.00".
std::string FormatContrastRatio(double ratio);

}  // namespace vg
