/*
 * Digests sources, assembles the WebP files that copies and tiles are written as, and reads such
 * files back from protected storage. DigestFile hashes a file in two lanes and finishes both with
 * Mix; MixedWith and WithCredit fold the mark and the credit's digest into that result, so the
 * stamp changes when either does. AssembleWebP uses libwebpmux to join the bitstream, ICC profile,
 * credit chunks and stamp chunk, then checks that the stamp ends the file, where ReadWebPTail
 * looks for it later.
 */
#include "copies/copy_stamp.h"

#include <webp/mux.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <utility>
#include <vector>

#include "core/credit_metadata.h"
#include "core/platform.h"
#include "core/protected_file.h"

namespace vg {
namespace {

// Alternating shifts and multiplies spread every input bit across the whole word; both digest
// lanes are finished with it.
std::uint64_t Mix(std::uint64_t h) {
  h ^= h >> 33;
  h *= 0xff51afd7ed558ccdULL;
  h ^= h >> 33;
  h *= 0xc4ceb9fe1a85ec53ULL;
  h ^= h >> 33;
  return h;
}

}  // namespace

SourceDigest MixedWith(const SourceDigest& digest, std::uint64_t other) {
  // Lane a takes `other` by xor and lane b by addition, so each lane changes when `other` does.
  return {Mix(digest.a ^ other), Mix(digest.b + other)};
}

CreditChunks CreditChunksOf(const ImageCredit& credit) {
  CreditChunks chunks;
  chunks.exif = CreditExif(credit);
  chunks.xmp = CreditXmp(credit);
  // With no chunks the digest stays 0, and WithCredit leaves the source digest alone.
  if (!chunks.empty()) chunks.digest = CreditDigest(credit);
  return chunks;
}

SourceDigest WithCredit(const SourceDigest& digest, const CreditChunks& credit) {
  return credit.empty() ? digest : MixedWith(digest, credit.digest);
}

bool SetCreditChunks(WebPMux* mux, const CreditChunks& credit) {
  for (const auto& [fourcc, payload] :
       {std::pair<const char*, const std::string*>{"EXIF", &credit.exif}, {"XMP ", &credit.xmp}}) {
    if (payload->empty()) continue;
    const WebPData data{reinterpret_cast<const std::uint8_t*>(payload->data()), payload->size()};
    // Copy flag 1 makes the mux keep its own copy, so the strings need not outlive it.
    if (WebPMuxSetChunk(mux, fourcc, &data, 1) != WEBP_MUX_OK) return false;
  }
  return true;
}

bool AssembleWebP(const std::vector<std::uint8_t>& bitstream, const std::string& icc,
                  const CreditChunks& credit, const std::string& stamp,
                  std::vector<std::uint8_t>& out) {
  // With nothing to add, the encoder's bitstream is used exactly as written.
  if (icc.empty() && credit.empty() && stamp.empty()) {
    out = bitstream;
    return true;
  }
  std::unique_ptr<WebPMux, void (*)(WebPMux*)> mux(WebPMuxNew(), WebPMuxDelete);
  const WebPData image{bitstream.data(), bitstream.size()};
  bool ok = mux && WebPMuxSetImage(mux.get(), &image, 0) == WEBP_MUX_OK;
  if (ok && !icc.empty()) {
    const WebPData data{reinterpret_cast<const std::uint8_t*>(icc.data()), icc.size()};
    ok = WebPMuxSetChunk(mux.get(), "ICCP", &data, 1) == WEBP_MUX_OK;
  }
  ok = ok && SetCreditChunks(mux.get(), credit);
  if (ok && !stamp.empty()) {
    const std::string fourcc = stamp.substr(0, 4);
    // A stamp is its 4-byte fourcc, a 4-byte length, then the payload; the mux is given only the
    // payload and writes the header itself.
    const WebPData data{reinterpret_cast<const std::uint8_t*>(stamp.data()) + 8, stamp.size() - 8};
    ok = WebPMuxSetChunk(mux.get(), fourcc.c_str(), &data, 1) == WEBP_MUX_OK;
  }
  WebPData assembled;
  WebPDataInit(&assembled);
  ok = ok && WebPMuxAssemble(mux.get(), &assembled) == WEBP_MUX_OK;
  if (ok) out.assign(assembled.bytes, assembled.bytes + assembled.size);
  WebPDataClear(&assembled);
  // This confirms the mux wrote the stamp byte for byte as the file's last bytes; a chunk placed
  // or padded differently fails the assembly.
  return ok && (stamp.empty() ||
                (out.size() >= stamp.size() && std::memcmp(out.data() + out.size() - stamp.size(),
                                                           stamp.data(), stamp.size()) == 0));
}

void PutLe32(std::uint8_t* p, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}
void PutLe64(std::uint8_t* p, std::uint64_t v) {
  for (int i = 0; i < 8; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}
std::uint32_t GetLe32(const std::uint8_t* p) {
  // The top byte is widened to 32 bits before its shift; the three lower bytes fit in a promoted
  // int.
  return p[0] | (p[1] << 8) | (p[2] << 16) | (std::uint32_t{p[3]} << 24);
}

bool DigestFile(const std::filesystem::path& path, SourceDigest& digest) {
  FilePtr file(OpenFileForReading(path));
  if (!file) return false;
  // Whole 8-byte words, read in the machine's byte order, go through both lanes; leftover bytes of
  // a read go through one at a time.
  std::uint64_t a = 0x9E3779B97F4A7C15ULL, b = 0xC2B2AE3D27D4EB4FULL, length = 0;
  std::vector<std::uint8_t> buffer(1 << 18);
  for (;;) {
    std::size_t n = std::fread(buffer.data(), 1, buffer.size(), file.get());
    if (n == 0) break;
    length += n;
    const std::size_t words = n / 8;
    for (std::size_t i = 0; i < words; ++i) {
      std::uint64_t w;
      std::memcpy(&w, &buffer[i * 8], 8);
      a = (a ^ w) * 0x100000001B3ULL;
      b = (b + w) * 0x9FB21C651E98DF25ULL;
      b ^= b >> 29;
    }
    for (std::size_t i = words * 8; i < n; ++i) {
      a = (a ^ buffer[i]) * 0x100000001B3ULL;
      b = (b + buffer[i]) * 0x9FB21C651E98DF25ULL;
    }
  }
  // A read error returns false and leaves `digest` untouched.
  if (std::ferror(file.get())) return false;
  digest.a = Mix(a ^ length);
  digest.b = Mix(b + length * 0x9E3779B97F4A7C15ULL);
  return true;
}

EImageFormat FormatOfFile(const std::filesystem::path& path) {
  FilePtr file(OpenFileForReading(path));
  if (!file) return EImageFormat::kUnknown;
  return ProbeOpenFile(file.get(), GetOpenFileLength(file.get())).format;
}

bool ReadWebPTail(const std::filesystem::path& target, std::string_view key, std::size_t size,
                  std::string& tail) {
  ProtectedEnds ends;
  if (!ReadProtectedImageEnds(target, key, 12, size, ends)) return false;
  const auto* h = reinterpret_cast<const std::uint8_t*>(ends.head.data());
  if (ends.head.size() < 12 || ends.tail.size() != size) return false;
  // The RIFF size counts the bytes after the first 8: a 1000-byte body must carry 992.
  if (std::memcmp(h, "RIFF", 4) != 0 || std::memcmp(h + 8, "WEBP", 4) != 0 ||
      static_cast<std::int64_t>(GetLe32(h + 4)) + 8 != ends.bodyLength) {
    return false;
  }
  tail = std::move(ends.tail);
  return true;
}

bool ReadProtectedWebP(const std::filesystem::path& target, std::string_view key,
                       std::size_t maxSize, std::string& webp) {
  // The first read tells the length and shows the RIFF header; the second takes it all.
  ProtectedEnds ends;
  // This first read takes only the 12-byte header and no tail, to learn the length.
  if (!ReadProtectedImageEnds(target, key, 12, 0, ends)) return false;
  const auto* h = reinterpret_cast<const std::uint8_t*>(ends.head.data());
  if (std::memcmp(h, "RIFF", 4) != 0 || std::memcmp(h + 8, "WEBP", 4) != 0 ||
      static_cast<std::int64_t>(GetLe32(h + 4)) + 8 != ends.bodyLength ||
      static_cast<std::uint64_t>(ends.bodyLength) > maxSize) {
    return false;
  }
  const auto length = static_cast<std::size_t>(ends.bodyLength);
  if (!ReadProtectedImageEnds(target, key, length, 0, ends) || ends.head.size() != length) {
    return false;
  }
  webp = std::move(ends.head);
  return true;
}

}  // namespace vg
