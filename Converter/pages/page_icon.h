// The pages' icon: a small picture the browser shows beside the page's title, written
// beside the pages as vgi-icon.svg. Naming it spares every visit a request for
// /favicon.ico that the site may not have; it is a file of the site itself, which a
// strict policy (default-src 'self') allows where it refuses a data: address.
#pragma once

#include <filesystem>
#include <string_view>

#include "core/atomic_file.h"

namespace vg {

// The file's name in the target folder, as the pages and the gallery page link it.
inline constexpr const char* kPageIconName = "vgi-icon.svg";

// The icon's bytes: an SVG picture (a framed landscape), ASCII, CR LF line ends.
std::string_view PageIconText();

// Writes the icon to `file` through CAtomicFile, untouched when it holds the same bytes.
EFileUpdate UpdatePageIcon(const std::filesystem::path& file, EExistingFile existing);

}  // namespace vg
