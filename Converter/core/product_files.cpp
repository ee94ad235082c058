/*
 * Finds the data folder by checking two places in order, the program's folder and then
 * kDataFolderBelowPrefix beside it, and takes the first that holds all three data files.
 * DescribeMissingDataFiles turns the places a failed lookup tried into an error message.
 */
#include "core/product_files.h"

#include <system_error>

#include "core/utf8_path.h"

namespace vg {

DataFolderLookup FindDataFolder(const std::filesystem::path& programFolder) {
  DataFolderLookup lookup;
  if (programFolder.empty()) return lookup;
  lookup.places.push_back(programFolder);
  // lexically_normal removes the ".." as text, without touching the file system.
  lookup.places.push_back((programFolder / ".." / kDataFolderBelowPrefix).lexically_normal());
  for (const auto& place : lookup.places) {
    std::error_code ec;
    // An error makes is_regular_file return false, so that place is skipped.
    if (std::filesystem::is_regular_file(place / kPageTemplateFileName, ec) &&
        std::filesystem::is_regular_file(place / kViewerScriptName, ec) &&
        std::filesystem::is_regular_file(place / kViewerStyleName, ec)) {
      lookup.folder = place;
      break;
    }
  }
  return lookup;
}

std::string DescribeMissingDataFiles(const DataFolderLookup& lookup) {
  // No places means the program folder was empty.
  if (lookup.places.empty()) {
    return "cannot find template.html, vgi.js and vgi.css: the program cannot tell which folder it "
           "runs "
           "from";
  }
  std::string text = "cannot find template.html, vgi.js and vgi.css: looked beside the program in ";
  for (std::size_t i = 0; i < lookup.places.size(); ++i) {
    // Two places read "A and in B"; three would read "A, in B and in C".
    if (i > 0) text += i + 1 == lookup.places.size() ? " and in " : ", in ";
    text += PathToUtf8(lookup.places[i]);
  }
  return text;
}

}  // namespace vg
