// Metadata that holds a picture's description, built byte by byte, and small files that
// carry it: for the caption reader's tests, the page and CLI tests and the fuzzer's seeds.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "core/tests/image_fixtures.h"

namespace vg::test {

// An XMP packet whose dc:description is an rdf:Alt of (language, text) entries; the
// texts go in as given (escape them yourself). `prefix` is the one bound to Dublin Core.
inline std::string XmpPacket(const std::vector<std::pair<std::string, std::string>>& entries,
                             const std::string& prefix = "dc") {
  std::string s =
      "<?xpacket begin=\"\xEF\xBB\xBF\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>\n"
      "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\">\n"
      " <rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">\n"
      "  <rdf:Description rdf:about=\"\"\n    xmlns:" +
      prefix + "=\"http://purl.org/dc/elements/1.1/\">\n   <" + prefix +
      ":title><rdf:Alt><rdf:li xml:lang=\"x-default\">Not the description</rdf:li></rdf:Alt></" +
      prefix + ":title>\n   <" + prefix + ":description>\n    <rdf:Alt>\n";
  for (const auto& [language, text] : entries) {
    s += "     <rdf:li xml:lang=\"" + language + "\">" + text + "</rdf:li>\n";
  }
  s += "    </rdf:Alt>\n   </" + prefix +
       ":description>\n  </rdf:Description>\n </rdf:RDF>\n</x:xmpmeta>\n"
       "<?xpacket end=\"w\"?>";
  return s;
}

// An IPTC IIM stream: the record version, the coded character set UTF-8 (1:90) when
// `utf8`, then Caption-Abstract (2:120).
inline std::string IptcCaption(const std::string& text, bool utf8) {
  std::string s("\x1C\x01\x00\x00\x02\x00\x04", 7);
  if (utf8) s += std::string("\x1C\x01\x5A\x00\x03\x1B\x25\x47", 8);
  s += std::string("\x1C\x02\x00\x00\x02\x00\x04", 7);
  s += std::string("\x1C\x02\x78", 3);
  PutBe16(s, static_cast<std::uint32_t>(text.size()));
  return s + text;
}

// An IPTC IIM stream of (record, dataset, data), after the record version and, when
// `utf8`, the coded character set UTF-8 (1:90).
struct IptcDataset {
  unsigned record;
  unsigned dataset;
  std::string data;
};
inline std::string IptcStream(const std::vector<IptcDataset>& datasets, bool utf8) {
  std::string s("\x1C\x01\x00\x00\x02\x00\x04", 7);
  if (utf8) s += std::string("\x1C\x01\x5A\x00\x03\x1B\x25\x47", 8);
  for (const IptcDataset& d : datasets) {
    s += {'\x1C', static_cast<char>(d.record), static_cast<char>(d.dataset)};
    PutBe16(s, static_cast<std::uint32_t>(d.data.size()));
    s += d.data;
  }
  return s;
}

// An XMP packet with the credit: dc:creator as an rdf:Seq of `creators`, dc:rights as an
// rdf:Alt with an x-default entry, photoshop:Credit as an element or, with
// `creditAttribute`, an attribute of the rdf:Description; `more` goes inside the
// rdf:Description. Empty texts leave their property out; texts go in as given.
inline std::string XmpCredit(const std::vector<std::string>& creators, const std::string& rights,
                             const std::string& credit, bool creditAttribute = false,
                             const std::string& more = "") {
  std::string s =
      "<?xpacket begin=\"\xEF\xBB\xBF\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>\n"
      "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\">\n"
      " <rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">\n"
      "  <rdf:Description rdf:about=\"\"\n    xmlns:dc=\"http://purl.org/dc/elements/1.1/\"\n"
      "    xmlns:exif=\"http://ns.adobe.com/exif/1.0/\"\n"
      "    xmlns:ps=\"http://ns.adobe.com/photoshop/1.0/\"";
  if (creditAttribute && !credit.empty()) s += "\n    ps:Credit=\"" + credit + "\"";
  s += ">\n";
  if (!creators.empty()) {
    s += "   <dc:creator>\n    <rdf:Seq>\n";
    for (const std::string& c : creators) s += "     <rdf:li>" + c + "</rdf:li>\n";
    s += "    </rdf:Seq>\n   </dc:creator>\n";
  }
  if (!rights.empty()) {
    s += "   <dc:rights><rdf:Alt><rdf:li xml:lang=\"de\">Nicht</rdf:li><rdf:li "
         "xml:lang=\"x-default\">" +
         rights + "</rdf:li></rdf:Alt></dc:rights>\n";
  }
  if (!creditAttribute && !credit.empty()) s += "   <ps:Credit>" + credit + "</ps:Credit>\n";
  s += more;
  s += "  </rdf:Description>\n </rdf:RDF>\n</x:xmpmeta>\n<?xpacket end=\"w\"?>";
  return s;
}

// A JPEG APP13 payload: "Photoshop 3.0", a resolution resource, then the IPTC resource.
inline std::string PhotoshopIptc(const std::string& iim) {
  std::string s("Photoshop 3.0\0", 14);
  s += std::string("8BIM\x03\xED\x00\x00", 8);  // 0x03ED, empty name padded to two bytes
  PutBe32(s, 16);
  s += std::string(16, '\x01');
  s += std::string("8BIM\x04\x04\x00\x00", 8);
  PutBe32(s, static_cast<std::uint32_t>(iim.size()));
  s += iim;
  if (iim.size() & 1) s.push_back('\0');
  return s;
}

// One directory entry: tag, type (1 BYTE, 2 ASCII, 4 LONG, 7 UNDEFINED) and the value's
// bytes (for LONG, a multiple of four; for SHORT, of two, in the structure's byte order).
struct TiffTag {
  std::uint32_t tag;
  std::uint32_t type;
  std::string value;
};

// A TIFF structure: the header, the first directory with `tags` (in the order given),
// then the values that do not fit in their entries.
inline std::string TiffWithTags(const std::vector<TiffTag>& tags, bool little = true) {
  auto u16 = [little](std::string& s, std::uint32_t v) { little ? PutLe16(s, v) : PutBe16(s, v); };
  auto u32 = [little](std::string& s, std::uint32_t v) { little ? PutLe32(s, v) : PutBe32(s, v); };
  std::string s = little ? std::string("II*\0", 4) : std::string("MM\0*", 4);
  u32(s, 8);
  u16(s, static_cast<std::uint32_t>(tags.size()));
  std::uint32_t data_at = static_cast<std::uint32_t>(8 + 2 + 12 * tags.size() + 4);
  std::string data;
  for (const TiffTag& t : tags) {
    u16(s, t.tag);
    u16(s, t.type);
    const std::size_t unit = t.type == 4 ? 4 : t.type == 3 ? 2 : 1;  // LONG, SHORT, bytes
    u32(s, static_cast<std::uint32_t>(t.value.size() / unit));
    if (t.value.size() <= 4) {
      s += t.value + std::string(4 - t.value.size(), '\0');
    } else {
      u32(s, data_at + static_cast<std::uint32_t>(data.size()));
      data += t.value;
      if (data.size() & 1) data.push_back('\0');
    }
  }
  u32(s, 0);  // no next directory
  return s + data;
}

// A little-endian EXIF block whose first directory points (tag 34853) to a GPS directory
// holding `gpsTags` (each a RATIONAL triple, its values not there), after `tags`.
inline std::string ExifWithGps(const std::vector<std::uint32_t>& gpsTags,
                               std::vector<TiffTag> tags = {}) {
  // The pointer's value is patched once the directory's place is known: after the rest.
  tags.push_back({34853, 4, std::string(4, '\0')});
  std::string s = TiffWithTags(tags);
  const std::size_t entry = 8 + 2 + 12 * (tags.size() - 1);
  const std::uint32_t at = static_cast<std::uint32_t>(s.size());
  for (int i = 0; i < 4; ++i) s[entry + 8 + i] = static_cast<char>(at >> (8 * i));
  PutLe16(s, static_cast<std::uint32_t>(gpsTags.size()));
  for (std::uint32_t tag : gpsTags) {
    PutLe16(s, tag);
    PutLe16(s, 5);  // RATIONAL
    PutLe32(s, 3);
    PutLe32(s, at);  // nowhere useful: the reader only looks for the tag
  }
  PutLe32(s, 0);
  return s;
}

// An EXIF block holding ImageDescription only.
inline std::string ExifDescription(const std::string& text, bool little = true) {
  return TiffWithTags({{270, 2, text + std::string(1, '\0')}}, little);
}

// JPEG APP1 segments: EXIF and XMP; APP13: IPTC.
inline std::string JpegExif(const std::string& tiff) {
  return JpegSegment(0xE1, std::string("Exif\0\0", 6) + tiff);
}
inline std::string JpegXmp(const std::string& packet) {
  return JpegSegment(0xE1, std::string("http://ns.adobe.com/xap/1.0/\0", 29) + packet);
}
inline std::string JpegIptc(const std::string& iim) {
  return JpegSegment(0xED, PhotoshopIptc(iim));
}
// A JPEG with `segments` between the JFIF segment and the frame header.
inline std::string JpegWith(const std::string& segments) {
  return JpegHeader(4, 3, 0xC0, JfifApp0() + segments);
}

// A PNG chunk (length, type, data, CRC) and a 1 x 1 PNG with `chunks` after IHDR.
inline std::string PngChunk(const std::string& type, const std::string& data) {
  std::string s;
  PutBe32(s, static_cast<std::uint32_t>(data.size()));
  s += type + data;
  PutBe32(s, PngCrc(type + data));
  return s;
}
inline std::string PngWith(const std::string& chunks) {
  return PngHeader(1, 1) + chunks + PngChunk("IEND", "");
}
inline std::string PngText(const std::string& keyword, const std::string& latin1) {
  return PngChunk("tEXt", keyword + std::string(1, '\0') + latin1);
}
// An iTXt chunk; `compressed` sets the flag (the text is then not valid compressed data).
inline std::string PngItxt(const std::string& keyword, const std::string& utf8,
                           bool compressed = false) {
  return PngChunk("iTXt", keyword + std::string(1, '\0') + (compressed ? '\x01' : '\0') +
                              std::string(1, '\0') + "en" + std::string(1, '\0') +
                              std::string(1, '\0') + utf8);
}

// A WebP file: the extended header chunk (VP8X) of a 1 x 1 picture, then `chunks`.
inline std::string WebpChunk(const std::string& type, const std::string& data) {
  std::string s = type;
  PutLe32(s, static_cast<std::uint32_t>(data.size()));
  s += data;
  if (data.size() & 1) s.push_back('\0');
  return s;
}
inline std::string WebpWith(const std::string& chunks) {
  const std::string body = "WEBP" + WebpChunk("VP8X", std::string(10, '\0')) + chunks;
  std::string s = "RIFF";
  PutLe32(s, static_cast<std::uint32_t>(body.size()));
  return s + body;
}

}  // namespace vg::test
