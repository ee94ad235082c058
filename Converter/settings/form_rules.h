// The rules of the converter's form, without any window: how the texts of the style
// pages' boxes and of the option boxes become settings, and the checks that Start makes
// on them before a run. The desktop window hands in the texts of its boxes, the
// command-line tool the texts of its options; both call CheckForm and run only what it
// accepts.
//
// Each SaveAndValidate... stores the trimmed texts into the settings first and checks
// afterwards, so a refused value is kept in the record (and saved on exit) as typed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/text.h"
#include "settings/presentation_style.h"
#include "settings/settings.h"

namespace vg {

// A click on the link target button of stored frame number `frame`: sets Frame (a
// number outside 0 to 3 is ignored). Returns whether the frame name box is enabled
// afterwards, i.e. Frame is LinkFrame::Other.
bool ChooseLinkTarget(ConverterSettings& settings, std::int32_t frame);

// The web address of the target folder as the link cards' og:image lines begin with it
// (ShareUrl): trimmed, "http://" or "https://" (any case) and a host, no white space,
// control character, quote, angle bracket, '?' or '#'; a '/' added at its end where it
// has none. False with the reason otherwise.
bool NormalizeShareUrl(std::string_view text, std::string& url, std::string& error);

// A base-10 integer read the way strtol reads one: leading white space skipped, an
// optional sign, then digits up to the first other character. No digits give 0; a
// number beyond the signed 32-bit range gives that range's nearest limit.
std::int32_t ParseLong(std::string_view text);

// The border width field as Start reads it: trimmed, then ParseLong ("12px" is 12, an
// empty field 0). The value is not clamped to the spin range.
std::int32_t ParseBorderWidth(std::string_view fieldText);

// The option fields that Start collects after the style check, as texts.
struct OptionFields {
  std::string loadingMessage;
  std::string statusMessage;
  std::string borderWidth;
  bool openTargetFolder = false;
  std::int32_t domainIndex = -1;  // selection of the domain list, -1 for none
  std::string targetFolder;
  std::string watermark;
  bool watermarkInFiles = false;  // "In the files"
  bool makeCopies = true;         // "Copies for smaller screens"
  bool gallery = false;           // "Gallery page"
  std::string galleryTitle;
  bool zoom = true;           // "Zoom"
  std::string largest;        // "Largest size": pixels on the long side; empty or 0 for none
  bool sharePreview = false;  // "Link cards"
};

// Copies the fields into the settings in the window's order: MessageLoading,
// MessageStatus, BorderWidth, OpenTargetFolderOnCompletion, Domain, Target, Watermark,
// MakeCopies, Gallery, GalleryTitle, Zoom, Largest (ParseLong of the trimmed text: an empty
// field is 0, none), SharePreview. Texts are trimmed.
void CollectOptionFields(ConverterSettings& settings, const OptionFields& fields);

// The outcome of a style page's check. When refused, `message` is the text to show
// with an error icon and `focus` the box that gets the keyboard focus.
struct StyleCheck {
  enum class Focus { None, FrameName, Delay, Largest };
  bool ok = true;
  std::string message;
  Focus focus = Focus::None;
};

inline constexpr const char* kMessageEnterFrameName = "Please enter frame name!";
inline constexpr const char* kMessageChooseImageFile = "Please choose an image file!";
inline constexpr const char* kMessageEnterPositiveInteger = "Please enter positive integer value!";

// Targeted link: stores the trimmed link as Link and the trimmed frame name as
// OtherFrame; refuses an empty frame name while Frame is 3 and there is a link. An empty
// link is no link: the page shows a plain picture.
StyleCheck SaveAndValidateLink(ConverterSettings& settings, std::string_view linkText,
                               std::string_view frameNameText);
// Text to image: stores the trimmed text as Text2ImageMessage. Never refuses.
StyleCheck SaveAndValidateText2Image(ConverterSettings& settings, std::string_view text);
// Image to text: stores the trimmed text as Image2TextMessage. Never refuses.
StyleCheck SaveAndValidateImage2Text(ConverterSettings& settings, std::string_view text);
// Image to image: refuses an empty Image2ImageFile. Whether the file can be read is
// found out when the run converts it.
StyleCheck ValidateImage2Image(const ConverterSettings& settings);
// Slideshow: stores ParseLong of the trimmed text as SlideshowDelay, then refuses 0 or
// less. There is no upper limit.
StyleCheck SaveAndValidateSlideshow(ConverterSettings& settings, std::string_view delayText);

// The whole form as texts: the boxes of the style pages (only the current style's are
// read) and the option fields.
struct FormFields {
  std::string link;               // targeted link
  std::string frameName;          // targeted link, used while Frame is LinkFrame::Other
  std::string text2ImageMessage;  // text to image
  std::string image2TextMessage;  // image to text
  std::string delay;              // slideshow
  OptionFields options;
};

// Text drawn in a colour too close to its background in lightness.
struct ContrastWarning {
  std::uint32_t text = 0;        // 0x00BBGGRR
  std::uint32_t background = 0;  // 0x00BBGGRR
  double ratio = 1.0;
};

// Below this contrast ratio a text colour draws a warning; at or above it, none.
inline constexpr double kReadableContrast = 4.5;

// The outcome of CheckForm. When refused, `message` is the one text to show with an
// error icon and `focus` the style page's box that gets the keyboard focus.
struct FormCheck {
  bool ok = true;
  std::string message;
  StyleCheck::Focus focus = StyleCheck::Focus::None;
  std::string domainKey;  // accepted: the key every file of the run is locked to, or empty
  std::optional<ContrastWarning> contrast;  // accepted: colours to ask about, or none
};

inline constexpr const char* kMessageAddImage = "Please add at least one image file!";
inline constexpr const char* kMessageChooseTarget = "Please choose a target folder!";
inline constexpr const char* kMessageLargest =
    "Please enter a largest size from 16 to 16383 pixels, or 0 for none!";

// What Start checks before anything is written, in this order, stopping at the first
// refusal: that there are images; the current style's page (SaveAndValidate... with its
// texts, or ValidateImage2Image); then the option fields are collected
// (CollectOptionFields) and the target folder must not be empty, and Largest must be 0 or a
// size a copy may have (IsValidLargest, focus Largest); last the domain key,
// GetDomainKey over `domainList`, which must keep a letter or digit (NormalizeKey).
// An accepted form also says whether the texts contrast poorly with their background
// (CheckTextContrast); that does not refuse it.
FormCheck CheckForm(ConverterSettings& settings, std::size_t imageCount, const FormFields& fields,
                    const std::vector<std::string>& domainList);

// The viewer draws every text of a page (the loading and status texts and the styles'
// messages) in TextColor on BackColor, the page's BorderColor. A warning when the two
// contrast less than kReadableContrast.
std::optional<ContrastWarning> CheckTextContrast(const ConverterSettings& settings);

// The warning as one clause naming both colours (RRGGBB) and the ratio, e.g. "the text
// colour 444444 on the background colour 000000 contrasts 2.15:1; 4.5:1 or more reads well".
std::string DescribeContrastWarning(const ContrastWarning& warning);

}  // namespace vg
