#include "core/image_metadata.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/tests/caption_fixtures.h"
#include "core/tests/test_util.h"

namespace vg {
namespace {

using namespace vg::test;

std::string Caption(const std::string& bytes) {
  return ReadImageMetadataBytes(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size())
      .caption;
}

struct Case {
  const char* name;
  std::string bytes;
  std::string expected;
};

// One picture per source and container, and the order of preference between sources.
std::vector<Case> SourceCases() {
  const std::string xmp = XmpPacket({{"x-default", "From XMP"}});
  return {
      {"jpeg exif", JpegWith(JpegExif(ExifDescription("From EXIF"))), "From EXIF"},
      {"jpeg exif big-endian", JpegWith(JpegExif(ExifDescription("From EXIF", false))),
       "From EXIF"},
      {"jpeg iptc latin-1", JpegWith(JpegIptc(IptcCaption("Caf\xE9", false))), "Caf\xC3\xA9"},
      {"jpeg iptc declared utf-8", JpegWith(JpegIptc(IptcCaption("Caf\xC3\xA9", true))),
       "Caf\xC3\xA9"},
      // Without the declaration the bytes are Latin-1 characters, whatever they look like.
      {"jpeg iptc undeclared utf-8 bytes", JpegWith(JpegIptc(IptcCaption("Caf\xC3\xA9", false))),
       "Caf\xC3\x83\xC2\xA9"},
      {"jpeg xmp", JpegWith(JpegXmp(xmp)), "From XMP"},
      // Preference does not follow the order in the file.
      {"jpeg exif, iptc, xmp",
       JpegWith(JpegExif(ExifDescription("From EXIF")) + JpegIptc(IptcCaption("From IPTC", false)) +
                JpegXmp(xmp)),
       "From XMP"},
      {"jpeg exif, iptc",
       JpegWith(JpegExif(ExifDescription("From EXIF")) + JpegIptc(IptcCaption("From IPTC", false))),
       "From IPTC"},
      {"jpeg blank iptc falls back to exif",
       JpegWith(JpegIptc(IptcCaption(" \t ", false)) + JpegExif(ExifDescription("From EXIF"))),
       "From EXIF"},
      {"xmp x-default over the first entry",
       JpegWith(JpegXmp(XmpPacket({{"de", "Hallo"}, {"x-default", "Hello"}}))), "Hello"},
      {"xmp first entry without x-default",
       JpegWith(JpegXmp(XmpPacket({{"de", "Hallo"}, {"fr", "Bonjour"}}))), "Hallo"},
      {"xmp references decoded",
       JpegWith(JpegXmp(XmpPacket({{"x-default", "Fish &amp; chips &lt;3 &#xE9;&#233; &bogus;"}}))),
       "Fish & chips <3 \xC3\xA9\xC3\xA9 &bogus;"},
      {"xmp other prefix", JpegWith(JpegXmp(XmpPacket({{"x-default", "Prefixed"}}, "purl"))),
       "Prefixed"},
      {"xmp without description", JpegWith(JpegXmp(XmpPacket({}))), ""},
      {"png tEXt latin-1", PngWith(PngText("Description", "Caf\xE9")), "Caf\xC3\xA9"},
      {"png iTXt utf-8", PngWith(PngItxt("Description", "Caf\xC3\xA9")), "Caf\xC3\xA9"},
      {"png other keyword", PngWith(PngText("Comment", "Not a caption")), ""},
      {"png compressed iTXt skipped", PngWith(PngItxt("Description", "x\x9C", true)), ""},
      {"png zTXt skipped", PngWith(PngChunk("zTXt", std::string("Description\0\0x\x9C", 15))), ""},
      {"png eXIf over tEXt",
       PngWith(PngText("Description", "From PNG") + PngChunk("eXIf", ExifDescription("From EXIF"))),
       "From EXIF"},
      {"png xmp over eXIf",
       PngWith(PngChunk("eXIf", ExifDescription("From EXIF")) + PngItxt("XML:com.adobe.xmp", xmp)),
       "From XMP"},
      {"tiff exif", TiffWithTags({{270, 2, std::string("From EXIF\0", 10)}}), "From EXIF"},
      {"tiff exif inline", TiffWithTags({{270, 2, std::string("Abc\0", 4)}}, false), "Abc"},
      {"bigtiff exif inline",
       std::string("II+\0\x08\0\0\0\x10\0\0\0\0\0\0\0\x01\0\0\0\0\0\0\0"
                   "\x0E\x01\x02\0\x08\0\0\0\0\0\0\0"
                   "BigTIFF\0",
                   44),
       "BigTIFF"},
      {"tiff iptc over exif",
       TiffWithTags({{270, 2, std::string("From EXIF\0", 10)},
                     {33723, 7, IptcCaption("From IPTC", false) + std::string(3, '\0')}},
                    false),
       "From IPTC"},
      {"tiff iptc typed LONG", TiffWithTags({{33723, 4, IptcCaption("From IPTC", true)}}),
       "From IPTC"},
      {"tiff xmp over iptc",
       TiffWithTags({{700, 1, xmp}, {33723, 7, IptcCaption("From IPTC", false)}}), "From XMP"},
      {"webp exif", WebpWith(WebpChunk("EXIF", ExifDescription("From EXIF"))), "From EXIF"},
      {"webp exif with its prefix",
       WebpWith(WebpChunk("EXIF", std::string("Exif\0\0", 6) + ExifDescription("Prefixed"))),
       "Prefixed"},
      {"webp xmp chunk named with a NUL", WebpWith(WebpChunk(std::string("XMP\0", 4), xmp)),
       "From XMP"},
      {"webp xmp over exif",
       WebpWith(WebpChunk("EXIF", ExifDescription("From EXIF")) + WebpChunk("XMP ", xmp)),
       "From XMP"},
      // No reader for these: the XMP text inside proves nothing is scanned blindly.
      {"gif", GifHeader(1, 1) + xmp, ""},
      {"avif", AvifHeader(1, 1) + xmp, ""},
      {"bmp", BmpHeader(1, 1) + xmp, ""},
  };
}

TEST(image_metadata_test, reads_each_source_in_order_of_preference) {
  for (const Case& c : SourceCases()) {
    EXPECT_EQ(Caption(c.bytes), c.expected) << c.name;
  }
}

// A file cut anywhere gives its whole caption, another source's, or none: never a piece
// of a text and never a read past the end (the sanitizer builds check that part).
TEST(image_metadata_test, a_file_cut_anywhere_gives_no_partial_text) {
  for (const Case& c : SourceCases()) {
    if (c.expected.empty()) continue;
    for (std::size_t n = 0; n < c.bytes.size(); ++n) {
      const std::string got = Caption(c.bytes.substr(0, n));
      if (got.empty()) continue;
      const bool whole = got == c.expected || got == "From EXIF" || got == "From IPTC" ||
                         got == "From PNG" || got == "Hallo";
      EXPECT_TRUE(whole) << c.name << " cut at " << n << ": " << got;
    }
  }
}

TEST(image_metadata_test, hostile_lengths_and_offsets_give_no_caption) {
  std::string iptc_too_long = IptcCaption("Short", false);
  iptc_too_long[iptc_too_long.size() - 7] = '\x40';  // 2:120 claims 0x4005 bytes
  std::string iptc_wide_length = IptcCaption("", false);
  iptc_wide_length.resize(iptc_wide_length.size() - 2);
  iptc_wide_length += std::string("\x80\x04\xFF\xFF\xFF\xF0", 6);  // 4-byte length, huge
  std::string tiff_far = TiffWithTags({{270, 2, std::string("From EXIF\0", 10)}});
  tiff_far[8 + 2 + 8] = '\xF0';  // the value's offset beyond the end
  std::string tiff_many = TiffWithTags({{270, 2, std::string("From EXIF\0", 10)}});
  tiff_many[8] = tiff_many[9] = '\xFF';  // 65535 entries claimed, one there
  const Case cases[] = {
      {"iptc dataset longer than its resource", JpegWith(JpegIptc(iptc_too_long)), ""},
      {"iptc extended length", JpegWith(JpegIptc(iptc_wide_length)), ""},
      {"tiff value offset past the end", tiff_far, ""},
      {"tiff entry count past the end", tiff_many, "From EXIF"},
      {"xmp element never closed",
       JpegWith(JpegXmp("<x xmlns:dc='http://purl.org/dc/elements/1.1/'><dc:description><rdf:Alt>"
                        "<rdf:li xml:lang='x-default'>Cut")),
       ""},
      {"jpeg segment longer than the file",
       std::string("\xFF\xD8", 2) + JpegExif(ExifDescription("From EXIF")).substr(0, 4) + "Exif",
       ""},
      {"webp chunk larger than the file",
       WebpWith(WebpChunk("EXIF", ExifDescription("From EXIF"))).substr(0, 40), ""},
  };
  for (const Case& c : cases) EXPECT_EQ(Caption(c.bytes), c.expected) << c.name;
}

TEST(image_metadata_test, metadata_past_the_scan_limit_is_not_read) {
  const std::string filler = PngChunk("abCd", std::string(kCaptionScanLimit, '\0'));
  EXPECT_EQ(Caption(PngWith(filler + PngText("Description", "Far"))), "");
  // A block longer than the reader holds is read from its start.
  const std::string long_xmp =
      XmpPacket({{"x-default", "Early"}}) + std::string(kMaxCaptionBlock, ' ');
  EXPECT_EQ(Caption(PngWith(PngItxt("XML:com.adobe.xmp", long_xmp))), "Early");
}

TEST(image_metadata_test, cleans_the_text) {
  const std::string euro = "\xE2\x82\xAC";
  std::string long_text;
  while (long_text.size() < kMaxCaptionBytes - 1) long_text += "a";
  const struct {
    std::string in;
    std::string out;
  } cases[] = {
      {"  A\r\nB\tC  ", "A B C"},
      {std::string("a\0b\x1B[0m\x7F"
                   "c",
                   9),
       "ab[0mc"},
      {"\xEF\xBB\xBFWith a mark", "With a mark"},
      {"Caf\xE9 \xC2\x85 \x85", "Caf\xC3\xA9"},  // invalid byte as Latin-1; C1 dropped
      {"\n\t \r", ""},
      // Cut at the cap on a character boundary: the euro sign would end past it.
      {long_text + euro, long_text},
      {std::string(5000, 'x'), std::string(kMaxCaptionBytes, 'x')},
  };
  for (const auto& c : cases) EXPECT_EQ(CleanCaptionText(c.in), c.out) << c.in;
}

// The orientation is read in the same pass as the caption, from the same places, in
// either byte order; anything but a SHORT of 1 to 8 is upright.
TEST(image_metadata_test, reads_the_orientation_beside_the_caption) {
  const std::string le6("\x06\0", 2), be6("\0\x06", 2);
  const struct {
    const char* name;
    std::string bytes;
    std::string caption;
    int orientation;
  } cases[] = {
      {"jpeg exif",
       JpegWith(JpegExif(TiffWithTags({{270, 2, std::string("Side\0", 5)}, {274, 3, le6}}))),
       "Side", 6},
      {"tiff big-endian", TiffWithTags({{274, 3, be6}}, false), "", 6},
      {"png eXIf", PngWith(PngChunk("eXIf", TiffWithTags({{274, 3, std::string("\x08\0", 2)}}))),
       "", 8},
      {"webp EXIF", WebpWith(WebpChunk("EXIF", TiffWithTags({{274, 3, be6}}, false))), "", 6},
      {"out of range", TiffWithTags({{274, 3, std::string("\x09\0", 2)}}), "", 1},
      {"a LONG", TiffWithTags({{274, 4, std::string("\x06\0\0\0", 4)}}), "", 1},
      {"none", JpegWith(""), "", 1},
  };
  for (const auto& c : cases) {
    const ImageMetadata m = ReadImageMetadataBytes(
        reinterpret_cast<const unsigned char*>(c.bytes.data()), c.bytes.size());
    EXPECT_EQ(m.caption, c.caption) << c.name;
    EXPECT_EQ(m.orientation, c.orientation) << c.name;
  }
}

TEST(image_metadata_test, reads_files) {
  TempDir dir;
  WriteBytes(dir / "a.jpg", JpegWith(JpegExif(ExifDescription("From EXIF"))));
  EXPECT_EQ(ReadImageMetadataFile(dir / "a.jpg").caption, "From EXIF");
  EXPECT_EQ(ReadImageMetadataFile(dir / "missing.jpg").caption, "");
  EXPECT_EQ(ReadImageMetadataFile(dir.path()).caption, "");
  WriteBytes(dir / "b.tif", TiffWithTags({{270, 2, std::string("Both\0", 5)},
                                          {274, 3, std::string("\x05\0", 2)}}));
  const ImageMetadata both = ReadImageMetadataFile(dir / "b.tif");
  EXPECT_EQ(both.caption, "Both");
  EXPECT_EQ(both.orientation, 5);
  EXPECT_EQ(ReadImageMetadataFile(dir / "missing.jpg").orientation, 1);
}

}  // namespace
}  // namespace vg
