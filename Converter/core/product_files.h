// The fixed names of the files the converter reads from its program folder and
// writes into a target folder beside the per-image files, and where those it reads are
// found.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace vg {

// The page template, read from the program folder.
inline constexpr const char* kPageTemplateFileName = "template.html";
// The browser viewer, copied from the program folder into every target folder.
inline constexpr const char* kViewerScriptName = "vgi.js";
// The viewer without its own decoders, which a run that makes copies writes as vgi.js
// (pages with copies seldom need those decoders), and the decoders apart, written beside
// it and loaded by it when a page first needs them. Both come from the program folder.
inline constexpr const char* kLightViewerScriptName = "vgi-light.js";
inline constexpr const char* kViewerDecodersName = "vgi-decoders.js";
// The viewer's style sheet (the boxes' shape before the script runs, the notice when it
// cannot run, the focus ring), copied beside the viewer into every target folder.
inline constexpr const char* kViewerStyleName = "vgi.css";
// The one page of a slideshow, in the target folder.
inline constexpr const char* kSlideshowPageName = "slideshow.html";
// The gallery page of a run that asks for one, in the target folder.
inline constexpr const char* kGalleryPageName = "index.html";

// The page template and the viewer's script and style sheet sit beside the programs in
// the build tree and in a Windows installation, and in ../share/vellagard relative to them
// in a Linux one (/usr/bin/vellagard and /usr/share/vellagard/). A place counts only when
// it holds all three.
inline constexpr const char* kDataFolderBelowPrefix = "share/vellagard";
struct DataFolderLookup {
  std::filesystem::path folder;               // the first place holding all; empty if none
  std::vector<std::filesystem::path> places;  // every place looked at, in order
};
DataFolderLookup FindDataFolder(const std::filesystem::path& programFolder);

// For an error message when no place holds the files: names the files and every place.
std::string DescribeMissingDataFiles(const DataFolderLookup& lookup);

}  // namespace vg
