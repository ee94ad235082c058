/*
 * Tests the reader that takes caption, orientation, credit and GPS presence from JPEG, PNG, TIFF,
 * BigTIFF and WebP bytes built by the caption fixtures. It also tests the EXIF and XMP credit
 * writers by reading what they write back in. Table-driven cases pair bytes with the expected
 * result. The same tables are reused to cut each file at every length and check that each field
 * comes out whole or empty. Hostile cases change single bytes of valid fixtures to push lengths,
 * offsets or counts past the data. One test goes through ReadImageMetadataFile on real files,
 * including a missing file and a folder.
 */
#include "core/image_metadata.h"

#include <gtest/gtest.h>

#include "core/credit_metadata.h"

#include <algorithm>
#include <string>
#include <vector>

#include "core/tests/caption_fixtures.h"
#include "core/tests/test_util.h"

namespace vg {
namespace {

using namespace vg::test;

// Lets each case pass a std::string to the byte reader, and keeps only the caption.
std::string Caption(const std::string& bytes) {
  return ReadImageMetadataBytes(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size())
      .caption;
}

// name labels failure messages, and expected is the caption in UTF-8. It is empty when no source
// should give one.
struct Case {
  const char* name;
  std::string bytes;
  std::string expected;
};

// One picture per source and container, and the order of preference between sources.
std::vector<Case> SourceCases() {
  // One x-default packet shared by the cases that need an XMP source. Its text "From XMP" also
  // shows which source won.
  const std::string xmp = XmpPacket({{"x-default", "From XMP"}});
  // The preference these cases pin down is XMP, then IPTC, then EXIF, then PNG text chunks,
  // whatever order the blocks have in the file. A source whose text is blank after cleaning yields
  // to the next one. IPTC text is read as Latin-1 unless the stream declares UTF-8. Compressed PNG
  // text is skipped. GIF, AVIF and BMP give nothing even with an XMP packet appended.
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
    // A case with no caption has no whole text to compare a cut result with.
    if (c.expected.empty()) continue;
    for (std::size_t n = 0; n < c.bytes.size(); ++n) {
      const std::string got = Caption(c.bytes.substr(0, n));
      // An empty result is always accepted, because the cut may remove every source.
      if (got.empty()) continue;
      // The extra texts are the captions of lower-ranked sources in the cases above, which take
      // over when a cut removes the preferred block. "Hallo" is the first XMP entry, which is used
      // when the cut removes the x-default entry after it.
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
  // Removes the last two bytes of the empty dataset, so the six bytes appended next end the
  // stream.
  iptc_wide_length.resize(iptc_wide_length.size() - 2);
  iptc_wide_length += std::string("\x80\x04\xFF\xFF\xFF\xF0", 6);  // 4-byte length, huge
  std::string tiff_far = TiffWithTags({{270, 2, std::string("From EXIF\0", 10)}});
  tiff_far[8 + 2 + 8] = '\xF0';  // the value's offset beyond the end
  std::string tiff_many = TiffWithTags({{270, 2, std::string("From EXIF\0", 10)}});
  tiff_many[8] = tiff_many[9] = '\xFF';  // 65535 entries claimed, one there
  // Every case expects no caption except the entry-count one. There the single entry that is
  // really present is still read, even though the count claims 65535.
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
  // A filler chunk of kCaptionScanLimit bytes puts the tEXt chunk beyond the limit, so the reader
  // stops before it and finds no caption.
  const std::string filler = PngChunk("abCd", std::string(kCaptionScanLimit, '\0'));
  EXPECT_EQ(Caption(PngWith(filler + PngText("Description", "Far"))), "");
  // A block longer than the reader holds is read from its start.
  const std::string long_xmp =
      XmpPacket({{"x-default", "Early"}}) + std::string(kMaxCaptionBlock, ' ');
  // Only the padding after the packet overflows kMaxCaptionBlock. The caption near the packet's
  // start lies inside the part that is kept.
  EXPECT_EQ(Caption(PngWith(PngItxt("XML:com.adobe.xmp", long_xmp))), "Early");
}

TEST(image_metadata_test, cleans_the_text) {
  const std::string euro = "\xE2\x82\xAC";
  std::string long_text;
  while (long_text.size() < kMaxCaptionBytes - 1) long_text += "a";
  // Cleaning does the following. It turns each run of whitespace, including CR LF and tab, into
  // one space and trims both ends. It drops NUL, ESC and DEL but keeps the printable bytes around
  // them. It drops the leading three-byte mark. It cuts at kMaxCaptionBytes, so 5000 x's come back
  // as exactly kMaxCaptionBytes of them.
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
  // Orientation 6 in little-endian and big-endian form, each used with a file of the same byte
  // order.
  const std::string le6("\x06\0", 2), be6("\0\x06", 2);
  // Tag 274 is the orientation and type 3 is SHORT. The value is taken only in that form and only
  // from 1 to 8, so 9, a LONG, or a file with no EXIF all give 1.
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
    // One pass gives both fields, so each case checks the caption and the orientation together.
    const ImageMetadata m = ReadImageMetadataBytes(
        reinterpret_cast<const unsigned char*>(c.bytes.data()), c.bytes.size());
    EXPECT_EQ(m.caption, c.caption) << c.name;
    EXPECT_EQ(m.orientation, c.orientation) << c.name;
  }
}

// Like Caption, but keeps the whole ImageMetadata so that credit and gps can be checked.
ImageMetadata Read(const std::string& bytes) {
  return ReadImageMetadataBytes(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
}

// Joins the three fields into one labelled string, so one comparison covers all of them and a
// failure shows which field differs.
std::string Show(const ImageCredit& c) {
  return "creator '" + c.creator + "', copyright '" + c.copyright + "', credit '" + c.credit + "'";
}

struct CreditCase {
  const char* name;
  std::string bytes;
  // The credit each case must give. It is left empty ({}) where no source holds any credit.
  ImageCredit expected;
};

// Each source and container, and the preference XMP, IPTC, EXIF taken field by field.
std::vector<CreditCase> CreditCases() {
  // Two creators, and text with entity references. The reader decodes the references and joins the
  // creators with "; ".
  const std::string xmp = XmpCredit({"Ana &amp; Bo", "Cy"}, "&#xA9; 2026 Ana", "Agency");
  const std::string iptc = IptcStream(
      {{2, 80, "Jos\xE9"}, {2, 80, "Ann"}, {2, 116, "(c) IPTC"}, {2, 110, "IPTC credit"}}, false);
  const std::string exif = TiffWithTags(
      {{315, 2, std::string("EXIF artist\0", 12)}, {33432, 2, std::string("Photo\0Editor\0", 13)}});
  const ImageCredit fromXmp{"Ana & Bo; Cy", "\xC2\xA9 2026 Ana", "Agency"};
  const ImageCredit fromIptc{"Jos\xC3\xA9; Ann", "(c) IPTC", "IPTC credit"};
  return {
      {"jpeg xmp", JpegWith(JpegXmp(xmp)), fromXmp},
      {"jpeg iptc latin-1", JpegWith(JpegIptc(iptc)), fromIptc},
      {"jpeg iptc utf-8",
       JpegWith(JpegIptc(IptcStream({{2, 80, "Jos\xC3\xA9"}}, true))),
       {"Jos\xC3\xA9", "", ""}},
      {"jpeg exif, photographer and editor",
       JpegWith(JpegExif(exif)),
       {"EXIF artist", "Photo; Editor", ""}},
      {"exif editor only",
       JpegWith(JpegExif(TiffWithTags({{33432, 2, std::string(" \0Editor\0", 9)}}))),
       {"", "Editor", ""}},
      {"all three sources", JpegWith(JpegExif(exif) + JpegIptc(iptc) + JpegXmp(xmp)), fromXmp},
      {"field by field",
       JpegWith(JpegXmp(XmpCredit({}, "", "Agency")) + JpegExif(exif) +
                JpegIptc(IptcStream({{2, 116, "(c) IPTC"}}, false))),
       {"EXIF artist", "(c) IPTC", "Agency"}},
      {"blank xmp entries fall back",
       JpegWith(JpegXmp(XmpCredit({" ", ""}, " ", "")) + JpegIptc(iptc)), fromIptc},
      {"xmp credit as an attribute",
       JpegWith(JpegXmp(XmpCredit({"Ana"}, "", "Agency", true))),
       {"Ana", "", "Agency"}},
      {"png eXIf and xmp",
       PngWith(PngChunk("eXIf", exif) +
               PngItxt("XML:com.adobe.xmp", XmpCredit({}, "XMP rights", ""))),
       {"EXIF artist", "XMP rights", ""}},
      {"tiff artist under iptc",
       TiffWithTags({{315, 2, std::string("Tiff artist\0", 12)}, {33723, 7, iptc}}), fromIptc},
      {"webp", WebpWith(WebpChunk("EXIF", exif) + WebpChunk("XMP ", xmp)), fromXmp},
      {"a caption only", JpegWith(JpegExif(ExifDescription("Only a caption"))), {}},
  };
}

TEST(image_metadata_test, reads_the_credit_field_by_field_in_order_of_preference) {
  for (const CreditCase& c : CreditCases()) {
    EXPECT_EQ(Show(Read(c.bytes).credit), Show(c.expected)) << c.name;
  }
}

// A file cut anywhere gives each field whole, from some source, or not at all.
TEST(image_metadata_test, a_file_cut_anywhere_gives_no_partial_credit) {
  const std::vector<CreditCase> cases = CreditCases();
  // The case is picked by index, so the check on its name catches a reordered table.
  const CreditCase& all = cases[5];
  ASSERT_EQ(std::string(all.name), "all three sources");
  // Every value any source can give to any field, plus empty. A cut file may mix fields from
  // different sources, so each field is checked against this set on its own.
  const std::vector<std::string> whole = {
      "",         "Ana & Bo; Cy",  "Jos\xC3\xA9; Ann", "EXIF artist", "\xC2\xA9 2026 Ana",
      "(c) IPTC", "Photo; Editor", "Agency",           "IPTC credit"};
  auto isWhole = [&whole](const std::string& text) {
    return std::find(whole.begin(), whole.end(), text) != whole.end();
  };
  for (std::size_t n = 0; n < all.bytes.size(); ++n) {
    const ImageCredit got = Read(all.bytes.substr(0, n)).credit;
    EXPECT_TRUE(isWhole(got.creator) && isWhole(got.copyright) && isWhole(got.credit))
        << "cut at " << n << ": " << Show(got);
  }
}

// Lengths and offsets past the data give no field; a list of countless entries gives
// what fits a caption.
TEST(image_metadata_test, hostile_credit_gives_whole_fields_or_none) {
  std::string byline = IptcStream({{2, 80, "Short"}}, false);
  byline[byline.size() - 7] = '\x40';  // 2:80 claims 0x4005 bytes
  std::string artist = TiffWithTags({{315, 2, std::string("EXIF artist\0", 12)}});
  artist[8 + 2 + 8 + 3] = '\x7F';  // the value's offset far past the end
  std::string entries;
  // Fifty thousand one-letter entries, far more than fit. The joined creator must stay within
  // kMaxCaptionBytes and still begin with whole entries.
  for (int i = 0; i < 50000; ++i) entries += "<rdf:li>a</rdf:li>";
  const ImageCredit iptc = Read(JpegWith(JpegIptc(byline))).credit;
  EXPECT_EQ(Show(iptc), Show({}));
  EXPECT_EQ(Show(Read(JpegWith(JpegExif(artist))).credit), Show({}));
  const ImageCredit many =
      Read(PngWith(PngItxt("XML:com.adobe.xmp", XmpCredit({entries}, "", "")))).credit;
  EXPECT_LE(many.creator.size(), kMaxCaptionBytes);
  EXPECT_EQ(many.creator.substr(0, 6), "a; a; ");
}

TEST(image_metadata_test, tells_whether_the_file_holds_a_position) {
  // ExifWithGps takes the GPS tag numbers to include. Tag 0, the version, is not a position, while
  // tag 2 or tag 4 alone is.
  std::string far = ExifWithGps({2});
  far[8 + 2 + 8 + 3] = '\x7F';  // the GPS directory's offset, far past the end
  // Holds a caption and all three credit fields, so every other field is already filled before the
  // EXIF block that comes after it is read.
  const std::string fullXmp =
      XmpCredit({"Ana"}, "Rights", "Agency", false,
                "   <dc:description><rdf:Alt><rdf:li xml:lang=\"x-default\">A caption</rdf:li>"
                "</rdf:Alt></dc:description>\n");
  const std::string le6("\x06\0", 2);
  const struct {
    const char* name;
    std::string bytes;
    bool gps;
  } cases[] = {
      {"exif latitude", JpegWith(JpegExif(ExifWithGps({0, 1, 2, 3}))), true},
      {"exif longitude only", JpegWith(JpegExif(ExifWithGps({4}))), true},
      {"exif gps directory with its version only", JpegWith(JpegExif(ExifWithGps({0}))), false},
      {"gps directory past the end", JpegWith(JpegExif(far)), false},
      {"png eXIf", PngWith(PngChunk("eXIf", ExifWithGps({2}))), true},
      {"tiff file", ExifWithGps({2}), true},
      {"webp EXIF", WebpWith(WebpChunk("EXIF", ExifWithGps({2}))), true},
      // Everything else was found first: the reader still looks further.
      {"exif after a full xmp",
       JpegWith(JpegXmp(fullXmp) + JpegExif(ExifWithGps({2}, {{274, 3, le6}}))), true},
      {"xmp element",
       JpegWith(JpegXmp(
           XmpCredit({}, "", "", false, "<exif:GPSLatitude>51,30.5N</exif:GPSLatitude>\n"))),
       true},
      {"xmp attribute",
       JpegWith(JpegXmp("<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF><rdf:Description "
                        "xmlns:e=\"http://ns.adobe.com/exif/1.0/\" e:GPSLongitude=\"0,7.5E\"/>"
                        "</rdf:RDF></x:xmpmeta>")),
       true},
      {"xmp gps version only",
       JpegWith(JpegXmp(
           XmpCredit({}, "", "", false, "<exif:GPSVersionID>2.3.0.0</exif:GPSVersionID>\n"))),
       false},
      {"none", JpegWith(JpegExif(ExifDescription("x"))), false},
  };
  for (const auto& c : cases) EXPECT_EQ(Read(c.bytes).gps, c.gps) << c.name;
}

// The blocks the published files carry read back as the credit they were written from:
// the EXIF block its creator and copyright, the XMP packet all three.
TEST(credit_metadata_test, the_blocks_read_back_as_written) {
  // The last case puts each field at kMaxCaptionBytes, the longest a field can be after it is read
  // back.
  const ImageCredit cases[] = {
      {"Ana <Bo> & \"Cy\"", "\xC2\xA9 2026 Ana", "Vellagard & Co"},
      {"Ana", "", ""},
      {"", "A", ""},  // a value short enough to sit in its entry
      {"", "", "A credit line only"},
      {std::string(kMaxCaptionBytes, 'x'), std::string(kMaxCaptionBytes, 'y'),
       std::string(kMaxCaptionBytes, 'z')},
  };
  for (const ImageCredit& c : cases) {
    const std::string exif = CreditExif(c), xmp = CreditXmp(c);
    EXPECT_EQ(exif.empty(), c.creator.empty() && c.copyright.empty()) << Show(c);
    ASSERT_FALSE(xmp.empty()) << Show(c);
    // The XMP packet alone, carried in a WebP chunk, must give back all three fields.
    const ImageCredit fromXmp = Read(WebpWith(WebpChunk("XMP ", xmp))).credit;
    EXPECT_EQ(Show(fromXmp), Show(c));
    const ImageMetadata both =
        Read(WebpWith((exif.empty() ? "" : WebpChunk("EXIF", exif)) + WebpChunk("XMP ", xmp)));
    EXPECT_EQ(Show(both.credit), Show(c));
    // Writing a credit must not produce anything the reader takes for a position.
    EXPECT_FALSE(both.gps);
    if (!exif.empty()) {
      const ImageCredit fromExif = Read(WebpWith(WebpChunk("EXIF", exif))).credit;
      // The EXIF block has no credit-line field, so on its own it gives that field as empty.
      EXPECT_EQ(Show(fromExif), Show(ImageCredit{c.creator, c.copyright, ""}));
    }
  }
  // An empty credit writes neither block.
  EXPECT_EQ(CreditExif({}), "");
  EXPECT_EQ(CreditXmp({}), "");
  // The digest depends on which field holds a text, not only on the texts, and it differs from the
  // digest of an empty credit.
  EXPECT_NE(CreditDigest({"Ana", "", ""}), CreditDigest({"", "Ana", ""}));
  EXPECT_NE(CreditDigest({"Ana", "", ""}), CreditDigest({}));
  EXPECT_EQ(CreditDigest({"Ana", "B", "C"}), CreditDigest({"Ana", "B", "C"}));
}

TEST(image_metadata_test, reads_files) {
  TempDir dir;
  WriteBytes(dir / "a.jpg", JpegWith(JpegExif(ExifDescription("From EXIF"))));
  EXPECT_EQ(ReadImageMetadataFile(dir / "a.jpg").caption, "From EXIF");
  // A missing file, and a folder on the next line, give an empty result instead of an error.
  EXPECT_EQ(ReadImageMetadataFile(dir / "missing.jpg").caption, "");
  EXPECT_EQ(ReadImageMetadataFile(dir.path()).caption, "");
  WriteBytes(dir / "b.tif", TiffWithTags({{270, 2, std::string("Both\0", 5)},
                                          {274, 3, std::string("\x05\0", 2)}}));
  const ImageMetadata both = ReadImageMetadataFile(dir / "b.tif");
  EXPECT_EQ(both.caption, "Both");
  EXPECT_EQ(both.orientation, 5);
  // When nothing can be read, the orientation stays at 1.
  EXPECT_EQ(ReadImageMetadataFile(dir / "missing.jpg").orientation, 1);
}

}  // namespace
}  // namespace vg
