#include "core/image_metadata.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <system_error>
#include <vector>

#include "core/byte_source.h"
#include "core/platform.h"
#include "core/text.h"

namespace vg {
namespace {

// Bounds on the walks over untrusted structure; real files stay far below them.
constexpr int kMaxJpegSteps = 1 << 16;
constexpr int kMaxChunks = 1 << 16;
constexpr std::uint64_t kMaxTiffEntries = 0xFFFF;
constexpr int kMaxImageResources = 1 << 12;
constexpr int kMaxIptcDatasets = 1 << 12;

bool StartsWith(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() && text.compare(0, prefix.size(), prefix) == 0;
}

// The bytes of a source up to a limit. Small reads are exact; a block read is clipped
// to the limit and to kMaxCaptionBlock.
class CBoundedReader {
 public:
  CBoundedReader(IByteSource& source, std::uint64_t limit) : m_source(source), m_limit(limit) {}

  // Exactly `size` bytes at `offset`, or false.
  bool Read(std::uint64_t offset, unsigned char* out, std::size_t size) {
    if (offset > m_limit || size > m_limit - offset) return false;
    return m_source.ReadAt(offset, out, size) == size;
  }

  // Up to `size` bytes at `offset` (fewer at the limit, the end of the data or the block
  // cap).
  std::string Block(std::uint64_t offset, std::uint64_t size) {
    if (offset >= m_limit) return {};
    const std::size_t n = static_cast<std::size_t>(
        std::min<std::uint64_t>({size, m_limit - offset, kMaxCaptionBlock}));
    std::string out(n, '\0');
    std::size_t got =
        n == 0 ? 0 : m_source.ReadAt(offset, reinterpret_cast<unsigned char*>(&out[0]), n);
    out.resize(std::min(got, n));
    return out;
  }

  std::uint64_t Limit() const { return m_limit; }

 private:
  IByteSource& m_source;
  std::uint64_t m_limit;
};

// The first non-blank text of a source, cleaned, and whether it was cut to the limit.
struct CaptionSlot {
  std::string text;
  bool cut = false;
  bool empty() const { return text.empty(); }
};

// The credit's fields as one source gives them.
struct CreditSlots {
  CaptionSlot creator;
  CaptionSlot copyright;
  CaptionSlot credit;
  bool Full() const { return !creator.empty() && !copyright.empty() && !credit.empty(); }
};

// The first non-blank text of each source, cleaned.
struct FoundMetadata {
  CaptionSlot xmp;
  CaptionSlot iptc;
  CaptionSlot exif;
  CaptionSlot png;
  CreditSlots xmpCredit;
  CreditSlots iptcCredit;
  CreditSlots exifCredit;
  int orientation = 0;  // EXIF tag 274 of the first directory; 0 when not found
  bool gps = false;

