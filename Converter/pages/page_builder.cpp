// The page text. Everything here works on strings only; reading the template and
// writing the page file are in page_file.cpp.
#include "pages/page_builder.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "core/text.h"
#include "pages/gallery_page.h"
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

std::string ParamLine(std::string_view name, std::string_view encodedValue) {
  std::string line = "\t<param name=\"";
  AppendEncoded(line, name, true);
  line += "\" value=\"";
  line += encodedValue;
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
    std::size_t lineEnd = end;
    if (lf != std::string_view::npos && lineEnd > start && bytes[lineEnd - 1] == '\r') --lineEnd;
    out.append(bytes.substr(start, lineEnd - start));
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

std::string PreviewParamName(std::size_t index) {
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "Preview%03zu", index);
  return buffer;
}

std::string ZoomParamName(std::size_t index) {
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "Zoom%03zu", index);
  return buffer;
}

std::string NameParamName(std::size_t index) {
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "Name%03zu", index);
  return buffer;
}

namespace {

// Underscores as spaces, every run of blanks one space, trimmed.
std::string SpacedName(std::string_view text) {
  std::string out;
  for (const char ch : text) {
    const bool blank = ch == '_' || ch == ' ' || ch == '\t' || ch == '\r' || ch == '\n';
    if (blank) {
      if (!out.empty() && out.back() != ' ') out.push_back(' ');
    } else {
      out.push_back(ch);
    }
  }
  if (!out.empty() && out.back() == ' ') out.pop_back();
  return out;
}

bool AllDigits(std::string_view text) {
  return !text.empty() &&
         std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

}  // namespace

std::string PictureName(const CImageItem& item) { return SpacedName(item.m_strBaseName); }

namespace {

// Takes "_DDDD" (four digits or more) off the end of `text`; false when it does not end so.
bool CutNumber(std::string_view& text) {
  const std::size_t at = text.rfind('_');
  if (at == std::string_view::npos || text.size() - at - 1 < 4 || !AllDigits(text.substr(at + 1))) {
    return false;
  }
  text = text.substr(0, at);
  return true;
}

// `name` without a last ".class" (ASCII case-blind); false when it has none.
bool CutClass(std::string_view& name) {
  constexpr std::string_view kClass = ".class";
  if (name.size() < kClass.size() ||
      FoldAscii(name.substr(name.size() - kClass.size())) != kClass) {
    return false;
  }
  name.remove_suffix(kClass.size());
  return true;
}

// True when `stem` ends in "_WWWW_HHHH_L" (L a letter), which is then taken off.
bool CutPictureSize(std::string_view& stem) {
  if (stem.size() < 2 || stem[stem.size() - 2] != '_') return false;
  const char letter = stem.back();
  if (!((letter >= 'A' && letter <= 'Z') || (letter >= 'a' && letter <= 'z'))) return false;
  std::string_view rest = stem.substr(0, stem.size() - 2);
  if (!CutNumber(rest) || !CutNumber(rest)) return false;
  stem = rest;
  return true;
}

}  // namespace

bool IsCopyFileName(std::string_view protectedName) {
  std::string_view stem = protectedName;
  return CutClass(stem) && CutNumber(stem) && CutNumber(stem) && CutPictureSize(stem);
}

std::string NameFromProtectedFile(std::string_view protectedName) {
  std::string_view name = protectedName;
  const std::size_t slash = name.find_last_of("/\\");
  if (slash != std::string_view::npos) name.remove_prefix(slash + 1);
  // "_WWWW_HHHH_C.class", or a copy's "_WWWW_HHHH_C_wwww_hhhh.class": digits of at
  // least four, and one letter before ".class" or the copy's size.
  const bool copy = IsCopyFileName(name);
  if (CutClass(name)) {
    std::string_view stem = name;
    if (copy) {
      CutNumber(stem);
      CutNumber(stem);
    }
    if (CutPictureSize(stem)) name = stem;
  }
  return SpacedName(name);
}

PictureSize UprightSize(const CImageItem& item, const std::vector<FrameCopy>& copies,
                        int orientation) {
  const PictureSize stored{item.m_nWidth, item.m_nHeight};
  const PictureSize turned{item.m_nHeight, item.m_nWidth};
  if (orientation >= 5 && orientation <= 8) return turned;
  if (copies.empty() || stored.width <= 0 || stored.height <= 0) return stored;
  // The copies are made upright: the largest tells the shape best.
  const FrameCopy& largest = copies.back();
  if (largest.width <= 0 || largest.height <= 0) return stored;
  const auto off = [&](const PictureSize& s) {
    return std::abs(static_cast<double>(largest.height) -
                    static_cast<double>(largest.width) * s.height / s.width);
  };
  return off(turned) + 1 < off(stored) ? turned : stored;
}

std::string BoxName(const ConverterSettings& settings, const CImageItem& item,
                    const std::string& caption) {
  if (!caption.empty() && caption != TrimView(settings.MessageStatus)) return caption;
  return PictureName(item);
}

namespace {

// Standard base64 (RFC 4648, with padding): what an attribute value holds without escaping.
std::string Base64(std::string_view bytes) {
  static constexpr char kDigits[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  out.reserve((bytes.size() + 2) / 3 * 4);
  for (std::size_t i = 0; i < bytes.size(); i += 3) {
    const std::size_t left = bytes.size() - i;
    std::uint32_t v = static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[i])) << 16;
    if (left > 1) v |= static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[i + 1])) << 8;
    if (left > 2) v |= static_cast<unsigned char>(bytes[i + 2]);
    out += kDigits[(v >> 18) & 63];
    out += kDigits[(v >> 12) & 63];
    out += left > 1 ? kDigits[(v >> 6) & 63] : '=';
    out += left > 2 ? kDigits[v & 63] : '=';
  }
  return out;
}

}  // namespace

