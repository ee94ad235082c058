/*
 * Implements the ASCII case fold and case-blind comparison, trimming of C white space, and a
 * strict UTF-8 decoder and encoder. TrimText and IsBlankText both go through TrimView. DecodeUtf8
 * walks the text one DecodeUtf8Char at a time, and EncodeUtf8 wraps AppendUtf8.
 */
#include "core/text.h"

namespace vg {

std::string FoldAscii(std::string_view text) {
  std::string folded(text);
  for (char& c : folded) c = FoldAscii(c);
  return folded;
}

bool EqualsAsciiCaseBlind(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (FoldAscii(a[i]) != FoldAscii(b[i])) return false;
  }
  return true;
}

// The result points into the caller's text, so it is valid only while that text lives.
std::string_view TrimView(std::string_view text) {
  while (!text.empty() && IsBlankChar(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsBlankChar(text.back())) text.remove_suffix(1);
  return text;
}

std::string TrimText(std::string_view text) { return std::string(TrimView(text)); }

bool IsBlankText(std::string_view text) { return TrimView(text).empty(); }

bool DecodeUtf8Char(std::string_view text, std::size_t i, char32_t& codePoint,
                    std::size_t& length) {
  const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
  // Requires i < text.size(); the byte is read unchecked.
  const unsigned char b0 = byte(i);
  // Set before any refusal, so a refused byte reports itself with length 1, e.g. 0xC0 gives 0xC0
  // and 1.
  length = 1;
  codePoint = b0;
  if (b0 < 0x80) return true;
  std::size_t n = 0;
  char32_t cp = 0;
  char32_t min = 0;
  // 0xC0 and 0xC1 only start overlong forms, and 0xF5 and up start values beyond U+10FFFF, so the
  // final else refuses them.
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    n = 2, cp = b0 & 0x1F, min = 0x80;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    n = 3, cp = b0 & 0x0F, min = 0x800;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    n = 4, cp = b0 & 0x07, min = 0x10000;
  } else {
    return false;
  }
  // A sequence cut short is refused; i < size keeps the subtraction from wrapping.
  if (text.size() - i < n) return false;
  for (std::size_t k = 1; k < n; ++k) {
    const unsigned char b = byte(i + k);
    if ((b & 0xC0) != 0x80) return false;
    cp = (cp << 6) | (b & 0x3F);
  }
  // E0 80 AF builds 0x2F, below min 0x800, so it is overlong; ED A0 80 builds 0xD800, a surrogate.
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
  length = n;
  codePoint = cp;
  return true;
}

bool DecodeUtf8(std::string_view text, std::u32string& out) {
  out.clear();
  for (std::size_t i = 0; i < text.size();) {
    char32_t cp = 0;
    std::size_t length = 1;
    // Stops at the first refused byte and leaves `out` partly filled.
    if (!DecodeUtf8Char(text, i, cp, length)) return false;
    out.push_back(cp);
    i += length;
  }
  return true;
}

void AppendUtf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

std::string EncodeUtf8(char32_t cp) {
  std::string s;
  AppendUtf8(s, cp);
  return s;
}

}  // namespace vg
