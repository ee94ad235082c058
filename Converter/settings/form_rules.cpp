/*
 * Turns the form's texts into settings and runs the checks that come before a conversion run.
 * CheckForm refuses if there are no images, then stores and checks only the current style page's
 * texts, then copies the option fields and checks the target folder, largest size and domain key.
 * Each refusal carries one message and a focus box. An accepted form also carries the domain key
 * and any poor-contrast warning. The style-page checks store before they check, so settings change
 * even when the form is refused.
 */
#include "settings/form_rules.h"

#include <limits>
#include <utility>

#include "core/protected_file.h"
#include "settings/page_colour.h"

namespace vg {
namespace {

StyleCheck Refuse(const char* message, StyleCheck::Focus focus) {
  StyleCheck check;
  check.ok = false;
  check.message = message;
  check.focus = focus;
  return check;
}

FormCheck Refused(std::string message, StyleCheck::Focus focus = StyleCheck::Focus::None) {
  FormCheck check;
  check.ok = false;
  check.message = std::move(message);
  check.focus = focus;
  return check;
}

// The current style's page, with its own texts.
StyleCheck CheckStylePage(ConverterSettings& settings, const FormFields& fields) {
  // Only the current style's boxes are read; the other style pages' texts in fields are ignored.
  switch (StyleOf(settings.PresentationStyle)) {
    case Style::TargetedLink: return SaveAndValidateLink(settings, fields.link, fields.frameName);
    case Style::Text2Image: return SaveAndValidateText2Image(settings, fields.text2ImageMessage);
    case Style::Image2Text: return SaveAndValidateImage2Text(settings, fields.image2TextMessage);
    case Style::Image2Image: return ValidateImage2Image(settings);
    case Style::Slideshow: return SaveAndValidateSlideshow(settings, fields.delay);
  }
  // Reached only when StyleOf gives a value with no case here. It accepts the form.
  return StyleCheck{};
}

}  // namespace

bool ChooseLinkTarget(ConverterSettings& settings, std::int32_t frame) {
  // An invalid frame number leaves Frame unchanged, and the return value still reflects the stored
  // frame.
  if (IsValidFrame(frame)) settings.Frame = frame;
  return FrameOf(settings.Frame) == LinkFrame::Other;
}

std::int32_t ParseLong(std::string_view text) {
  // The limits are held in 64 bits so that kMax + 1 and −kMin fit.
  constexpr std::int64_t kMax = std::numeric_limits<std::int32_t>::max();
  constexpr std::int64_t kMin = std::numeric_limits<std::int32_t>::min();
  std::size_t i = 0;
  while (i < text.size() && IsBlankChar(text[i])) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
    negative = text[i] == '-';
    ++i;
  }
  // The magnitude stops growing once it is past the range, so any number of digits is safe.
  std::int64_t magnitude = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    // Growth stops once the magnitude passes kMax + 1, so it never goes beyond about 10 × (kMax +
    // 1) + 9. For example "-2147483648" gives exactly kMin, and "99999999999" gives kMax.
    if (magnitude <= kMax + 1) magnitude = magnitude * 10 + (text[i] - '0');
  }
  if (negative) return static_cast<std::int32_t>(-magnitude < kMin ? kMin : -magnitude);
  return static_cast<std::int32_t>(magnitude > kMax ? kMax : magnitude);
}

bool NormalizeShareUrl(std::string_view text, std::string& url, std::string& error) {
  const std::string trimmed = TrimText(text);
  const std::string folded = FoldAscii(trimmed);
  std::size_t host = 0;
  for (const char* scheme : {"https://", "http://"}) {
    if (folded.rfind(scheme, 0) == 0) host = std::string_view(scheme).size();
  }
  if (host == 0) {
    error = "'" + trimmed + "' is not a web address beginning with https:// or http://";
    return false;
  }
  if (host == trimmed.size() || trimmed[host] == '/') {
    error = "'" + trimmed + "' names no host";
    return false;
  }
  // The whole text is scanned, scheme included. ':' and '/' are allowed, so ports and paths pass.
  for (const char c : trimmed) {
    const auto u = static_cast<unsigned char>(c);
    if (u <= 0x20 || u == 0x7F || c == '"' || c == '\'' || c == '<' || c == '>' || c == '?' ||
        c == '#' || c == '\\') {
      error = "'" + trimmed +
              "' holds a character a folder's address cannot (white space, a "
              "quote, an angle bracket, a backslash, '?' or '#')";
      return false;
    }
  }
  url = trimmed;
  // The trimmed text cannot be empty here, because it begins with a scheme, so back() has a
  // character to read.
  if (url.back() != '/') url += '/';
  return true;
}

std::int32_t ParseBorderWidth(std::string_view fieldText) { return ParseLong(TrimText(fieldText)); }

