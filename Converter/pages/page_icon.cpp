// The pages' icon and its file.
#include "pages/page_icon.h"

#include <cstdint>
#include <string>

namespace vg {

std::string_view PageIconText() {
  // A tile in the converter's blue holding a framed picture: sky, sun and hills.
  static const std::string kIcon =
      "<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 32 32\">\r\n"
      "<rect x=\"1\" y=\"1\" width=\"30\" height=\"30\" rx=\"6\" fill=\"#1b5a86\"/>\r\n"
      "<rect x=\"5\" y=\"6\" width=\"22\" height=\"20\" rx=\"2\" fill=\"#ffffff\"/>\r\n"
      "<rect x=\"7\" y=\"8\" width=\"18\" height=\"16\" fill=\"#8fd0f5\"/>\r\n"
      "<circle cx=\"20\" cy=\"12.5\" r=\"2.5\" fill=\"#ffd23f\"/>\r\n"
      "<path d=\"M7 24v-4l5.5-6 4.5 5 3-3 5 5.5V24z\" fill=\"#3e9b4f\"/>\r\n"
      "</svg>\r\n";
  return kIcon;
}

EFileUpdate UpdatePageIcon(const std::filesystem::path& file, EExistingFile existing) {
  return UpdateFileBytes(file, PageIconText(), existing);
}

}  // namespace vg
