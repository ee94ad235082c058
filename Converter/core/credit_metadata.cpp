/*
 * Builds the credit's EXIF and XMP blocks by hand as strings and hashes both into one 64-bit
 * digest. The EXIF block is a little-endian TIFF with a single directory, and the XMP escapes
 * every text field it holds.
 */
#include "core/credit_metadata.h"

#include <vector>

namespace vg {
namespace {

void PutLe16(std::string& s, std::uint32_t v) {
  s.push_back(static_cast<char>(v & 0xFF));
  s.push_back(static_cast<char>((v >> 8) & 0xFF));
}
// The low 16 bits are written first, as little-endian requires.
void PutLe32(std::string& s, std::uint32_t v) {
  PutLe16(s, v & 0xFFFF);
  PutLe16(s, v >> 16);
}

// The text as XML character data.
std::string EscapeXml(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  // Only &, < and > are replaced; every other byte, UTF-8 sequences included, passes through
  // unchanged.
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      default: out.push_back(c);
    }
  }
  return out;
}

}  // namespace

std::string CreditExif(const ImageCredit& credit) {
  struct Tag {
    std::uint32_t id;
    std::string value;  // ASCII with its NUL
  };
  std::vector<Tag> tags;
  if (!credit.creator.empty()) tags.push_back({315, credit.creator + '\0'});
  if (!credit.copyright.empty()) tags.push_back({33432, credit.copyright + '\0'});
  if (tags.empty()) return {};
  // The header is followed by the offset of the first directory, 8, which is right after the
  // header.
  std::string s("II*\0", 4);
  PutLe32(s, 8);
  PutLe16(s, static_cast<std::uint32_t>(tags.size()));
  // Long values start right after the directory: a 2-byte count, 12 bytes per entry and a 4-byte
  // next offset. With both tags that is 8 + 2 + 24 + 4 = 38.
  std::uint32_t valueAt = static_cast<std::uint32_t>(8 + 2 + 12 * tags.size() + 4);
  std::string values;
  for (const Tag& t : tags) {
    PutLe16(s, t.id);
    PutLe16(s, 2);  // ASCII
    PutLe32(s, static_cast<std::uint32_t>(t.value.size()));
    // A value of up to four bytes, NUL included, sits inline in the entry, padded with NULs: "Al"
    // becomes "Al\0" plus one padding byte.
    if (t.value.size() <= 4) {
      s += t.value + std::string(4 - t.value.size(), '\0');
    } else {
      PutLe32(s, valueAt + static_cast<std::uint32_t>(values.size()));
      values += t.value;
      if (values.size() & 1) values.push_back('\0');  // values start on a word boundary
    }
  }
  PutLe32(s, 0);  // no further directory
  return s + values;
}

std::string CreditXmp(const ImageCredit& credit) {
  if (credit.empty()) return {};
  std::string s =
      "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF "
      "xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\"><rdf:Description "
      "rdf:about=\"\"";
  if (!credit.creator.empty() || !credit.copyright.empty()) {
    s += " xmlns:dc=\"http://purl.org/dc/elements/1.1/\"";
  }
  if (!credit.credit.empty()) s += " xmlns:photoshop=\"http://ns.adobe.com/photoshop/1.0/\"";
  s += ">";
  if (!credit.creator.empty()) {
    s += "<dc:creator><rdf:Seq><rdf:li>" + EscapeXml(credit.creator) +
         "</rdf:li></rdf:Seq></dc:creator>";
  }
  if (!credit.copyright.empty()) {
    s += "<dc:rights><rdf:Alt><rdf:li xml:lang=\"x-default\">" + EscapeXml(credit.copyright) +
         "</rdf:li></rdf:Alt></dc:rights>";
  }
  if (!credit.credit.empty()) {
    s += "<photoshop:Credit>" + EscapeXml(credit.credit) + "</photoshop:Credit>";
  }
  return s + "</rdf:Description></rdf:RDF></x:xmpmeta>";
}

std::uint64_t CreditDigest(const ImageCredit& credit) {
  // FNV-1a over both blocks, each followed by its length.
  std::uint64_t h = 0xCBF29CE484222325ULL;
  for (const std::string& block : {CreditExif(credit), CreditXmp(credit)}) {
    std::string bytes = block;
    // Appending each block's length keeps two credits whose blocks split the same bytes
    // differently from getting the same digest.
    PutLe32(bytes, static_cast<std::uint32_t>(block.size()));
    for (unsigned char c : bytes) h = (h ^ c) * 0x100000001B3ULL;
  }
  return h;
}

}  // namespace vg
