// Rules for the web server that publishes a target folder.
#include "pages/server_rules.h"

#include <cstdio>
#include <memory>
#include <vector>

#include "core/platform.h"

namespace vg {

namespace {

// Both markers must each stand alone on a line for FindMarkerLine to find them.
constexpr std::string_view kBegin = "# BEGIN Vellagard Web Converter";
constexpr std::string_view kEnd = "# END Vellagard Web Converter";

// With a week of seconds this gives "public, max-age=604800".
std::string CacheControl() {
  return "public, max-age=" + std::to_string(kProtectedFileCacheSeconds);
}

// Where the line holding exactly `marker` starts in `text`, npos when none does.
std::size_t FindMarkerLine(std::string_view text, std::string_view marker, std::size_t from = 0) {
  // Each occurrence counts only as a whole line. "x# BEGIN ..." or the marker followed by more
  // text on its line is skipped, and the search goes on from the next character.
  for (std::size_t at = text.find(marker, from); at != std::string_view::npos;
       at = text.find(marker, at + 1)) {
    const bool starts = at == 0 || text[at - 1] == '\n';
    const std::size_t after = at + marker.size();
    const bool ends =
        after == text.size() || text[after] == '\n' || text.compare(after, 2, "\r\n") == 0;
    if (starts && ends) return at;
  }
  return std::string_view::npos;
}

}  // namespace

std::string ApacheServerRules() {
  // Two prefix matches rather than one pattern: a '*' between "http" and "://" would
  // also match "http://elsewhere/http://this-site/".
  std::string rules;
  // The markers open and close the block so that a later merge can find and replace exactly it.
  rules += kBegin;
  rules += "\n";
  rules +=
      "# The protected image files are served only to this site's pages and to requests\n"
      "# that name no page, and browsers keep them for a week. Written by\n"
      "# `vellagard convert --server-rules apache`; a later run replaces this block only.\n"
      "<FilesMatch \"\\.class$\">\n"
      "  <If \"-n %{HTTP_REFERER} && ! (%{HTTP_REFERER} -strcmatch 'http://%{HTTP_HOST}/*' "
      "|| %{HTTP_REFERER} -strcmatch 'https://%{HTTP_HOST}/*')\">\n"
      "    Require all denied\n"
      "  </If>\n"
      "  <IfModule mod_headers.c>\n"
      "    Header set Cache-Control \"" +
      CacheControl() +
      "\"\n"
      "  </IfModule>\n"
      "</FilesMatch>\n";
  rules += kEnd;
  rules += "\n";
  return rules;
}

// No markers here: nothing is merged into an nginx file. "none blocked" lets requests with a
// missing or blanked Referer through.
std::string NginxServerRules() {
  return "# The protected image files are served only to this site's pages (the Referer\n"
         "# names one of this server's server_name) and to requests that name no page, and\n"
         "# browsers keep them for a week. Include inside the site's server { } block.\n"
         "location ~* \\.class$ {\n"
         "    valid_referers none blocked server_names;\n"
         "    if ($invalid_referer) {\n"
         "        return 403;\n"
         "    }\n"
         "    add_header Cache-Control \"" +
         CacheControl() +
         "\";\n"
         "}\n";
}

std::string MergeApacheServerRules(std::string_view existing) {
  const std::string rules = ApacheServerRules();
  // Our block: the nearest begin marker before an end marker. A begin marker left alone
  // (an author's edit) is the author's line, and so is what follows it.
  std::size_t begin = std::string_view::npos;
  std::size_t end = std::string_view::npos;
  // For text "B … B … E", the first B is skipped because the second comes before the end. The
  // block is then the second B through E, and the first B stays as the author's line.
  for (std::size_t at = FindMarkerLine(existing, kBegin); at != std::string_view::npos;
       at = FindMarkerLine(existing, kBegin, at + 1)) {
    const std::size_t next = FindMarkerLine(existing, kEnd, at);
    // No end after this begin means none after any later begin either, so the search stops and the
    // block is appended.
    if (next == std::string_view::npos) break;
    const std::size_t again = FindMarkerLine(existing, kBegin, at + 1);
    if (again != std::string_view::npos && again < next) continue;
    begin = at;
    end = next;
    break;
  }
  if (end != std::string_view::npos) {
    // The replaced part runs through the end marker's line and its newline, or to the end of the
    // text when that line is last and unended.
    std::size_t after = existing.find('\n', end);
    after = after == std::string_view::npos ? existing.size() : after + 1;
    return std::string(existing.substr(0, begin)) + rules + std::string(existing.substr(after));
  }
  std::string merged(existing);
  // Appended after a newline and one blank line. An empty file gets just the block.
  if (!merged.empty() && merged.back() != '\n') merged += '\n';
  if (!merged.empty()) merged += '\n';
  return merged + rules;
}

EFileUpdate UpdateApacheServerRules(const std::filesystem::path& folder) {
  const std::filesystem::path file = folder / std::string(kApacheRulesFileName);
  // Refused before any open, so such a path is never read or replaced.
  if (IsSpecialFile(file)) return EFileUpdate::kFailed;
  std::string existing;
  std::error_code ec;
  // A missing file leaves existing empty, so the new file holds only the block. An error while
  // checking is a failure, not a missing file.
  if (std::filesystem::exists(file, ec)) {
    FilePtr in(OpenFileForReading(file));
    if (!in) return EFileUpdate::kFailed;
    std::vector<char> buffer(16 * 1024);
    std::size_t got;
    while ((got = std::fread(buffer.data(), 1, buffer.size(), in.get())) > 0) {
      existing.append(buffer.data(), got);
    }
    // fread returns 0 at both end of file and an error, and ferror separates them so a part-read
    // file is not merged.
    if (std::ferror(in.get())) return EFileUpdate::kFailed;
  } else if (ec) {
    return EFileUpdate::kFailed;
  }
  return UpdateFileBytes(file, MergeApacheServerRules(existing));
}

}  // namespace vg
