// What the copies and the zoom tiles share: a digest of the source's bytes, the
// little-endian writes of their stamp chunks, reading back the stamp a protected WebP
// ends with, and the author's credit they carry.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "core/image_metadata.h"
#include "core/image_probe.h"

struct WebPMux;

namespace vg {

// A 128-bit digest of a file's bytes: two 64-bit multiply-xor lanes over 8-byte words,
// the length mixed in. It tells one version of a picture from another; it is no
// protection against someone making two files agree on purpose.
struct SourceDigest {
  std::uint64_t a = 0;
  std::uint64_t b = 0;
};

// False when the file cannot be read.
bool DigestFile(const std::filesystem::path& path, SourceDigest& digest);

// The digest of the source together with something else its files depend on (the mark
// drawn into them), so a change of either makes them again.
SourceDigest MixedWith(const SourceDigest& digest, std::uint64_t other);

// The author's credit as a copy or a tile carries it: the payloads of its "EXIF" and
// "XMP " chunks (core/credit_metadata.h), empty where it has nothing for them, and their
// digest.
struct CreditChunks {
  std::string exif;
  std::string xmp;
  std::uint64_t digest = 0;
  bool empty() const { return exif.empty() && xmp.empty(); }
};
CreditChunks CreditChunksOf(const ImageCredit& credit);

// The digest a stamp carries: the source's (with the mark's), mixed with the credit's
// when there is one, so that a file made without the credit, or with another, is made
// again; a source without credit keeps the stamp it had before files carried one.
SourceDigest WithCredit(const SourceDigest& digest, const CreditChunks& credit);

// Sets the credit's non-empty chunks in `mux` (which writes them after the picture);
// false when it refuses them.
bool SetCreditChunks(WebPMux* mux, const CreditChunks& credit);

// The WebP file a copy or a tile is written as: `bitstream` (a WebP as libwebp's encoder
// writes it) with the ICC profile `icc` and the credit, and the stamp chunk `stamp` (its
// fourcc, length and payload; empty for none) as its last bytes, where a later run looks.
// With none of them, the bitstream as it is. False when libwebpmux cannot assemble it.
bool AssembleWebP(const std::vector<std::uint8_t>& bitstream, const std::string& icc,
                  const CreditChunks& credit, const std::string& stamp,
                  std::vector<std::uint8_t>& out);

void PutLe32(std::uint8_t* p, std::uint32_t v);
void PutLe64(std::uint8_t* p, std::uint64_t v);
std::uint32_t GetLe32(const std::uint8_t* p);

// The format of the file's content (EImageFormat::kUnknown when it cannot be read).
EImageFormat FormatOfFile(const std::filesystem::path& path);

// The last `size` bytes of the WebP held in the protected file `target` (keyed with
// `key`), when the file is a whole RIFF WebP; false otherwise (missing, another key, cut
// short, not a WebP).
bool ReadWebPTail(const std::filesystem::path& target, std::string_view key, std::size_t size,
                  std::string& tail);

// The whole WebP held in the protected file `target` (keyed with `key`), when the file
// is a whole RIFF WebP of at most `maxSize` bytes; false otherwise.
bool ReadProtectedWebP(const std::filesystem::path& target, std::string_view key,
                       std::size_t maxSize, std::string& webp);

}  // namespace vg