  static void Offer(CaptionSlot& slot, std::string_view text) {
    if (!slot.empty()) return;
    slot.text = CleanCaptionText(text);
    slot.cut = !slot.text.empty() && CaptionTextIsCut(text);
  }
  const CaptionSlot* Best() const {
    for (const CaptionSlot* c : {&xmp, &iptc, &exif, &png}) {
      if (!c->empty()) return c;
    }
    return nullptr;
  }
  // True when nothing further in the file could change what is read: every field has
  // its preferred source and a position was found.
  bool Complete() const { return !xmp.empty() && orientation != 0 && gps && xmpCredit.Full(); }
};

// Adds a non-blank `text`, cleaned, to a list of entries joined by "; ", while the list
// is no longer than a caption.
void AppendEntry(std::string& joined, std::string_view text) {
  if (joined.size() > kMaxCaptionBytes) return;
  const std::string entry = CleanCaptionText(text);
  if (entry.empty()) return;
  if (!joined.empty()) joined += "; ";
  joined += entry;
}

// ---- XMP ----

bool IsXmlSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// Replaces the five predefined entities and character references; anything else that
// starts with '&' stays as it is.
std::string DecodeXmlText(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    if (text[i] != '&') {
      out.push_back(text[i++]);
      continue;
    }
    // The longest reference worth decoding is "&#x10FFFF;".
    std::size_t semi = text.substr(i, 12).find(';');
    if (semi == std::string_view::npos) {
      out.push_back(text[i++]);
      continue;
    }
    semi += i;
    const std::string_view name = text.substr(i + 1, semi - i - 1);
    char32_t cp = 0;
    bool ok = true;
    if (name == "lt") cp = '<';
    else if (name == "gt") cp = '>';
    else if (name == "amp") cp = '&';
    else if (name == "quot") cp = '"';
    else if (name == "apos") cp = '\'';
    else if (name.size() >= 2 && name[0] == '#') {
      const bool hex = name[1] == 'x' || name[1] == 'X';
      const std::string_view digits = name.substr(hex ? 2 : 1);
      ok = !digits.empty();
      for (char c : digits) {
        int d = -1;
        if (c >= '0' && c <= '9') d = c - '0';
        else if (hex && c >= 'a' && c <= 'f') d = c - 'a' + 10;
        else if (hex && c >= 'A' && c <= 'F') d = c - 'A' + 10;
        if (d < 0 || cp > 0x10FFFF) {
          ok = false;
          break;
        }
        cp = cp * (hex ? 16 : 10) + static_cast<char32_t>(d);
      }
      ok = ok && cp != 0 && cp <= 0x10FFFF && !(cp >= 0xD800 && cp <= 0xDFFF);
    } else {
      ok = false;
    }
    if (!ok) {
      out.push_back(text[i++]);
      continue;
    }
    AppendUtf8(out, cp);
    i = semi + 1;
  }
  return out;
}

// The prefix the packet binds to the namespace `uri` (`fallback` when it binds none).
std::string NamespacePrefix(std::string_view xml, std::string_view uri, std::string_view fallback) {
  for (std::size_t at = xml.find(uri); at != std::string_view::npos; at = xml.find(uri, at + 1)) {
    // Back over the opening quote, '=' and white space to the attribute name, looking
    // at no more than a short stretch before the namespace.
    const std::size_t floor = at > 64 ? at - 64 : 0;
    std::size_t i = at;
    if (i == floor || (xml[i - 1] != '"' && xml[i - 1] != '\'')) continue;
    --i;
    while (i > floor && IsXmlSpace(xml[i - 1])) --i;
    if (i == floor || xml[i - 1] != '=') continue;
    --i;
    while (i > floor && IsXmlSpace(xml[i - 1])) --i;
    const std::size_t nameEnd = i;
    while (i > floor && !IsXmlSpace(xml[i - 1]) && xml[i - 1] != '<') --i;
    const std::string_view name = xml.substr(i, nameEnd - i);
    if (StartsWith(name, "xmlns:") && name.size() > 6) return std::string(name.substr(6));
  }
  return std::string(fallback);
}

// The end of the tag that starts at `lt` (the index just past its '>'), skipping quoted
// attribute values; npos when the tag does not end.
std::size_t TagEnd(std::string_view xml, std::size_t lt) {
  char quote = 0;
  for (std::size_t i = lt + 1; i < xml.size(); ++i) {
    const char c = xml[i];
    if (quote) {
      if (c == quote) quote = 0;
    } else if (c == '"' || c == '\'') {
      quote = c;
    } else if (c == '>') {
      return i + 1;
    }
  }
  return std::string_view::npos;
}

// The tag's name: from just past '<' (or "</") to white space, '/' or '>'.
std::string_view TagName(std::string_view tag) {
  std::size_t start = 1;
  if (tag.size() > 1 && tag[1] == '/') start = 2;
  std::size_t end = start;
  while (end < tag.size() && !IsXmlSpace(tag[end]) && tag[end] != '/' && tag[end] != '>') ++end;
  return tag.substr(start, end - start);
}

std::string_view LocalName(std::string_view name) {
  const std::size_t colon = name.find(':');
  return colon == std::string_view::npos ? name : name.substr(colon + 1);
}

// The value of attribute `name` in a start tag, if it has one.
bool AttributeValue(std::string_view tag, std::string_view name, std::string_view& value) {
  for (std::size_t at = tag.find(name); at != std::string_view::npos; at = tag.find(name, at + 1)) {
    if (at == 0 || !IsXmlSpace(tag[at - 1])) continue;
    std::size_t i = at + name.size();
    while (i < tag.size() && IsXmlSpace(tag[i])) ++i;
    if (i >= tag.size() || tag[i] != '=') continue;
    ++i;
    while (i < tag.size() && IsXmlSpace(tag[i])) ++i;
    if (i >= tag.size() || (tag[i] != '"' && tag[i] != '\'')) continue;
    const std::size_t close = tag.find(tag[i], i + 1);
    if (close == std::string_view::npos) return false;
    value = tag.substr(i + 1, close - i - 1);
    return true;
  }
  return false;
}

// Where the start tag of the element `qname` ("dc:description") begins; npos when the
// packet has none.
std::size_t FindElement(std::string_view xml, std::string_view qname) {
  const std::string open = "<" + std::string(qname);
  for (std::size_t at = xml.find(open); at != std::string_view::npos; at = xml.find(open, at + 1)) {
    const std::size_t after = at + open.size();
    if (after < xml.size() && (IsXmlSpace(xml[after]) || xml[after] == '>' || xml[after] == '/')) {
      return at;
    }
  }
  return std::string_view::npos;
}

// The XMP array `qname` (an rdf:Alt, rdf:Seq or rdf:Bag) of one packet: with `all`, its
// non-blank entries cleaned and joined by "; "; otherwise the x-default entry, else the
// first one. Empty when there is none.
std::string XmpArray(std::string_view xml, std::string_view qname, bool all) {
  const std::size_t start = FindElement(xml, qname);
  if (start == std::string_view::npos) return {};
  const std::size_t body = TagEnd(xml, start);
  if (body == std::string_view::npos || xml[body - 2] == '/') return {};  // cut, or empty
  // The entries up to the element's end tag (or the end of what was read).
  std::string first;
  bool haveFirst = false;
  for (std::size_t lt = xml.find('<', body); lt != std::string_view::npos;) {
    const std::size_t end = TagEnd(xml, lt);
    if (end == std::string_view::npos) break;
    const std::string_view tag = xml.substr(lt, end - lt);
    const std::string_view name = TagName(tag);
    if (tag.size() > 1 && tag[1] == '/' && LocalName(name) == LocalName(qname)) break;
    std::size_t next = xml.find('<', end);
    if (tag[1] != '/' && tag[1] != '?' && tag[1] != '!' && LocalName(name) == "li") {
      const bool empty = tag[tag.size() - 2] == '/';
      if (!empty && next == std::string_view::npos) break;  // the text is cut
      const std::string text = empty ? std::string() : DecodeXmlText(xml.substr(end, next - end));
      std::string_view lang;
      if (all) {
        AppendEntry(first, text);
      } else if (AttributeValue(tag, "xml:lang", lang) && EqualsAsciiCaseBlind(lang, "x-default")) {
        return text;
      } else if (!haveFirst) {
        first = text;
        haveFirst = true;
      }
    }
    lt = next;
  }
  return first;
}

// The simple XMP property `qname` of one packet: an element's text, or the attribute of
// that name of an rdf:Description; empty when it has neither.
std::string XmpSimple(std::string_view xml, std::string_view qname) {
  const std::size_t start = FindElement(xml, qname);
  if (start != std::string_view::npos) {
    const std::size_t body = TagEnd(xml, start);
    if (body == std::string_view::npos || xml[body - 2] == '/') return {};
    // The text whole: an end tag follows it.
    const std::size_t next = xml.find('<', body);
    if (next == std::string_view::npos || next + 1 >= xml.size() || xml[next + 1] != '/') return {};
    return DecodeXmlText(xml.substr(body, next - body));
  }
  for (std::size_t lt = xml.find('<'); lt != std::string_view::npos;) {
    const std::size_t end = TagEnd(xml, lt);
    if (end == std::string_view::npos) break;
    const std::string_view tag = xml.substr(lt, end - lt);
    std::string_view value;
    if (tag.size() > 1 && tag[1] != '/' && LocalName(TagName(tag)) == "Description" &&
        AttributeValue(tag, qname, value)) {
      return DecodeXmlText(value);
    }
    lt = xml.find('<', end);
  }
  return {};
}

// What one XMP packet holds: the caption, the credit and whether there is a position.
void ReadXmp(std::string_view xml, FoundMetadata& found) {
  const std::string dc = NamespacePrefix(xml, "http://purl.org/dc/elements/1.1/", "dc");
  FoundMetadata::Offer(found.xmp, XmpArray(xml, dc + ":description", false));
  FoundMetadata::Offer(found.xmpCredit.creator, XmpArray(xml, dc + ":creator", true));
  FoundMetadata::Offer(found.xmpCredit.copyright, XmpArray(xml, dc + ":rights", false));
  const std::string photoshop =
      NamespacePrefix(xml, "http://ns.adobe.com/photoshop/1.0/", "photoshop");
  FoundMetadata::Offer(found.xmpCredit.credit, XmpSimple(xml, photoshop + ":Credit"));
  if (!found.gps) {
    const std::string exif = NamespacePrefix(xml, "http://ns.adobe.com/exif/1.0/", "exif");
    found.gps = !IsBlankText(XmpSimple(xml, exif + ":GPSLatitude")) ||
                !IsBlankText(XmpSimple(xml, exif + ":GPSLongitude"));
  }
}

// ---- IPTC ----

// Caption-Abstract, By-line, Copyright Notice and Credit from an IPTC IIM stream: records
// of 1C, record, dataset, a 16-bit length (or, with its top bit set, the count of the
// length bytes that follow).
void ReadIptc(std::string_view iim, FoundMetadata& found) {
  const auto* p = reinterpret_cast<const unsigned char*>(iim.data());
  const std::size_t size = iim.size();
  std::string_view caption, copyright, credit;
  std::vector<std::string_view> bylines;
  bool haveCaption = false;
  bool utf8 = false;
  std::size_t pos = 0;
  for (int n = 0; n < kMaxIptcDatasets && size - pos >= 5 && p[pos] == 0x1C; ++n) {
    const unsigned record = p[pos + 1];
    const unsigned dataset = p[pos + 2];
    std::uint64_t length = Be16(p + pos + 3);
    pos += 5;
    if (length & 0x8000) {
      const std::size_t count = length & 0x7FFF;
      if (count == 0 || count > 4 || size - pos < count) break;
      length = 0;
      for (std::size_t k = 0; k < count; ++k) length = (length << 8) | p[pos + k];
      pos += count;
    }
    if (length > size - pos) break;  // cut short
    const std::string_view data = iim.substr(pos, static_cast<std::size_t>(length));
    if (record == 1 && dataset == 90) utf8 = data.find("\x1B%G") != std::string_view::npos;
    if (record == 2 && dataset == 120 && !haveCaption) {
      caption = data;
      haveCaption = true;
    }
    if (record == 2 && dataset == 80) bylines.push_back(data);
    if (record == 2 && dataset == 116 && copyright.empty()) copyright = data;
    if (record == 2 && dataset == 110 && credit.empty()) credit = data;
    pos += static_cast<std::size_t>(length);
  }
  auto text = [utf8](std::string_view data) {
    return utf8 ? std::string(data) : Latin1ToUtf8(data);
  };
  if (haveCaption) FoundMetadata::Offer(found.iptc, text(caption));
  std::string creators;
  for (std::string_view byline : bylines) AppendEntry(creators, text(byline));
  FoundMetadata::Offer(found.iptcCredit.creator, creators);
  FoundMetadata::Offer(found.iptcCredit.copyright, text(copyright));
  FoundMetadata::Offer(found.iptcCredit.credit, text(credit));
}

// Photoshop image resources ("8BIM", id, padded Pascal name, size, padded data); the
// IPTC stream is resource 0x0404.
void ReadImageResources(std::string_view res, FoundMetadata& found) {
  const auto* p = reinterpret_cast<const unsigned char*>(res.data());
  const std::size_t size = res.size();
  std::size_t pos = 0;
  for (int n = 0; n < kMaxImageResources && size - pos >= 7; ++n) {
    if (std::memcmp(p + pos, "8BIM", 4) != 0) break;
    const std::uint32_t id = Be16(p + pos + 4);
    pos += 6;
    const std::size_t name = 1 + p[pos];
    pos += name + (name & 1);
    if (pos > size || size - pos < 4) break;
    const std::uint32_t length = Be32(p + pos);
    pos += 4;
    if (length > size - pos) break;
    if (id == 0x0404) {
      ReadIptc(res.substr(pos, length), found);
      return;
    }
    pos += length;
    if (length & 1) {
      if (pos == size) break;
      ++pos;
    }
  }
}

// ---- TIFF and EXIF ----

// Whether the GPS directory the entry `e` (tag 34853) points to holds a latitude (tag 2)
// or a longitude (tag 4).
bool GpsHasPosition(CBoundedReader& r, std::uint64_t base, const CByteOrder& order, bool big,
                    const unsigned char* e) {
  const std::uint32_t type = order.U16(e + 2);
  const std::uint64_t values = big ? order.U64(e + 4) : order.U32(e + 4);
  if (values != 1) return false;
  std::uint64_t ifd = 0;
  if (type == 4 || type == 13) ifd = order.U32(e + (big ? 12 : 8));     // LONG, IFD
  else if (big && (type == 16 || type == 18)) ifd = order.U64(e + 12);  // LONG8, IFD8
  else return false;
  if (ifd > r.Limit()) return false;
  unsigned char c[8];
  std::uint64_t count = 0;
  if (big) {
    if (!r.Read(base + ifd, c, 8)) return false;
    count = std::min(order.U64(c), kMaxTiffEntries);
  } else {
    if (!r.Read(base + ifd, c, 2)) return false;
    count = order.U16(c);
  }
  const std::size_t entrySize = big ? 20 : 12;
  const std::uint64_t first = base + ifd + (big ? 8 : 2);
  for (std::uint64_t i = 0; i < count; ++i) {
    unsigned char g[20];
    if (!r.Read(first + entrySize * i, g, entrySize)) return false;
    const std::uint32_t tag = order.U16(g);
    const std::uint64_t n = big ? order.U64(g + 4) : order.U32(g + 4);
    if ((tag == 2 || tag == 4) && n > 0) return true;
  }
  return false;
}

// The texts of an EXIF Copyright value: the photographer's notice, a NUL, the editor's.
std::string CopyrightNotices(std::string_view value) {
  std::string joined;
  for (int part = 0; part < 2 && !value.empty(); ++part) {
    const std::size_t nul = value.find('\0');
    AppendEntry(joined, value.substr(0, nul));
    value = nul == std::string_view::npos ? std::string_view() : value.substr(nul + 1);
  }
  return joined;
}

// The first image directory of a TIFF structure that starts at `base`: ImageDescription
// (270), Orientation (274, a SHORT of 1 to 8), Artist (315), XMP (700), Copyright
// (33432), IPTC (33723) and the GPS directory's pointer (34853). Classic TIFF and
// BigTIFF, either byte order.
void ReadTiff(CBoundedReader& r, std::uint64_t base, FoundMetadata& found) {
  unsigned char h[16];
  if (!r.Read(base, h, 8)) return;
  const bool little = h[0] == 'I' && h[1] == 'I';
  if (!little && !(h[0] == 'M' && h[1] == 'M')) return;
  const CByteOrder order(little);
  const std::uint32_t version = order.U16(h + 2);
  const bool big = version == 43;
  if (version != 42 && !big) return;
  std::uint64_t ifd = 0;
  std::uint64_t count = 0;
  unsigned char c[8];
  if (big) {
    if (!r.Read(base, h, 16) || order.U16(h + 4) != 8) return;
    ifd = order.U64(h + 8);
    if (ifd > r.Limit() || !r.Read(base + ifd, c, 8)) return;
    count = std::min(order.U64(c), kMaxTiffEntries);
  } else {
    ifd = order.U32(h + 4);
    if (!r.Read(base + ifd, c, 2)) return;
    count = order.U16(c);
  }
  const std::size_t entrySize = big ? 20 : 12;
  const std::size_t inlineSize = big ? 8 : 4;
  const std::uint64_t first = base + ifd + (big ? 8 : 2);
  bool seen270 = false, seen315 = false, seen700 = false, seen33432 = false, seen33723 = false;
  for (std::uint64_t i = 0; i < count; ++i) {
    unsigned char e[20];
    if (!r.Read(first + entrySize * i, e, entrySize)) return;
    const std::uint32_t tag = order.U16(e);
    if (tag == 274) {
      const std::uint64_t values = big ? order.U64(e + 4) : order.U32(e + 4);
      const std::uint32_t value = order.U16(e + (big ? 12 : 8));
      if (found.orientation == 0 && order.U16(e + 2) == 3 && values == 1 && value >= 1 &&
          value <= 8) {
        found.orientation = static_cast<int>(value);
      }
      continue;
    }
    if (tag == 34853) {
      found.gps = found.gps || GpsHasPosition(r, base, order, big, e);
      continue;
    }
    bool* seen = tag == 270     ? &seen270
                 : tag == 315   ? &seen315
                 : tag == 700   ? &seen700
                 : tag == 33432 ? &seen33432
                 : tag == 33723 ? &seen33723
                                : nullptr;
    if (!seen || *seen) continue;
    *seen = true;
    const std::uint32_t type = order.U16(e + 2);
    // BYTE, ASCII, UNDEFINED: one byte per value; LONG (IPTC is sometimes typed so): four.
    std::uint64_t unit = 0;
    if (type == 1 || type == 2 || type == 7) unit = 1;
    else if (type == 4 && tag == 33723) unit = 4;
    if (unit == 0) continue;
    const std::uint64_t values = big ? order.U64(e + 4) : order.U32(e + 4);
    if (values > kCaptionScanLimit) continue;
    const std::uint64_t bytes = values * unit;
    const unsigned char* v = e + (big ? 12 : 8);
    std::string data;
    if (bytes <= inlineSize) {
      data.assign(reinterpret_cast<const char*>(v), static_cast<std::size_t>(bytes));
    } else {
      const std::uint64_t offset = big ? order.U64(v) : order.U32(v);
      if (offset > r.Limit()) continue;
      data = r.Block(base + offset, bytes);
      // A value cut short by the end of the data is not trusted; one longer than a block
      // is read from its start.
      if (data.size() < bytes && data.size() < kMaxCaptionBlock) continue;
    }
    if (tag == 270 || tag == 315) {
      const std::size_t nul = data.find('\0');
      FoundMetadata::Offer(tag == 270 ? found.exif : found.exifCredit.creator,
                           std::string_view(data).substr(0, nul));
    } else if (tag == 33432) {
      FoundMetadata::Offer(found.exifCredit.copyright, CopyrightNotices(data));
    } else if (tag == 700) {
      ReadXmp(data, found);
    } else {
      ReadIptc(data, found);
    }
  }
}

// An EXIF block: a TIFF structure, in some files behind "Exif\0\0".
void ReadExifBlock(const std::string& block, FoundMetadata& found) {
  std::string_view tiff(block);
  if (StartsWith(tiff, std::string_view("Exif\0\0", 6))) tiff.remove_prefix(6);
  CMemorySource source(reinterpret_cast<const unsigned char*>(tiff.data()), tiff.size());
  CBoundedReader r(source, tiff.size());
  ReadTiff(r, 0, found);
}

// ---- the file formats ----

void ReadJpeg(CBoundedReader& r, FoundMetadata& found) {
  static constexpr std::string_view kExif("Exif\0\0", 6);
  static constexpr std::string_view kXmp("http://ns.adobe.com/xap/1.0/\0", 29);
  static constexpr std::string_view kPhotoshop("Photoshop 3.0\0", 14);
  std::uint64_t pos = 2;
  for (int step = 0; step < kMaxJpegSteps && !found.Complete(); ++step) {
    unsigned char m[4];
    if (!r.Read(pos, m, 2) || m[0] != 0xFF) return;
    const unsigned marker = m[1];
    if (marker == 0xFF) {  // fill byte
      pos += 1;
      continue;
    }
    if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) {  // no length
      pos += 2;
      continue;
    }
    // Metadata comes before the first scan.
    if (marker == 0xD8 || marker == 0xD9 || marker == 0xDA || marker == 0x00) return;
    if (!r.Read(pos + 2, m + 2, 2)) return;
    std::uint32_t length = Be16(m + 2);
    if (length < 2) length = 2;
    const std::uint64_t payload = pos + 4;
    const std::uint32_t payloadSize = length - 2;
    if (marker == 0xE1 || marker == 0xED) {
      const std::string block = r.Block(payload, payloadSize);
      if (block.size() == payloadSize) {
        const std::string_view b(block);
        if (marker == 0xE1 && StartsWith(b, kExif)) {
          ReadExifBlock(block, found);
        } else if (marker == 0xE1 && StartsWith(b, kXmp)) {
          ReadXmp(b.substr(kXmp.size()), found);
        } else if (marker == 0xED && StartsWith(b, kPhotoshop)) {
          ReadImageResources(b.substr(kPhotoshop.size()), found);
        }
      }
    }
    pos += 2 + static_cast<std::uint64_t>(length);
  }
}