std::string BuildParamBlock(const ConverterSettings& settings,
                            const std::vector<const CImageItem*>& frames,
                            const std::vector<std::string>& captions, const FrameCopies& copies,
                            const FrameZooms& zooms) {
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
  // The copies carry the mark in their pixels: the viewer draws it over the original only.
  // A frame may itself be a copy: a picture published at a largest size.
  const bool anyCopies = std::any_of(copies.begin(), copies.end(),
                                     [](const std::vector<FrameCopy>& c) { return !c.empty(); }) ||
                         std::any_of(frames.begin(), frames.end(), [](const CImageItem* f) {
                           return IsCopyFileName(f->m_strProtectedName);
                         });
  if (!settings.Watermark.empty() && settings.WatermarkInFiles && anyCopies) {
    block += ParamText("WatermarkInFiles", "1");
  }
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
    // The viewer reads a name from the protected file's name, whose letters are ASCII
    // only: the picture's own where that differs.
    const std::string name = PictureName(*frames[i]);
    if (!name.empty() && name != NameFromProtectedFile(frames[i]->m_strProtectedName)) {
      block += ParamText(NameParamName(i), name);
    }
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
    if (i < zooms.size() && !zooms[i].folder.empty()) {
      const FrameZoom& z = zooms[i];
      block += ParamText(ZoomParamName(i),
                         z.folder + ' ' + std::to_string(z.width) + 'x' + std::to_string(z.height) +
                             ' ' + std::to_string(z.tileSize) + ' ' + std::to_string(z.overlap) +
                             ' ' + std::to_string(z.levels));
    }
    if (i < copies.size() && !copies[i].empty() && !copies[i].front().preview.empty()) {
      block += ParamText(PreviewParamName(i), Base64(copies[i].front().preview));
    }
  }
  return block;
}

namespace {

// How far the grid's outer cells reach beyond the picture's place, and the blur's
// standard deviation, in cells: the blur fades towards the edge of what it is given, and
// at this distance the fade is out of sight (beyond three deviations).
constexpr int kPreviewReach = 2;
constexpr const char* kPreviewBlur = ".6";

// A channel in one hexadecimal digit (0 to 15, as 0x00 to 0xFF in steps of 17).
char HexDigit(int channel) { return "0123456789abcdef"[std::clamp((channel + 8) / 17, 0, 15)]; }

}  // namespace

