// Writes the metadata fuzzer's seed corpus: one small file per place a caption or the
// credit is read from, and files that hold several sources.
// Usage: make_seeds FOLDER
#include <cstdio>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "core/tests/caption_fixtures.h"

using namespace vg::test;

// Returns 2 when FOLDER is not the single argument, 1 at the first file that cannot be written
// (files written before it stay), and 0 once every seed is written; FOLDER itself is never created
// here.
int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_seeds FOLDER\n");
    return 2;
  }
  // One XMP packet with two language entries, holding both a named and a numeric character
  // reference, is shared by the JPEG, PNG, TIFF and WebP seeds below.
  const std::string xmp = XmpPacket({{"de", "Hallo &amp; &#xE9;"}, {"x-default", "Hello"}});
  const std::string exif = ExifDescription("A description");
  // The same word as in the jpeg-iptc-latin1 seed, but as multi-byte UTF-8 and with the flag set.
  const std::string iptc = IptcCaption("Caf\xC3\xA9", true);
  // Each pair is a file name and its bytes, so names must differ. TIFF and EXIF strings are built
  // with explicit lengths to keep their NUL bytes: "A description\0" is 13 characters plus NUL, 14
  // bytes, and "Photo\0Editor\0" is 6 plus 7, 13 bytes.
  const std::vector<std::pair<std::string, std::string>> seeds = {
      {"jpeg-all", JpegWith(JpegExif(exif) + JpegIptc(iptc) + JpegXmp(xmp))},
      {"jpeg-exif-be", JpegWith(JpegExif(ExifDescription("Big end", false)))},
      {"jpeg-iptc-latin1", JpegWith(JpegIptc(IptcCaption("Caf\xE9", false)))},
      {"png-all", PngWith(PngText("Description", "Caf\xE9") + PngItxt("Description", "x") +
                          PngChunk("eXIf", exif) + PngItxt("XML:com.adobe.xmp", xmp))},
      {"tiff-all",
       TiffWithTags(
           {{270, 2, std::string("A description\0", 14)}, {700, 7, xmp}, {33723, 4, iptc}})},
      {"tiff-be", TiffWithTags({{270, 2, std::string("Abc\0", 4)}}, false)},
      {"webp-all", WebpWith(WebpChunk("EXIF", exif) + WebpChunk("XMP ", xmp))},
      {"jpeg-credit",
       JpegWith(JpegExif(ExifWithGps({0, 1, 2, 3, 4},
                                     {{315, 2, std::string("Artist\0", 7)},
                                      {33432, 2, std::string("Photo\0Editor\0", 13)}})) +
                JpegIptc(IptcStream(
                    {{2, 80, "By"}, {2, 80, "Line"}, {2, 116, "(c)"}, {2, 110, "Credit"}}, false)) +
                JpegXmp(XmpCredit({"Ana &amp; Bo", "Cy"}, "&#xA9; Ana", "Agency", false,
                                  "<exif:GPSLatitude>1,2N</exif:GPSLatitude>")))},
      {"webp-credit-attribute",
       WebpWith(WebpChunk("XMP ", XmpCredit({"Ana"}, "Rights", "Agency", true)))},
  };
  // Binary mode writes the bytes exactly, without newline translation.
  for (const auto& [name, bytes] : seeds) {
    std::ofstream out(std::string(argv[1]) + "/" + name, std::ios::binary);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // A file that failed to open also leaves the stream failed, so this one check covers both
    // opening and writing.
    if (!out) {
      std::fprintf(stderr, "make_seeds: cannot write %s\n", name.c_str());
      return 1;
    }
  }
  return 0;
}