// A PNG text chunk's keyword: up to the first NUL, which must be there.
bool SplitKeyword(std::string_view chunk, std::string_view& keyword, std::string_view& rest) {
  const std::size_t nul = chunk.find('\0');
  if (nul == std::string_view::npos) return false;
  keyword = chunk.substr(0, nul);
  rest = chunk.substr(nul + 1);
  return true;
}

void ReadPngText(const std::string& chunk, bool international, FoundMetadata& found) {
  std::string_view keyword, rest;
  if (!SplitKeyword(chunk, keyword, rest)) return;
  const bool xmp = international && keyword == "XML:com.adobe.xmp";
  if (!xmp && keyword != "Description") return;
  if (!international) {
    FoundMetadata::Offer(found.png, Latin1ToUtf8(rest));
    return;
  }
  // Compression flag and method, language tag, translated keyword, then the text.
  if (rest.size() < 2 || rest[0] != 0) return;  // compressed
  std::string_view language, translated, text;
  if (!SplitKeyword(rest.substr(2), language, rest) || !SplitKeyword(rest, translated, text)) {
    return;
  }
  if (xmp) ReadXmp(text, found);
  else FoundMetadata::Offer(found.png, text);
}

void ReadPng(CBoundedReader& r, FoundMetadata& found) {
  std::uint64_t pos = 8;
  for (int n = 0; n < kMaxChunks && !found.Complete(); ++n) {
    unsigned char h[8];
    if (!r.Read(pos, h, 8)) return;
    const std::uint32_t length = Be32(h);
    if (length > 0x7FFFFFFFu) return;
    const std::string_view type(reinterpret_cast<const char*>(h + 4), 4);
    if (type == "IEND") return;
    const bool text = type == "tEXt", itext = type == "iTXt", exif = type == "eXIf";
    if (text || itext || exif) {
      // A chunk cut short by the end of the data is not trusted; a text longer than a
      // block is read from its start.
      const std::string chunk = r.Block(pos + 8, length);
      if (chunk.size() == length) {
        if (exif) ReadExifBlock(chunk, found);
        else ReadPngText(chunk, itext, found);
      } else if (!exif && chunk.size() == kMaxCaptionBlock) {
        ReadPngText(chunk, itext, found);
      }
    }
    pos += 12 + static_cast<std::uint64_t>(length);
  }
}