std::string BuildPreviewMarkup(const PreviewGrid& grid, PictureSize size, std::int32_t border,
                               std::uint32_t boxColour, std::size_t number) {
  if (grid.columns <= 0 || grid.rows <= 0 ||
      grid.cells.size() != static_cast<std::size_t>(grid.columns) * grid.rows || size.width <= 0 ||
      size.height <= 0) {
    return {};
  }
  const std::int64_t b = std::clamp<std::int32_t>(border, 0, 1000);
  const auto n = [](std::int64_t v) { return std::to_string(v); };
  std::string out;
  if (b > 0) {
    out += "<rect width=\"" + n(size.width + 2 * b) + "\" height=\"" + n(size.height + 2 * b) +
           "\" fill=\"#" + FormatPageColour(boxColour) + "\"/>";
  }
  const std::string id = "vgi-blur-" + std::to_string(number);
  // The filter's region, a square from the grid's top left less kPreviewReach, is the same
  // for every grid of the usual sizes, and so is every filter: where frames of several
  // pages are pasted into one, their filters' ids may meet, and any of them serves.
  // Every cell's rectangle is as large, which from its far corner reaches the region's end.
  const std::string span =
      n(std::max({kPreviewGridSide, grid.columns, grid.rows}) + 2 * kPreviewReach);
  out += "<svg class=\"vgi-preview\"";
  if (b > 0) out += " x=\"" + n(b) + "\" y=\"" + n(b) + "\"";
  out += " width=\"" + n(size.width) + "\" height=\"" + n(size.height) + "\" viewBox=\"0 0 " +
         n(grid.columns) + " " + n(grid.rows) + "\" preserveAspectRatio=\"none\"><filter id=\"" +
         id + "\" filterUnits=\"userSpaceOnUse\" x=\"" + n(-kPreviewReach) + "\" y=\"" +
         n(-kPreviewReach) + "\" width=\"" + span + "\" height=\"" + span +
         "\" color-interpolation-filters=\"sRGB\"><feGaussianBlur stdDeviation=\"" + kPreviewBlur +
         "\"/></filter><g filter=\"url(#" + id + ")\">";
  const int boxRed = static_cast<int>(boxColour & 0xFF);
  const int boxGreen = static_cast<int>((boxColour >> 8) & 0xFF);
  const int boxBlue = static_cast<int>((boxColour >> 16) & 0xFF);
  const auto over = [](int colour, int box, int alpha) {
    return (colour * alpha + box * (255 - alpha) + 127) / 255;
  };
  std::vector<std::string> fills(grid.cells.size());
  for (std::size_t i = 0; i < grid.cells.size(); ++i) {
    const PreviewCell& c = grid.cells[i];
    fills[i] = {'#', HexDigit(over(c.red, boxRed, c.alpha)),
                HexDigit(over(c.green, boxGreen, c.alpha)),
                HexDigit(over(c.blue, boxBlue, c.alpha))};
  }
  for (int row = 0; row < grid.rows; ++row) {
    for (int column = 0; column < grid.columns; ++column) {
      const std::size_t at = static_cast<std::size_t>(row) * grid.columns + column;
      // What is there already: the left neighbour's, or first in a row the one above's.
      if (column > 0 && fills[at] == fills[at - 1]) continue;
      if (column == 0 && row > 0 && fills[at] == fills[at - grid.columns]) continue;
      const int x = column == 0 ? -kPreviewReach : column;
      const int y = row == 0 ? -kPreviewReach : row;
      out += "<rect";
      if (x != 0) out += " x=\"" + n(x) + "\"";
      if (y != 0) out += " y=\"" + n(y) + "\"";
      out += " width=\"" + span + "\" height=\"" + span + "\" fill=\"" + fills[at] + "\"/>";
    }
  }
  out += "</g></svg>";
  return out;
}

