// The metadata a picture carries in its own file, read without decoding the picture, in
// one pass over its headers: its caption (the description a photo program, a picture
// agency's tool or a camera stored with it), its EXIF orientation, the author's credit
// (ImageCredit) and whether it holds a GPS position.
//
// Where the caption is looked for, in this order of preference (the first source that holds a
// non-blank text wins, wherever in the file it was found):
//  1. XMP dc:description, the "x-default" entry of its language alternatives, else the
//     first entry. XMP packets are read from JPEG APP1 ("http://ns.adobe.com/xap/1.0/"
//     and a NUL), PNG iTXt with the keyword "XML:com.adobe.xmp", TIFF tag 700 and the
//     WebP "XMP " chunk (also "XMP" and a NUL, as ImageMagick names it). XMP is UTF-8.
//  2. IPTC Caption-Abstract (dataset 2:120), from JPEG APP13 ("Photoshop 3.0", image
//     resource 0x0404) and TIFF tag 33723. UTF-8 when dataset 1:90 declares it (ESC % G),
//     Latin-1 otherwise.
//  3. EXIF ImageDescription (tag 270 of the first image directory), from JPEG APP1
//     "Exif", a TIFF file's first directory, the WebP "EXIF" chunk and PNG eXIf. Meant to
//     be ASCII; text that is not valid UTF-8 is read as Latin-1.
//  4. A PNG text chunk with the keyword "Description": tEXt (Latin-1) or an uncompressed
//     iTXt (UTF-8). Compressed text (zTXt, compressed iTXt) is not read: the converter
//     carries no inflater.
// GIF, BMP and AVIF files give no caption, nor does anything else.
//
// The text is cleaned as CleanCaptionText says. The reader works on untrusted bytes:
// only the first kCaptionScanLimit bytes of a file are looked at, walks over segments,
// chunks and directory entries are bounded, and at most kMaxCaptionBlock bytes of one
// metadata block are held in memory (the start of a longer one), so no allocation is
// sized by the file beyond that.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "core/byte_source.h"

namespace vg {

// The longest caption kept, in UTF-8 bytes; a longer one is cut at a character boundary.
inline constexpr std::size_t kMaxCaptionBytes = 1000;
// How far into a file the reader looks: metadata that starts later is not found.
inline constexpr std::uint64_t kCaptionScanLimit = 8u << 20;
// The most bytes of one metadata block (a JPEG segment, a chunk, a tag's value) read.
inline constexpr std::size_t kMaxCaptionBlock = 256u << 10;

// The text as a caption: bytes that are not valid UTF-8 stand for their Latin-1
// characters; line breaks and tabs become spaces (a run of them one space); every other
// control character (C0, DEL, C1) and the byte order mark is dropped; the result is
// trimmed and cut to kMaxCaptionBytes at a character boundary. Always valid UTF-8.
std::string CleanCaptionText(std::string_view text);
// Whether CleanCaptionText leaves out part of `text` for the kMaxCaptionBytes limit.
bool CaptionTextIsCut(std::string_view text);

// Each byte as its Latin-1 character, in UTF-8.
std::string Latin1ToUtf8(std::string_view latin1);

// Who made a picture and on what terms, as its file says: read from the same places as
// the caption, each field from the first source that holds a non-blank text in the order
// XMP, IPTC, EXIF (wherever in the file it was found), cleaned as CleanCaptionText says.
//  - creator: XMP dc:creator (its entries joined by "; "), IPTC By-line (2:80, each one,
//    joined likewise), EXIF Artist (tag 315);
//  - copyright: XMP dc:rights (its "x-default" entry, else the first), IPTC Copyright
//    Notice (2:116), EXIF Copyright (tag 33432: the photographer's and the editor's
//    notice, joined by "; ");
//  - credit: the credit line, XMP photoshop:Credit (an element or an attribute), IPTC
//    Credit (2:110).
struct ImageCredit {
  std::string creator;
  std::string copyright;
  std::string credit;
  bool empty() const { return creator.empty() && copyright.empty() && credit.empty(); }
  bool operator==(const ImageCredit& o) const {
    return creator == o.creator && copyright == o.copyright && credit == o.credit;
  }
};

// What a picture's file says of it.
struct ImageMetadata {
  std::string caption;      // cleaned as CleanCaptionText says; empty when it has none
  bool captionCut = false;  // whether the caption was cut to kMaxCaptionBytes
  // The EXIF orientation (1 to 8), from the same places and with the same bounds as the
  // EXIF ImageDescription above (JPEG APP1 "Exif", a TIFF file's first directory, the
  // WebP "EXIF" chunk, PNG eXIf): tag 274 of the first directory, a SHORT of 1 to 8.
  // 1 (upright) when there is none or it holds anything else.
  int orientation = 1;
  ImageCredit credit;
  // Whether the file holds a position: an EXIF GPS directory (tag 34853 of the first
  // directory) with a latitude or a longitude in it, or XMP exif:GPSLatitude or
  // exif:GPSLongitude.
  bool gps = false;
};

// The metadata of the picture in `source` (read as ReadAt describes, never past the data
// or kCaptionScanLimit).
ImageMetadata ReadImageMetadata(IByteSource& source);

// The same over bytes in memory (tests, fuzzing).
ImageMetadata ReadImageMetadataBytes(const unsigned char* data, std::size_t size);

// The same over a file; no caption and upright when it cannot be opened or is not a
// regular file.
ImageMetadata ReadImageMetadataFile(const std::filesystem::path& path);

}  // namespace vg