void ReadWebp(CBoundedReader& r, FoundMetadata& found) {
  unsigned char h[12];
  if (!r.Read(0, h, 12)) return;
  const std::uint64_t end = 8 + static_cast<std::uint64_t>(Le32(h + 4));
  std::uint64_t pos = 12;
  for (int n = 0; n < kMaxChunks && !found.Complete() && pos < end && end - pos >= 8; ++n) {
    unsigned char c[8];
    if (!r.Read(pos, c, 8)) return;
    const std::string_view type(reinterpret_cast<const char*>(c), 4);
    const std::uint32_t size = Le32(c + 4);
    if (size > end - pos - 8) return;
    // ImageMagick (6.9) names the XMP chunk with a NUL where the space belongs.
    const bool xmp = type == "XMP " || type == std::string_view("XMP\0", 4);
    if (xmp || type == "EXIF") {
      const std::string block = r.Block(pos + 8, size);
      if (!xmp && block.size() == size) {
        ReadExifBlock(block, found);
      } else if (xmp && (block.size() == size || block.size() == kMaxCaptionBlock)) {
        ReadXmp(block, found);
      }
    }
    pos += 8 + static_cast<std::uint64_t>(size) + (size & 1);
  }
}

}  // namespace

std::string Latin1ToUtf8(std::string_view latin1) {
  std::string out;
  out.reserve(latin1.size());
  for (char c : latin1) AppendUtf8(out, static_cast<unsigned char>(c));
  return out;
}