void CollectOptionFields(ConverterSettings& settings, const OptionFields& fields) {
  settings.MessageLoading = TrimText(fields.loadingMessage);
  settings.MessageStatus = TrimText(fields.statusMessage);
  settings.BorderWidth = ParseBorderWidth(fields.borderWidth);
  settings.OpenTargetFolderOnCompletion = fields.openTargetFolder;
  // The index is copied unchecked. CorrectDomainIndex and GetDomainKey deal with a value outside
  // the list.
  settings.Domain = fields.domainIndex;
  settings.Target = TrimText(fields.targetFolder);
  settings.Watermark = TrimText(fields.watermark);
  settings.WatermarkInFiles = fields.watermarkInFiles;
  settings.MakeCopies = fields.makeCopies;
  settings.Gallery = fields.gallery;
  settings.GalleryTitle = TrimText(fields.galleryTitle);
  settings.Zoom = fields.zoom;
  // Not checked here; CheckForm tests it with IsValidLargest after collecting.
  settings.Largest = ParseLong(TrimText(fields.largest));
  settings.SharePreview = fields.sharePreview;
}

StyleCheck SaveAndValidateLink(ConverterSettings& settings, std::string_view linkText,
                               std::string_view frameNameText) {
  settings.Link = TrimText(linkText);
  settings.OtherFrame = TrimText(frameNameText);
  // Without a link there is no frame to open it in.
  if (!settings.Link.empty() && settings.OtherFrame.empty() &&
      FrameOf(settings.Frame) == LinkFrame::Other) {
    return Refuse(kMessageEnterFrameName, StyleCheck::Focus::FrameName);
  }
  return StyleCheck{};
}

StyleCheck SaveAndValidateText2Image(ConverterSettings& settings, std::string_view text) {
  settings.Text2ImageMessage = TrimText(text);
  return StyleCheck{};
}

StyleCheck SaveAndValidateImage2Text(ConverterSettings& settings, std::string_view text) {
  settings.Image2TextMessage = TrimText(text);
  return StyleCheck{};
}

// Stores nothing; the file name is set elsewhere and only checked for being non-empty.
StyleCheck ValidateImage2Image(const ConverterSettings& settings) {
  if (settings.Image2ImageFile.empty()) {
    return Refuse(kMessageChooseImageFile, StyleCheck::Focus::None);
  }
  return StyleCheck{};
}

StyleCheck SaveAndValidateSlideshow(ConverterSettings& settings, std::string_view delayText) {
  // Non-numeric text gives 0 and is refused, while "5s" reads as 5 and is accepted.
  settings.SlideshowDelay = ParseLong(TrimText(delayText));
  if (settings.SlideshowDelay <= 0) {
    return Refuse(kMessageEnterPositiveInteger, StyleCheck::Focus::Delay);
  }
  return StyleCheck{};
}

FormCheck CheckForm(ConverterSettings& settings, std::size_t imageCount, const FormFields& fields,
                    const std::vector<std::string>& domainList) {
  // This check comes first, so refusing for no images leaves the settings untouched.
  if (imageCount == 0) return Refused(kMessageAddImage);
  const StyleCheck page = CheckStylePage(settings, fields);
  if (!page.ok) return Refused(page.message, page.focus);
  // Runs only after the style page passes. When the page is refused, the option fields are not
  // copied into the settings.
  CollectOptionFields(settings, fields.options);
  // Without a folder every file would land wherever the program happens to run.
  if (settings.Target.empty()) return Refused(kMessageChooseTarget);
  if (!IsValidLargest(settings.Largest)) {
    return Refused(kMessageLargest, StyleCheck::Focus::Largest);
  }
  FormCheck check;
  check.domainKey = GetDomainKey(settings, domainList);
  // The key is empty whenever domain locking is off or the index is out of range, and that accepts
  // the form with no lock.
  if (!check.domainKey.empty() && NormalizeKey(check.domainKey).empty()) {
    return Refused("The domain \"" + check.domainKey +
                   "\" has no letters or digits to lock the files to.\n\n"
                   "Please choose another domain.");
  }
  // Computed only for an accepted form; a poor contrast never refuses it.
  check.contrast = CheckTextContrast(settings);
  return check;
}

std::optional<ContrastWarning> CheckTextContrast(const ConverterSettings& settings) {
  const double ratio = ContrastRatio(settings.TextColor, settings.BackColor);
  if (ratio >= kReadableContrast) return std::nullopt;
  return ContrastWarning{settings.TextColor, settings.BackColor, ratio};
}

std::string DescribeContrastWarning(const ContrastWarning& warning) {
  return "the text colour " + FormatPageColour(warning.text) + " on the background colour " +
         FormatPageColour(warning.background) + " contrasts " + FormatContrastRatio(warning.ratio) +
         ":1; 4.5:1 or more reads well";  // kReadableContrast
}

}  // namespace vg
