// The page text. Everything here works on strings only; reading the template and
// writing the page file are in page_file.cpp.
#include "pages/page_builder.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "core/text.h"
#include "pages/style_keywords.h"
#include "settings/page_colour.h"

namespace vg {
namespace {

void AppendReference(std::string& out, char32_t cp) {
  char buffer[16];
  std::snprintf(buffer, sizeof buffer, "&#x%X;", static_cast<unsigned>(cp));
  out += buffer;
}

// Appends `utf8` in the page's byte form; `escape` also escapes for an attribute value.
void AppendEncoded(std::string& out, std::string_view utf8, bool escape) {
  for (std::size_t i = 0; i < utf8.size();) {
    // A byte that starts no valid sequence stands for its Latin-1 character.
    char32_t cp = 0;
    std::size_t length = 1;
    DecodeUtf8Char(utf8, i, cp, length);
    i += length;
    if (escape) {
      switch (cp) {
        case U'&': out += "&amp;"; continue;
        case U'"': out += "&quot;"; continue;
        case U'<': out += "&lt;"; continue;
        case U'>': out += "&gt;"; continue;
        case U'\r': out += "&#13;"; continue;
        case U'\n': out += "&#10;"; continue;
        default: break;
      }
    }
    if (cp < 0x80) {
      out.push_back(static_cast<char>(cp));
    } else {
      AppendReference(out, cp);
    }
  }
}

std::string ParamLine(std::string_view name, std::string_view encoded_value) {
  std::string line = "\t<param name=\"";
  AppendEncoded(line, name, true);
  line += "\" value=\"";
  line += encoded_value;
  line += "\" />\r\n";
  return line;
}

// Every non-overlapping occurrence of `from`, left to right; the inserted text is not
// scanned again.
void ReplaceAll(std::string& text, std::string_view from, std::string_view to) {
  if (from.empty()) return;
  std::string out;
  std::size_t start = 0;
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, start)) {
    out.append(text, start, at - start);
    out += to;
    start = at + from.size();
  }
  if (start == 0) return;  // nothing found
  out.append(text, start, std::string::npos);
  text.swap(out);
}

}  // namespace

std::string NormalizePageTemplate(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size() + bytes.size() / 16 + 2);
  std::size_t start = 0;
  while (start < bytes.size()) {
    std::size_t lf = bytes.find('\n', start);
    std::size_t end = lf == std::string_view::npos ? bytes.size() : lf;
    std::size_t line_end = end;
    if (lf != std::string_view::npos && line_end > start && bytes[line_end - 1] == '\r') --line_end;
    out.append(bytes.substr(start, line_end - start));
    out += "\r\n";
    start = lf == std::string_view::npos ? bytes.size() : lf + 1;
  }
  return out;
}

std::string EncodePageText(std::string_view utf8) {
  std::string out;
  out.reserve(utf8.size());
  AppendEncoded(out, utf8, false);
  return out;
}

std::string EncodeAttributeValue(std::string_view utf8) {
  std::string out;
  out.reserve(utf8.size());
  AppendEncoded(out, utf8, true);
  return out;
}

std::string ParamText(std::string_view name, std::string_view value) {
  return ParamLine(name, EncodeAttributeValue(value));
}

std::string ParamNumber(std::string_view name, std::int32_t value) {
  return ParamLine(name, std::to_string(value));
}

std::string ParamColor(std::string_view name, std::uint32_t colour) {
  return ParamLine(name, FormatPageColour(colour));
}

std::string FrameParamName(std::size_t index) {
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "Frame%03zu", index);
  return buffer;
}

std::string CaptionParamName(std::size_t index) {
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "Caption%03zu", index);
  return buffer;
}

std::string CopiesParamName(std::size_t index) {
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "Copies%03zu", index);
  return buffer;
}

std::string BuildParamBlock(const ConverterSettings& settings,
                            const std::vector<const CImageItem*>& frames,
                            const std::vector<std::string>& captions, const FrameCopies& copies) {
  const Style style = StyleOf(settings.PresentationStyle);
  std::string block = ParamText("Style", StyleKeyword(style));
  switch (style) {
    case Style::TargetedLink:
      block += ParamText("Link", settings.Link);
      block += ParamText("TargetFrame", TargetFrameValue(settings));
      break;
    case Style::Text2Image: block += ParamText("Message", settings.Text2ImageMessage); break;
    case Style::Image2Text: block += ParamText("Message", settings.Image2TextMessage); break;
    case Style::Slideshow: block += ParamNumber("FrameDelay", settings.SlideshowDelay); break;
    case Style::Image2Image:  // no lines of its own
      break;
  }
  block += ParamText("Loading", settings.MessageLoading);
  block += ParamText("Label", settings.MessageStatus);
  // Only when set, so that pages without a watermark stay exactly as they were.
  if (!settings.Watermark.empty()) block += ParamText("Watermark", settings.Watermark);
  block += ParamColor("TextColor", settings.TextColor);
  block += ParamColor("BorderColor", settings.BackColor);
  block += ParamNumber("Border", settings.BorderWidth);
  // A frame list never comes near 2^31 entries (each is a file the run has written).
  block += ParamNumber("FrameCount", static_cast<std::int32_t>(frames.size()));
  // A caption only where it tells more than the Label, so pages of pictures without
  // one stay exactly as they were.
  const std::string_view label = TrimView(settings.MessageStatus);
  for (std::size_t i = 0; i < frames.size(); ++i) {
    block += ParamText(FrameParamName(i), frames[i]->m_strProtectedName);
    if (i < captions.size() && !captions[i].empty() && captions[i] != label) {
      block += ParamText(CaptionParamName(i), captions[i]);
    }
    if (i < copies.size() && !copies[i].empty()) {
      std::string value;
      for (const FrameCopy& c : copies[i]) {
        if (!value.empty()) value += ',';
        value += c.protectedName + ' ' + std::to_string(c.width) + 'x' + std::to_string(c.height);
      }
      block += ParamText(CopiesParamName(i), value);
    }
  }
  return block;
}