namespace {

// CleanCaptionText; `cut` (when given) tells whether a character was left out for the
// limit.
std::string CleanCaption(std::string_view text, bool* cut) {
  if (cut) *cut = false;
  std::string out;
  out.reserve(std::min(text.size(), kMaxCaptionBytes + 4));
  bool pendingSpace = false;
  for (std::size_t i = 0; i < text.size() && out.size() <= kMaxCaptionBytes;) {
    char32_t cp = 0;
    std::size_t length = 1;
    if (!DecodeUtf8Char(text, i, cp, length)) cp = static_cast<unsigned char>(text[i]);
    i += length;
    if (cp == U'\t' || cp == U'\n' || cp == U'\r' || cp == U'\v' || cp == U'\f') {
      pendingSpace = true;
      continue;
    }
    if (cp < 0x20 || (cp >= 0x7F && cp <= 0x9F) || cp == 0xFEFF) continue;
    if (pendingSpace) {
      out.push_back(' ');
      pendingSpace = false;
    }
    std::string one;
    AppendUtf8(one, cp);
    if (out.size() + one.size() > kMaxCaptionBytes) {
      if (cut) *cut = true;
      break;
    }
    out += one;
  }
  return TrimText(out);
}

}  // namespace

std::string CleanCaptionText(std::string_view text) { return CleanCaption(text, nullptr); }

