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

}  // namespace vg