namespace {

// The device pixel ratios the preload links are written for: those of common screens
// and of the usual zoom and display-scale settings. A screen of another ratio gets no
// preload: its viewer fetches what it needs once it runs, as on a page without copies.
constexpr double kPreloadRatios[] = {1, 1.25, 1.5, 1.75, 2, 2.25, 2.5, 2.625, 2.75, 3, 3.5, 4};
// No browser window is narrower than this, in CSS pixels.
constexpr double kNarrowestWindow = 200;
// The default margin of the page's body, on each side, in CSS pixels.
constexpr double kBodyMargin = 8;

std::string CssPixels(double value) {
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%.2fpx", value);
  return buffer;
}

std::string RatioText(double ratio) {
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%gdppx", ratio);
  return buffer;
}

}  // namespace

std::string BuildPreloadLinks(const CImageItem& first, const std::vector<FrameCopy>& copies,
                              std::int32_t border) {
  if (copies.empty() || first.m_nWidth <= 0 || first.m_nHeight <= 0) return {};
  // A picture stored on its side has copies of the other shape: its box changes shape
  // when it arrives, and what it needs first is not worth foretelling.
  const FrameCopy& largest = copies.back();
  const double page_shape = static_cast<double>(first.m_nWidth) / first.m_nHeight;
  const double copy_shape = static_cast<double>(largest.width) / std::max(1, largest.height);
  if (std::abs(page_shape - copy_shape) > 0.02 * page_shape) return {};
  // The viewer takes the smallest copy whose width covers the picture's place in device
  // pixels, round(min(width, window - margins - borders) * ratio), and the picture itself
  // where none does. For each ratio, candidate i is taken in the windows between the
  // width where candidate i - 1 stops covering and the width where i does. The place is
  // never wider than the picture, so a copy as wide as the picture (a TIFF's, at its own
  // width) covers every window: nothing after it is taken.
  const double inset = 2 * kBodyMargin + 2.0 * std::max<std::int32_t>(0, border);
  std::size_t candidates = copies.size() + 1;  // the last is the picture itself
  for (std::size_t i = 0; i < copies.size(); ++i) {
    if (copies[i].width >= first.m_nWidth) {
      candidates = i + 1;
      break;
    }
  }
  std::vector<std::string> media(candidates);
  for (const double ratio : kPreloadRatios) {
    double from = 0;
    for (std::size_t i = 0; i < candidates; ++i) {
      const bool last = i + 1 == candidates;
      const double to = last ? 0 : (copies[i].width + 0.5) / ratio + inset;
      if (!last && to < kNarrowestWindow) {
        from = to;
        continue;
      }
      std::string clause = "(resolution: " + RatioText(ratio) + ")";
      if (from >= kNarrowestWindow) {
        clause += " and (min-width: " + CssPixels(std::ceil(from * 100) / 100) + ")";
      }
      if (!last) clause += " and (max-width: " + CssPixels(std::floor(to * 100 - 1) / 100) + ")";
      if (!media[i].empty()) media[i] += ", ";
      media[i] += clause;
      from = to;
    }
  }
  std::string links;
  for (std::size_t i = 0; i < candidates; ++i) {
    if (media[i].empty()) continue;
    const std::string& file =
        i < copies.size() ? copies[i].protectedName : first.m_strProtectedName;
    links += "<link rel=\"preload\" as=\"fetch\" crossorigin=\"anonymous\" href=\"" +
             EncodeAttributeValue(file) + "\" media=\"" + media[i] + "\">\r\n";
  }
  return links;
}

std::string BuildPage(const std::string& page_template, const ConverterSettings& settings,
                      const std::vector<const CImageItem*>& frames,
                      const std::vector<std::string>& captions, const FrameCopies& copies) {
  const std::int32_t width = frames.empty() ? 0 : frames.front()->m_nWidth;
  const std::int32_t height = frames.empty() ? 0 : frames.front()->m_nHeight;
  std::string page = page_template;
  ReplaceAll(page, "%WIDTH%", std::to_string(width));
  ReplaceAll(page, "%HEIGHT%", std::to_string(height));
  // Built only when the template asks for it.
  if (page.find("%PARAMS%") != std::string::npos) {
    ReplaceAll(page, "%PARAMS%", BuildParamBlock(settings, frames, captions, copies));
  }
  // A slideshow may be opened at any of its pictures (its address names which), so only
  // the pages of one first picture foretell it.
  if (!frames.empty() && !copies.empty() &&
      StyleOf(settings.PresentationStyle) != Style::Slideshow) {
    const std::string links =
        BuildPreloadLinks(*frames.front(), copies.front(), settings.BorderWidth);
    const std::size_t head_end = page.find("</head>");
    if (!links.empty() && head_end != std::string::npos) page.insert(head_end, links);
  }
  return page;
}

}  // namespace vg