bool CaptionTextIsCut(std::string_view text) {
  bool cut = false;
  CleanCaption(text, &cut);
  return cut;
}

namespace {

FoundMetadata ReadFound(IByteSource& source) {
  CBoundedReader r(source, kCaptionScanLimit);
  unsigned char head[12];
  const std::size_t n = source.ReadAt(0, head, sizeof head);
  FoundMetadata found;
  static const unsigned char kPng[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
  if (n >= 3 && head[0] == 0xFF && head[1] == 0xD8 && head[2] == 0xFF) {
    ReadJpeg(r, found);
  } else if (n >= 8 && std::memcmp(head, kPng, 8) == 0) {
    ReadPng(r, found);
  } else if (n >= 4 && (std::memcmp(head, "II*\0", 4) == 0 || std::memcmp(head, "MM\0*", 4) == 0 ||
                        std::memcmp(head, "II+\0", 4) == 0 || std::memcmp(head, "MM\0+", 4) == 0)) {
    ReadTiff(r, 0, found);
  } else if (n >= 12 && std::memcmp(head, "RIFF", 4) == 0 &&
             std::memcmp(head + 8, "WEBP", 4) == 0) {
    ReadWebp(r, found);
  }
  return found;
}

}  // namespace

ImageMetadata ReadImageMetadata(IByteSource& source) {
  const FoundMetadata found = ReadFound(source);
  ImageMetadata metadata;
  if (const CaptionSlot* best = found.Best()) {
    metadata.caption = best->text;
    metadata.captionCut = best->cut;
  }
  if (found.orientation != 0) metadata.orientation = found.orientation;
  auto first = [&found](CaptionSlot CreditSlots::*field) {
    for (const CreditSlots* c : {&found.xmpCredit, &found.iptcCredit, &found.exifCredit}) {
      if (!(c->*field).empty()) return (c->*field).text;
    }
    return std::string();
  };
  metadata.credit.creator = first(&CreditSlots::creator);
  metadata.credit.copyright = first(&CreditSlots::copyright);
  metadata.credit.credit = first(&CreditSlots::credit);
  metadata.gps = found.gps;
  return metadata;
}

ImageMetadata ReadImageMetadataBytes(const unsigned char* data, std::size_t size) {
  CMemorySource source(data, size);
  return ReadImageMetadata(source);
}

ImageMetadata ReadImageMetadataFile(const std::filesystem::path& path) {
  std::error_code ec;
  if (!std::filesystem::is_regular_file(path, ec)) return {};
  const FilePtr file(OpenFileForReading(path));
  if (!file) return {};
  const std::int64_t length = GetOpenFileLength(file.get());
  if (length <= 0) return {};
  CFileSource source(file.get(), static_cast<std::uint64_t>(length));
  return ReadImageMetadata(source);
}

}  // namespace vg
