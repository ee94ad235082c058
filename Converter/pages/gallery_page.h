// The gallery page: index.html in the target folder, a grid of one link box per
// converted picture, each opening that picture's own page (in a slideshow run, the
// slideshow page at that picture). The page holds no inline script or style, so it
// works under a strict Content-Security-Policy; vgi.css lays out the grid.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "core/atomic_file.h"
#include "core/image_item.h"
#include "pages/page_builder.h"
#include "settings/settings.h"

namespace vg {

// The line that marks a gallery page as this program's own: an index.html without it
// was written by someone else and is not replaced unless the run rewrites every file.
inline constexpr const char* kGalleryGeneratorLine =
    "<meta name=\"generator\" content=\"Vellagard Web Converter\">";

// One picture of the gallery: its item, its caption (empty for none), its copies and
// the address its box opens, relative to the gallery page.
struct GalleryEntry {
  const CImageItem* item = nullptr;
  std::string caption;
  std::vector<FrameCopy> copies;
  std::string link;
  int orientation = 1;  // its EXIF orientation (UprightSize); UpdateGalleryPage reads it
};

// The address of picture `index`'s page: "NAME.html", or "slideshow.html#N" (N counted
// from 1) in a slideshow run; every byte outside A-Z a-z 0-9 - . _ ~ percent-encoded.
std::string GalleryLink(const ConverterSettings& settings, const CImageItem& item,
                        std::size_t index);

// The heading: settings.GalleryTitle trimmed, or the target folder's name when blank.
std::string GalleryTitle(const ConverterSettings& settings);

// The page's bytes, CR LF line ends, in the page's byte form (page_builder.h): titled
// and headed by the title, described by it and the number of pictures, the grid in its
// <main>. Each box is a frame as the template's, of the picture's size as shown
// (UprightSize) with the borders, holding a link box opening in the same frame, with the
// parameter block of its one picture (Frame000, Name000, Caption000, Copies000) and the
// run's colours, texts and watermark, and, where the viewer cannot run, the picture's
// name as a link to its page. The first 24 boxes hold their picture's preview in their
// shape (BuildPreviewMarkup, numbered by the box's place), so the first paint shows it;
// the others none, so that a long gallery stays light to parse. It has
// no preload links as the pictures' own pages do: they would share a slow network with
// the long page's own download, and on the phone profile the time to the first screen
// of 200 boxes varied too widely from run to run, with them and without (2.1 to 5.9 s),
// to show that they help. With a link card (the first picture's), its lines
// (BuildShareCardLines, under the gallery's title) end the <head>.
std::string BuildGalleryPage(const ConverterSettings& settings,
                             const std::vector<GalleryEntry>& entries, const ShareCard& card = {});

// True when `bytes` are a gallery page this program wrote (they carry the marker line).
bool IsOwnGalleryPage(std::string_view bytes);

// Whether `page` may be written: true when it does not exist or is this program's own.
bool MayWriteGalleryPage(const std::filesystem::path& page);

// Writes BuildGalleryPage through CAtomicFile, untouched when it holds the same bytes.
EFileUpdate UpdateGalleryPage(const ConverterSettings& settings,
                              const std::vector<GalleryEntry>& entries,
                              const std::filesystem::path& page, EExistingFile existing,
                              const ShareCard& card = {});

}  // namespace vg
