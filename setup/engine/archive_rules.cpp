#include "archive_rules.h"

#include <cctype>

namespace vgengine {

namespace {

// Whether `part` names one of Windows' devices (CON, NUL, COM1, ...): Windows takes such a
// name, with any extension and in any case, for the device, not a file in the folder.
bool IsDeviceName(const std::string& part) {
  std::string stem = part.substr(0, part.find('.'));
  while (!stem.empty() && stem.back() == ' ') stem.pop_back();
  for (char& c : stem) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  for (const char* device : {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$", "CLOCK$"}) {
    if (stem == device) return true;
  }
  // COM0 to COM9 and LPT0 to LPT9, and the superscript digits Windows counts too.
  if (stem.size() < 4 || (stem.compare(0, 3, "COM") != 0 && stem.compare(0, 3, "LPT") != 0)) {
    return false;
  }
  const std::string digit = stem.substr(3);
  return (digit.size() == 1 && digit[0] >= '0' && digit[0] <= '9') || digit == "\xC2\xB9" ||
         digit == "\xC2\xB2" || digit == "\xC2\xB3";
}

}  // namespace

std::string CheckEntryName(const std::string& name) {
  if (name.empty()) return "an empty name";
  if (name.size() > kMaxNameLength) return "a name longer than 200 bytes";
  if (name[0] == '/') return "an absolute path";
  std::size_t start = 0;
  // A folder entry ends with a slash; the slash is not an empty part.
  const std::size_t end = name.back() == '/' ? name.size() - 1 : name.size();
  if (end == 0) return "an absolute path";
  while (start <= end) {
    std::size_t slash = name.find('/', start);
    if (slash == std::string::npos || slash > end) slash = end;
    const std::string part = name.substr(start, slash - start);
    if (part.empty()) return "an empty path part";
    if (part == "." || part == "..") return "a \".\" or \"..\" part";
    if (part.back() == '.' || part.back() == ' ') return "a part ending in a dot or a blank";
    if (IsDeviceName(part)) return "a Windows device name";
    for (unsigned char c : part) {
      if (c < 0x20 || c == 0x7F) return "a control character";
      if (c == ':') return "a drive letter or colon";
      if (c == '\\') return "a backslash";
      if (c == '<' || c == '>' || c == '"' || c == '|' || c == '?' || c == '*') {
        return "a character Windows does not allow in names";
      }
    }
    start = slash + 1;
  }
  return std::string();
}

}  // namespace vgengine