namespace {

// The device pixel ratios the preload links are written for: those of common screens
// and of the usual zoom and display-scale settings. A screen of another ratio gets no
// preload: its viewer fetches what it needs once it runs, as on a page without copies.
constexpr double kPreloadRatios[] = {1, 1.25, 1.5, 1.75, 2, 2.25, 2.5, 2.625, 2.75, 3, 3.5, 4};
// No browser window is narrower than this, or lower than the other, in CSS pixels.
constexpr double kNarrowestWindow = 200;
constexpr double kLowestWindow = 150;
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

std::string BuildPreloadLinks(const CImageItem& first, PictureSize size,
                              const std::vector<FrameCopy>& copies, std::int32_t border,
                              const PreloadLayout& layout) {
  if (copies.empty() || size.width <= 0 || size.height <= 0) return {};
  // The viewer takes the smallest copy whose width covers the picture's place in device
  // pixels, round(place * ratio), and the picture itself where none does. The place is
  // the box less its borders; the box is at most the picture's size, at most the window's
  // width less the margins and, where it fits the height too, at most as high as the
  // window less the margins and what is above it. So candidate i is taken where the
  // place of the windows covered by candidate i - 1 ends and candidate i's begins: a
  // window wider and higher than the previous bounds, and narrower or lower than its own.
  // The place is never wider than the picture, so a copy as wide as the picture (a
  // TIFF's, at its own width) covers every window: nothing after it is taken.
  // The place is the box less its borders. Over its frame (fitsHeight) the box has the
  // frame's size, the picture's with the borders around it, scaled down as a whole; the
  // place is then the largest of the picture's proportions inside the borders. Here, the
  // frame's width that gives a place of `place`, and the window's size that gives it.
  const double b2 = 2.0 * std::max<std::int32_t>(0, border);
  const double shape = static_cast<double>(size.height) / size.width;
  const double frameShape = (size.height + b2) / (size.width + b2);
  const auto frameWidth = [&](double place) {
    return layout.fitsHeight ? std::max(place + b2, (place * shape + b2) / frameShape) : place + b2;
  };
  const auto windowWidth = [&](double place) { return frameWidth(place) + 2 * kBodyMargin; };
  const auto windowHeight = [&](double place) {
    return frameWidth(place) * frameShape + 2 * kBodyMargin + layout.above;
  };
  std::size_t candidates = copies.size() + 1;  // the last is the picture itself
  for (std::size_t i = 0; i < copies.size(); ++i) {
    if (copies[i].width >= size.width) {
      candidates = i + 1;
      break;
    }
  }
  const auto atLeast = [](double v) { return CssPixels(std::ceil(v * 100) / 100); };
  const auto below = [](double v) { return CssPixels(std::floor(v * 100 - 1) / 100); };
  std::vector<std::string> media(candidates);
  for (const double ratio : kPreloadRatios) {
    double from = 0;  // the place below which the previous candidate is taken
    for (std::size_t i = 0; i < candidates; ++i) {
      const bool last = i + 1 == candidates;
      const double to = last ? 0 : (copies[i].width + 0.5) / ratio;
      if (!last && windowWidth(to) < kNarrowestWindow &&
          (!layout.fitsHeight || windowHeight(to) < kLowestWindow)) {
        from = to;
        continue;
      }
      std::string lower = "(resolution: " + RatioText(ratio) + ")";
      if (from > 0 && windowWidth(from) >= kNarrowestWindow) {
        lower += " and (min-width: " + atLeast(windowWidth(from)) + ")";
      }
      if (from > 0 && layout.fitsHeight && windowHeight(from) >= kLowestWindow) {
        lower += " and (min-height: " + atLeast(windowHeight(from)) + ")";
      }
      std::vector<std::string> clauses;
      if (last) {
        clauses.push_back(lower);
      } else {
        clauses.push_back(lower + " and (max-width: " + below(windowWidth(to)) + ")");
        if (layout.fitsHeight) {
          clauses.push_back(lower + " and (max-height: " + below(windowHeight(to)) + ")");
        }
      }
      for (const std::string& clause : clauses) {
        if (!media[i].empty()) media[i] += ", ";
        media[i] += clause;
      }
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

namespace {

// The caption the page writes for frame `i`, or empty.
std::string CaptionOf(const ConverterSettings& settings, const std::vector<std::string>& captions,
                      std::size_t i) {
  if (i >= captions.size() || captions[i].empty()) return {};
  return captions[i] == TrimView(settings.MessageStatus) ? std::string() : captions[i];
}

// Every placeholder of `values` in `text`, in one pass left to right: what is put in is
// not scanned again.
void ReplaceInOnePass(std::string& text,
                      const std::vector<std::pair<std::string_view, std::string>>& values) {
  std::string out;
  std::size_t start = 0;
  bool any = false;
  for (std::size_t at = text.find('%'); at != std::string::npos; at = text.find('%', at)) {
    bool found = false;
    for (const auto& [key, value] : values) {
      if (text.compare(at, key.size(), key) == 0) {
        out.append(text, start, at - start);
        out += value;
        at += key.size();
        start = at;
        found = any = true;
        break;
      }
    }
    if (!found) ++at;
  }
  if (!any) return;
  out.append(text, start, std::string::npos);
  text.swap(out);
}

// The lines the heading takes above the box where it shows, in CSS pixels (vgi.css:
// one line of 28 pixels and 8 below it).
constexpr double kHeadingHeight = 36;

}  // namespace

std::string PageTitle(const ConverterSettings& settings,
                      const std::vector<const CImageItem*>& frames,
                      const std::vector<std::string>& captions) {
  if (StyleOf(settings.PresentationStyle) == Style::Slideshow) return GalleryTitle(settings);
  if (frames.empty()) return {};
  return BoxName(settings, *frames.front(), CaptionOf(settings, captions, 0));
}

std::string BuildPage(const std::string& pageTemplate, const ConverterSettings& settings,
                      const std::vector<const CImageItem*>& frames,
                      const std::vector<std::string>& captions, const FrameCopies& copies,
                      int firstOrientation, const FrameZooms& zooms, const ShareCard& card) {
  const std::vector<FrameCopy> none;
  const std::vector<FrameCopy>& firstCopies = copies.empty() ? none : copies.front();
  const PictureSize size =
      frames.empty() ? PictureSize{} : UprightSize(*frames.front(), firstCopies, firstOrientation);
  std::string page = pageTemplate;
  // The frame holds the box with its borders.
  const std::int32_t b2 =
      frames.empty() ? 0 : 2 * std::clamp<std::int32_t>(settings.BorderWidth, 0, 1000);
  // In 64 bits: a picture may claim up to 2^31 - 1 pixels a side.
  ReplaceAll(page, "%BOXWIDTH%", std::to_string(std::int64_t{size.width} + b2));
  ReplaceAll(page, "%BOXHEIGHT%", std::to_string(std::int64_t{size.height} + b2));
  ReplaceAll(page, "%WIDTH%", std::to_string(size.width));
  ReplaceAll(page, "%HEIGHT%", std::to_string(size.height));
  const bool slideshow = StyleOf(settings.PresentationStyle) == Style::Slideshow;
  // The heading shows text the author gave: a caption, a gallery title.
  const std::string caption = slideshow ? std::string() : CaptionOf(settings, captions, 0);
  const bool given = slideshow ? !TrimView(settings.GalleryTitle).empty() : !caption.empty();
  if (page.find('%') != std::string::npos) {
    const std::string title = PageTitle(settings, frames, captions);
    std::vector<std::pair<std::string_view, std::string>> values = {
        {"%TITLE%", EncodeAttributeValue(title)},
        {"%DESCRIPTION%", EncodeAttributeValue(caption.empty() ? title : caption)},
        {"%HEADING%", std::string("<h1 class=\"vgi-heading") + (given ? "" : " vgi-hidden") +
                          "\">" + EncodeAttributeValue(title) + "</h1>"},
    };
    // Built only when the template asks for it.
    if (page.find("%PARAMS%") != std::string::npos) {
      values.emplace_back("%PARAMS%", BuildParamBlock(settings, frames, captions, copies, zooms));
    }
    ReplaceInOnePass(page, values);
  }
  // The preview in the frame's shape, so that the first paint shows it.
  if (!frames.empty() && !firstCopies.empty() &&
      StyleOf(settings.PresentationStyle) != Style::Text2Image) {
    const std::string markup = BuildPreviewMarkup(firstCopies.front().previewGrid, size,
                                                  settings.BorderWidth, settings.BackColor, 0);
    const std::size_t shape = markup.empty() ? std::string::npos : page.find("class=\"vgi-shape\"");
    const std::size_t open = shape == std::string::npos ? shape : page.rfind("<svg", shape);
    const std::size_t close = open == std::string::npos ? open : page.find('>', shape);
    // In the shape's own start tag, and not an empty element.
    if (close != std::string::npos && page.find('>', open) == close && page[close - 1] != '/') {
      page.insert(close + 1, markup);
    }
  }
  std::string head;
  // A slideshow may be opened at any of its pictures (its address names which), so only
  // the pages of one first picture foretell it. A template of the stage lays the box out
  // to fit the window's height too, below the heading where it shows.
  if (!frames.empty() && !firstCopies.empty() && !slideshow) {
    PreloadLayout layout;
    layout.fitsHeight = pageTemplate.find("vgi-stage") != std::string::npos;
    layout.above =
        given && pageTemplate.find("%HEADING%") != std::string::npos ? kHeadingHeight : 0;
    head = BuildPreloadLinks(*frames.front(), size, firstCopies, settings.BorderWidth, layout);
  }
  if (!card.fileName.empty())
    head += BuildShareCardLines(settings, PageTitle(settings, frames, captions), card);
  const std::size_t headEnd = page.find("</head>");
  if (!head.empty() && headEnd != std::string::npos) page.insert(headEnd, head);
  return page;
}

std::string BuildShareCardLines(const ConverterSettings& settings, std::string_view title,
                                const ShareCard& card) {
  if (card.fileName.empty()) return {};
  auto meta = [](const char* attribute, const char* name, const std::string& content) {
    return std::string("<meta ") + attribute + "=\"" + name + "\" content=\"" + content + "\">\r\n";
  };
  // The name as a URL path segment: the converter's names are letters, digits and '_'.
  const std::string image = EncodeAttributeValue(settings.ShareUrl + card.fileName);
  return meta("property", "og:type", "website") +
         meta("property", "og:title", EncodeAttributeValue(title)) +
         meta("property", "og:image", image) +
         meta("property", "og:image:width", std::to_string(card.width)) +
         meta("property", "og:image:height", std::to_string(card.height)) +
         meta("name", "twitter:card", "summary_large_image");
}

}  // namespace vg
