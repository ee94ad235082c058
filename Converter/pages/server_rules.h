// Rules for the web server that publishes a target folder: the protected image files
// (*.class) are served only to pages of the same site or to requests that name no page
// (an empty or missing Referer: privacy settings, a typed address), so another site
// cannot show them from ours; browsers may keep them for a week.
//
// Apache reads them from an .htaccess file in the folder. Ours is one marked block
// inside that file: an .htaccess the author already has keeps every other line, and a
// later run replaces only the block. nginx has no per-folder file: its rules are a
// `location` block the author includes in the site's server block.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "core/atomic_file.h"

namespace vg {

// Which server's rules a run writes.
enum class EServerRules { kNone, kApache, kNginx };

// The file Apache reads in a folder.
inline constexpr std::string_view kApacheRulesFileName = ".htaccess";

// How long a browser may keep a protected file without asking again, in seconds: a
// week, so that a folder converted again with changed settings reaches returning
// visitors within a week, while a visit to a gallery fetches each file once.
inline constexpr int kProtectedFileCacheSeconds = 7 * 24 * 60 * 60;

// Our block of Apache rules, from its first marker line to its last, each line ended.
std::string ApacheServerRules();

// The nginx `location` block, each line ended.
std::string NginxServerRules();

// `existing` (an .htaccess's text, empty when there is none) with our block in it:
// replaced where it already stands, added at the end otherwise; every other line kept.
std::string MergeApacheServerRules(std::string_view existing);

// Writes our block into `folder`/.htaccess (atomically; an .htaccess already holding it
// is left untouched). kFailed when the file cannot be read or written, or is not a
// regular file.
EFileUpdate UpdateApacheServerRules(const std::filesystem::path& folder);

}  // namespace vg
