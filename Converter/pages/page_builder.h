// The HTML page of a protected image: the page template with its three placeholders
// filled in, and the block of <param> lines that tells the browser viewer what to show.
//
// Byte form. The template is held as the raw bytes of "template.html", only its line
// ends made CR LF, so whatever encoding it uses passes through unchanged. Everything the
// builder inserts (numbers, option texts, file names) is UTF-8 in the settings and the
// items and goes into the page as ASCII: every character outside ASCII becomes a numeric
// character reference ("é" is "&#xE9;", "€" is "&#x20AC;"), so the page, and any block
// an author pastes from it into a page of another charset (UTF-8, most often), reads the
// same whatever charset the page declares. A byte that is not part of valid UTF-8 (text
// stored by some other program in Latin-1, say) is taken as the Latin-1 character of
// that byte ("\xE9" is "&#xE9;").
//
// Text values are HTML-escaped (& " < > as &amp; &quot; &lt; &gt;; CR and LF as &#13;
// and &#10;), so the viewer gets back exactly the text the user typed and a quote in a
// message cannot break the page.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "core/failure.h"
#include "core/image_item.h"
#include "core/preview_grid.h"
#include "core/product_files.h"
#include "settings/settings.h"

namespace vg {

// The template's bytes with every line ended by CR LF: a line ends at LF, and a CR
// directly before that LF belongs to the line end; any other CR stays in the line. A
// last line without a line end gets one. Empty input stays empty.
std::string NormalizePageTemplate(std::string_view bytes);

// Reads the template file as NormalizePageTemplate describes. A Failure naming the page
// template when the file cannot be opened or read completely: the front ends refuse to
// convert without a template rather than write empty pages.
Result<std::string> LoadPageTemplate(const std::filesystem::path& templateFile);

// UTF-8 text in the page's byte form (see above), without HTML escaping.
std::string EncodePageText(std::string_view utf8);
// UTF-8 text in the page's byte form, HTML-escaped for an attribute value.
std::string EncodeAttributeValue(std::string_view utf8);

// One parameter line, CR LF included:
//   "\t<param name=\"NAME\" value=\"VALUE\" />\r\n"
// ParamText escapes the value as above; ParamNumber writes signed decimal; ParamColor
// turns a 0x00BBGGRR colour into six upper-case hex digits RRGGBB (top byte ignored).
std::string ParamText(std::string_view name, std::string_view value);
std::string ParamNumber(std::string_view name, std::int32_t value);
std::string ParamColor(std::string_view name, std::uint32_t colour);

// The parameter name of frame i: "Frame000" to "Frame999", then "Frame1000" and on.
std::string FrameParamName(std::size_t index);
// The parameter name of frame i's caption, numbered as FrameParamName: "Caption000".
std::string CaptionParamName(std::size_t index);

// A smaller copy of a frame's picture: its protected file and its pixel size, and for
// the smallest, the picture's preview made from it (copies/copy_preview.h: a WebP of a
// few hundred bytes; empty for none) and that preview's colours in a few cells.
struct FrameCopy {
  std::string protectedName;
  std::int32_t width = 0;
  std::int32_t height = 0;
  std::string preview;
  PreviewGrid previewGrid;
};
// The copies of each frame, smallest first; frames past the end have none.
using FrameCopies = std::vector<std::vector<FrameCopy>>;

// The parameter name of frame i's copies, numbered as FrameParamName: "Copies000".
std::string CopiesParamName(std::size_t index);

// A frame's zoom pyramid (copies/zoom_pyramid.h): its folder, the picture's size at the
// pyramid's deepest level, the tiles' side and overlap, and the number of levels. No
// folder: the frame has none.
struct FrameZoom {
  std::string folder;
  std::int32_t width = 0;
  std::int32_t height = 0;
  std::int32_t tileSize = 0;
  std::int32_t overlap = 0;
  std::int32_t levels = 0;
};
// The pyramid of each frame; frames past the end have none.
using FrameZooms = std::vector<FrameZoom>;
// The parameter name of frame i's pyramid, numbered as FrameParamName: "Zoom000".
std::string ZoomParamName(std::size_t index);
// The parameter name of frame i's preview, numbered as FrameParamName: "Preview000".
std::string PreviewParamName(std::size_t index);
// The parameter name of frame i's name, numbered as FrameParamName: "Name000".
std::string NameParamName(std::size_t index);

// The name a picture goes by where it has no caption: its file's name without the
// extension, underscores read as spaces, blanks collapsed ("Old_harbour.jpg" is "Old
// harbour", "Café at dawn.jpg" stays "Café at dawn"); empty for an item without one.
std::string PictureName(const CImageItem& item);
// The name the viewer makes of a protected file's name where the page gives none
// (params.js pictureName): the name without "_WWWW_HHHH_C.class", underscores as spaces.
// The same for a copy's name ("_WWWW_HHHH_C_wwww_hhhh.class"), which a page's frame
// line names where a picture is published as its copy at a largest size.
std::string NameFromProtectedFile(std::string_view protectedName);
// True for a copy's protected file name, "NAME_WWWW_HHHH_C_wwww_hhhh.class"
// (copies/copy_ladder.h CopyProtectedName).
bool IsCopyFileName(std::string_view protectedName);

// A picture's size as shown: its size as stored, turned where its EXIF orientation (5 to
// 8) puts it on its side, or where its copies (made upright) have the turned shape.
struct PictureSize {
  std::int32_t width = 0;
  std::int32_t height = 0;
};
PictureSize UprightSize(const CImageItem& item, const std::vector<FrameCopy>& copies,
                        int orientation = 1);

// The whole parameter block: Style, the style's own lines (Link and TargetFrame;
// Message; none; FrameDelay), Loading, Label, Watermark (only when the text is not
// empty), TextColor, BorderColor (from BackColor), Border, FrameCount, then one Frame
// line per frame naming its protected file, each followed by its Name line where the
// picture's name (PictureName) is not what the viewer reads from the protected file's
// name, by its Caption line when the frame has a caption, then by its Copies line when
// it has copies
// ("FILE WxH,FILE WxH", as `copies[i]` lists them), then by its Zoom line when it has a
// pyramid ("FOLDER WxH TILE OVERLAP LEVELS", from `zooms[i]`), then by its Preview line when
// its smallest copy carries a preview (the WebP's bytes in standard base64, padded). A style or
// Frame outside its range
// is written as its default (Targeted link, "_self"). Entries of `frames` must not be null.
// `captions[i]` is frame i's caption: it gets a line only when it is not empty and differs from the
// Label (the viewer shows the Label for a frame without one); frames past the end of `captions`
// have none.
std::string BuildParamBlock(const ConverterSettings& settings,
                            const std::vector<const CImageItem*>& frames,
                            const std::vector<std::string>& captions = {},
                            const FrameCopies& copies = {}, const FrameZooms& zooms = {});

// What a frame's shape (the template's <svg class="vgi-shape">, whose viewBox is the
// frame: the picture of `size` inside borders of `border`) holds where the picture has a
// preview grid, so that the page's first paint shows the picture's colours before any
// script runs: the box's colour (`boxColour`, 0x00BBGGRR) over the frame where there are
// borders, then, in the picture's place, a nested <svg class="vgi-preview"> in cell
// units holding the cells as rectangles, each opaque (composed over the box's colour)
// and drawn from its top left corner to beyond the grid's bottom right, row by row, so
// that the later cover the earlier and a cell of its left neighbour's colour (or, first
// in its row, its upper neighbour's) is left out; the grid's outer cells reach two cells
// beyond the place, within the filter's region (the same for every grid of at most
// kPreviewGridSide cells a side), so that the blur (an feGaussianBlur) keeps the colours
// up to the place's edges, where the nested <svg> clips it. Colours have
// three hexadecimal digits. Only presentation attributes, no style and no image, so it
// shows under a strict Content-Security-Policy. `number` makes the filter's id,
// "vgi-blur-N", which must be unique on the page. Empty for an empty grid or size.
std::string BuildPreviewMarkup(const PreviewGrid& grid, PictureSize size, std::int32_t border,
                               std::uint32_t boxColour, std::size_t number);

// How the template lays out the page's box, which tells the window sizes in which the
// viewer takes each file.
struct PreloadLayout {
  // The box fits the window's height too (the template's "vgi-stage"): the window less
  // `above` CSS pixels (the heading's line, when it shows) and the margins.
  bool fitsHeight = false;
  double above = 0;
};

// The <link rel="preload"> lines that start fetching the file the viewer will show first
// for picture `first` (`size` its size as shown, see UprightSize) with `copies`
// (smallest first) in a box of `border`, while vgi.js is still on its way: one line per
// file some window needs, its media query naming, for each of a list of common device
// pixel ratios, the window widths (and, where the box fits the window's height, heights)
// in which the viewer takes that file (the box 8 pixels from the window's edges, as the
// template and the body's default margin lay it out). Empty without copies.
std::string BuildPreloadLinks(const CImageItem& first, PictureSize size,
                              const std::vector<FrameCopy>& copies, std::int32_t border,
                              const PreloadLayout& layout = {});

// A page's link card (copies/share_card.h): the JPEG's file name and its size. No name:
// the page has none.
struct ShareCard {
  std::string fileName;
  std::int32_t width = 0;
  std::int32_t height = 0;
};

// The lines that make a shared link show `card` under `title` (its og:type, og:title,
// og:image with its width and height, and twitter:card), CR LF after each, for the
// page's <head>. og:image is settings.ShareUrl followed by the card's file name where
// the run was given the folder's address, else the file name alone, relative to the
// page. Empty for a page without a card.
std::string BuildShareCardLines(const ConverterSettings& settings, std::string_view title,
                                const ShareCard& card);

// The page's title: the first picture's caption (as its box is named), else its name
// (PictureName); a slideshow's is the gallery title (GalleryTitle: the title given, else
// the target folder's name).
std::string PageTitle(const ConverterSettings& settings,
                      const std::vector<const CImageItem*>& frames,
                      const std::vector<std::string>& captions = {});

// The page text: the template with every "%BOXWIDTH%" and "%BOXHEIGHT%" replaced by the
// first frame's size as shown with the box's borders around it (the frame's size), every
// "%WIDTH%" and "%HEIGHT%" by that size alone (UprightSize, `firstOrientation` its EXIF
// orientation; 0 for an empty list), then in one pass every "%TITLE%" by the title (PageTitle),
// "%DESCRIPTION%" by the first picture's caption (else the title), "%HEADING%" by an <h1 class=
// "vgi-heading"> of the title, which vgi.css hides where the title is no text the author
// gave (a caption, a gallery title), and "%PARAMS%" by the parameter block. No
// replacement rescans what it inserted, so a placeholder typed into an option text stays
// as typed. Where the first frame has copies and the style shows it first (every style
// but the slideshow), its preload links go before the first "</head>", then the link
// card's lines (BuildShareCardLines, under the page's title) where there is a card.
// Where the first frame's smallest copy has a preview grid and the style shows the
// picture first (every style but Text to image), its BuildPreviewMarkup goes into the
// first <svg class="vgi-shape"> of the page (right after its start tag). A page without
// copies or card is exactly its template filled in.
std::string BuildPage(const std::string& pageTemplate, const ConverterSettings& settings,
                      const std::vector<const CImageItem*>& frames,
                      const std::vector<std::string>& captions = {}, const FrameCopies& copies = {},
                      int firstOrientation = 1, const FrameZooms& zooms = {},
                      const ShareCard& card = {});

// Writes BuildPage to `pagePath` through a temporary file renamed over the target, so
// a failure never leaves a half page and an existing page stays as it was. False for an
// empty frame list (nothing is created or touched) and when the file cannot be written
// completely.
bool WritePage(const std::string& pageTemplate, const ConverterSettings& settings,
               const std::filesystem::path& pagePath, const std::vector<const CImageItem*>& frames,
               const std::vector<std::string>& captions = {}, const FrameCopies& copies = {},
               const FrameZooms& zooms = {});

// The text the viewer names a picture by: the caption when the page writes one (not
// empty, not the Label), else its name (PictureName).
std::string BoxName(const ConverterSettings& settings, const CImageItem& item,
                    const std::string& caption);

}  // namespace vg
