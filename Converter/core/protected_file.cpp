#include "core/protected_file.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "core/atomic_file.h"
#include "core/platform.h"

namespace vg {
namespace {

// 256 KiB per read and write, which stays in the processor's second-level cache while it
// is scrambled (measured faster than 1 MiB and 4 MiB), and a mask of at least 4 KiB.
constexpr std::size_t kTargetBlockSize = std::size_t{1} << 18;
constexpr std::size_t kTargetMaskSize = std::size_t{1} << 12;

// The largest whole number of `unit`s in `target` bytes, at least one unit.
std::size_t RoundDownTo(std::size_t target, std::size_t unit) {
  return target <= unit ? unit : target - target % unit;
}

// XORs `size` bytes of `data` with `mask`, 32 bytes at a time. With GCC and Clang the
// vector type becomes SIMD instructions (or plain words on targets without them); on
// x86-64 Linux an AVX2 copy is chosen at load time where the processor has it.
#if defined(__GNUC__) && defined(__x86_64__) && defined(__linux__) && !defined(__clang__)
__attribute__((target_clones("avx2", "default")))
#endif
void XorBytes(unsigned char* data, const unsigned char* mask, std::size_t size) {
  std::size_t i = 0;
#if defined(__GNUC__)
  typedef unsigned char Chunk __attribute__((vector_size(32)));
  for (; i + sizeof(Chunk) <= size; i += sizeof(Chunk)) {
    Chunk a, b;
    std::memcpy(&a, data + i, sizeof a);
    std::memcpy(&b, mask + i, sizeof b);
    a ^= b;
    std::memcpy(data + i, &a, sizeof a);
  }
#endif
  for (; i + 8 <= size; i += 8) {
    std::uint64_t a, b;
    std::memcpy(&a, data + i, 8);
    std::memcpy(&b, mask + i, 8);
    a ^= b;
    std::memcpy(data + i, &a, 8);
  }
  for (; i < size; ++i) data[i] ^= mask[i];
}

std::string KeylessPatternText(std::int32_t length) {
  const auto table = MakeKeylessTable(length);
  std::string pattern(table.size(), '\0');
  for (std::size_t i = 0; i < table.size(); ++i) pattern[i] = static_cast<char>(table[i] & 0xFF);
  return pattern;
}

// The block buffer, kept for the thread's life: a run writes thousands of files, and a
// fresh megabyte for each costs page faults that show in the run's time.
unsigned char* BlockBuffer(std::size_t size) {
  thread_local std::unique_ptr<unsigned char[]> buffer;
  thread_local std::size_t capacity = 0;
  if (capacity < size) {
    buffer.reset(new unsigned char[size]);
    capacity = size;
  }
  return buffer.get();
}

bool ReadExactly(std::FILE* file, unsigned char* data, std::size_t size) {
  return std::fread(data, 1, size, file) == size;
}

}  // namespace

std::string NormalizeKey(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char ch : text) {
    unsigned char c = static_cast<unsigned char>(ch);
    if (c >= 'a' && c <= 'z') c = static_cast<unsigned char>(c - 'a' + 'A');
    if (c >= 48 && c <= 90) out.push_back(static_cast<char>(c));
  }
  return out;
}

std::string MakeHeaderKeyText(std::string_view key) {
  const std::string k = NormalizeKey(key);
  const auto n = static_cast<std::uint32_t>(k.size());
  std::string out;
  out.reserve(k.size());
  // The sum is a signed 32-bit value that wraps; unsigned arithmetic gives the same
  // bits without undefined behaviour. Only keys of thousands of characters wrap, and
  // then the remainder is still taken in 0..42 so the text stays in range.
  std::uint32_t s = n;
  for (std::uint32_t i = 0; i < n; ++i) {
    const std::uint32_t v = static_cast<unsigned char>(k[i]) - 48u;
    s = s + v + 127u * i;
    const auto sum = static_cast<std::int32_t>(s + v);
    int r = sum % 43;
    if (r < 0) r += 43;
    char c = static_cast<char>(48 + r);
    if (c >= ':' && c <= '@') c = static_cast<char>(c - ':' + 'a');
    out.push_back(c);
  }
  return out;
}

std::array<std::uint32_t, 256> MakeKeylessTable(std::int32_t length) {
  std::array<std::uint32_t, 256> table{};
  std::uint32_t f = static_cast<std::uint32_t>(length);
  for (std::uint32_t i = 0; i < 256; ++i) {
    // Low 32 bits of the product, then an arithmetic (sign-keeping) shift.
    const auto product = static_cast<std::int32_t>(f * (f - 7u));
    const std::uint32_t g = f ^ static_cast<std::uint32_t>(product >> 1);
    table[i] = g;
    f = f + g + i;
  }
  return table;
}

CBlockScrambler::CBlockScrambler(std::string_view pattern) {
  if (pattern.empty()) return;
  const std::size_t periods = (kTargetMaskSize + pattern.size() - 1) / pattern.size();
  m_mask.reserve(periods * pattern.size());
  for (std::size_t i = 0; i < periods; ++i)
    m_mask.insert(m_mask.end(), pattern.begin(), pattern.end());
  m_blockSize = RoundDownTo(kTargetBlockSize, m_mask.size());
}

void CBlockScrambler::Apply(unsigned char* data, std::size_t size) const {
  if (m_mask.empty()) return;
  const std::size_t step = m_mask.size();
  for (std::size_t offset = 0; offset < size; offset += step) {
    XorBytes(data + offset, m_mask.data(), size - offset < step ? size - offset : step);
  }
}

void ScrambleBlock(unsigned char* data, std::size_t size, std::uint64_t offset,
                   std::string_view pattern) {
  if (pattern.empty()) return;
  std::size_t p = static_cast<std::size_t>(offset % pattern.size());
  for (std::size_t i = 0; i < size; ++i) {
    data[i] ^= static_cast<unsigned char>(pattern[p]);
    if (++p == pattern.size()) p = 0;
  }
}

bool WriteProtectedImageFile(const std::filesystem::path& source,
                             const std::filesystem::path& target, std::string_view key) {
  return UpdateProtectedImageFile(source, target, key, EExistingFile::kKeepIfSame) !=
         EFileUpdate::kFailed;
}

namespace {

// The header of a file keyed with `key` (empty: keyless) and the key stream's pattern
// for a body of `length` bytes. False for a non-empty key that normalises to nothing.
bool MakeProtectedHeader(std::string_view key, std::int64_t length, std::string& header,
                         std::string& pattern) {
  header.assign(reinterpret_cast<const char*>(kProtectedMagic), 3);
  std::string keyText;
  if (!key.empty()) {
    keyText = MakeHeaderKeyText(key);
    if (keyText.empty()) return false;  // nothing of the key survives normalisation
    header.push_back(static_cast<char>(kModeKeyed));
  } else {
    header.push_back(static_cast<char>(kModeKeyless));
  }
  header.append(reinterpret_cast<const char*>(kProtectedMarker), 4);
  if (!key.empty()) {
    header += keyText;
    header.push_back(static_cast<char>(kKeyTerminator));
  }
  pattern =
      key.empty() ? KeylessPatternText(static_cast<std::int32_t>(length)) : NormalizeKey(keyText);
  return true;
}

// Writes `target` as a protected file: `header`, then the `length` bytes of the source
// scrambled with the key stream `pattern`, block by block; `next(buffer, size)` puts the
// source's next `size` bytes into `buffer`, or returns false when it cannot. With
// EExistingFile::kKeepIfSame a target that already holds these bytes is left untouched.
template <typename NextBytes>
EFileUpdate WriteProtected(const std::filesystem::path& target, const std::string& header,
                           const std::string& pattern, std::int64_t length, EExistingFile existing,
                           NextBytes&& next) {
  constexpr EFileUpdate kFailed = EFileUpdate::kFailed;
  const CBlockScrambler scrambler(pattern);
  const std::size_t block = scrambler.BlockSize();
  unsigned char* const buffer = BlockBuffer(block);
  CAtomicFile out(target);
  const std::int64_t fileSize = static_cast<std::int64_t>(header.size()) + length;
  const bool opened =
      existing == EExistingFile::kKeepIfSame ? out.OpenKeepingSame(fileSize) : out.Open();
  if (!opened || !out.Write(header)) return kFailed;
  for (std::int64_t remaining = length; remaining > 0;) {
    const std::size_t want =
        remaining < static_cast<std::int64_t>(block) ? static_cast<std::size_t>(remaining) : block;
    if (!next(buffer, want)) return kFailed;
    scrambler.Apply(buffer, want);
    if (!out.Write(buffer, want)) return kFailed;
    remaining -= static_cast<std::int64_t>(want);
  }
  if (!out.Commit()) return kFailed;
  return out.Unchanged() ? EFileUpdate::kUnchanged : EFileUpdate::kWritten;
}

}  // namespace

namespace {

// The note a protected file carries of the source it was made from (its stamp when read)
// and of itself when complete (its modification time and size).
constexpr const char* kSourceNote = "vellagard.source";

std::string SourceNote(const FileStamp& source, const FileStamp& target) {
  return "1 " + std::to_string(source.device) + " " + std::to_string(source.inode) + " " +
         std::to_string(source.size) + " " + std::to_string(source.modifiedNs) + " " +
         std::to_string(source.changedNs) + " " + std::to_string(target.modifiedNs) + " " +
         std::to_string(target.size);
}

// True when `target` carries the note of `source` as it is now and has not been written
// since (its modification time and size as noted), and starts with `header` (so it is
// keyed as asked): then it holds what it held when it was checked or written, without a
// read of either file. A source changed in any way changes its change time, which no
// tool sets back; a target rewritten changes its modification time.
bool TargetNotedCurrent(const std::filesystem::path& target, const FileStamp& source,
                        std::int64_t length, const std::string& header) {
  std::string note;
  FileStamp stamp;
  if (!ReadFileNote(target, kSourceNote, note) || !ReadFileStamp(target, stamp) ||
      stamp.size != header.size() + static_cast<std::uint64_t>(length) ||
      note != SourceNote(source, stamp)) {
    return false;
  }
  FilePtr in(OpenRegularFileForReading(target));
  std::string found(header.size(), '\0');
  return in && ReadExactly(in.get(), reinterpret_cast<unsigned char*>(&found[0]), found.size()) &&
         found == header;
}

}  // namespace

EFileUpdate UpdateProtectedImageFile(const std::filesystem::path& source,
                                     const std::filesystem::path& target, std::string_view key,
                                     EExistingFile existing) {
  constexpr EFileUpdate kFailed = EFileUpdate::kFailed;
  try {
    // Taken before the source is read: a change while it is read shows at the next run.
    FileStamp sourceStamp;
    const bool stamped = ReadFileStamp(source, sourceStamp);
    FilePtr in(OpenFileForReading(source));
    if (!in) return kFailed;
    const std::int64_t length = GetOpenFileLength(in.get());
    if (length < 1 || length > kMaxProtectedSourceLength) return kFailed;
    std::string header, pattern;
    if (!MakeProtectedHeader(key, length, header, pattern)) return kFailed;
    if (existing == EExistingFile::kKeepIfSame && stamped &&
        TargetNotedCurrent(target, sourceStamp, length, header)) {
      return EFileUpdate::kUnchanged;
    }

    const EFileUpdate written = WriteProtected(target, header, pattern, length, existing,
                                               [&in](unsigned char* buffer, std::size_t size) {
                                                 return ReadExactly(in.get(), buffer, size);
                                               });
    if (written == kFailed) return kFailed;
    in.reset();
    // Where the file system keeps notes, the next run over an unchanged source reads
    // neither file. A note that cannot be kept only costs that run a full comparison.
    FileStamp targetStamp;
    if (stamped && ReadFileStamp(target, targetStamp)) {
      WriteFileNote(target, kSourceNote, SourceNote(sourceStamp, targetStamp));
    }
    return written;
  } catch (const std::exception&) {
    return kFailed;
  }
}

EFileUpdate UpdateProtectedImageBytes(const unsigned char* data, std::size_t size,
                                      const std::filesystem::path& target, std::string_view key,
                                      EExistingFile existing) {
  constexpr EFileUpdate kFailed = EFileUpdate::kFailed;
  try {
    const auto length = static_cast<std::int64_t>(size);
    if (length < 1 || length > kMaxProtectedSourceLength) return kFailed;
    std::string header, pattern;
    if (!MakeProtectedHeader(key, length, header, pattern)) return kFailed;
    std::size_t done = 0;
    return WriteProtected(target, header, pattern, length, existing,
                          [data, &done](unsigned char* buffer, std::size_t want) {
                            std::memcpy(buffer, data + done, want);
                            done += want;
                            return true;
                          });
  } catch (const std::exception&) {
    return kFailed;
  }
}

bool ReadProtectedImageEnds(const std::filesystem::path& file, std::string_view key,
                            std::size_t headSize, std::size_t tailSize, ProtectedEnds& ends) {
  try {
    FilePtr in(OpenRegularFileForReading(file));
    if (!in) return false;
    const std::int64_t fileLength = GetOpenFileLength(in.get());
    std::string header, pattern;
    if (!MakeProtectedHeader(key, 1, header, pattern)) return false;
    const auto headerLength = static_cast<std::int64_t>(header.size());
    const std::int64_t bodyLength = fileLength - headerLength;
    if (bodyLength < static_cast<std::int64_t>(std::max(headSize, tailSize)) ||
        bodyLength > kMaxProtectedSourceLength) {
      return false;
    }
    std::string found(header.size(), '\0');
    if (!ReadExactly(in.get(), reinterpret_cast<unsigned char*>(&found[0]), found.size()) ||
        found != header) {
      return false;
    }
    if (key.empty()) pattern = KeylessPatternText(static_cast<std::int32_t>(bodyLength));
    ends.bodyLength = bodyLength;
    ends.head.assign(headSize, '\0');
    if (headSize > 0) {
      auto* head = reinterpret_cast<unsigned char*>(&ends.head[0]);
      if (!ReadExactly(in.get(), head, headSize)) return false;
      ScrambleBlock(head, headSize, 0, pattern);
    }
    ends.tail.assign(tailSize, '\0');
    if (tailSize > 0) {
      const std::int64_t offset = bodyLength - static_cast<std::int64_t>(tailSize);
      if (offset + headerLength > static_cast<std::int64_t>(LONG_MAX) ||
          std::fseek(in.get(), static_cast<long>(offset + headerLength), SEEK_SET) != 0) {
        return false;
      }
      auto* tail = reinterpret_cast<unsigned char*>(&ends.tail[0]);
      if (!ReadExactly(in.get(), tail, tailSize)) return false;
      ScrambleBlock(tail, tailSize, static_cast<std::uint64_t>(offset), pattern);
    }
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

UnprotectResult ReadProtectedImageFile(const std::filesystem::path& source,
                                       const std::filesystem::path& target,
                                       std::string_view domain) {
  UnprotectResult result;
  try {
    FilePtr in(OpenFileForReading(source));
    if (!in) {
      result.error = EUnprotectError::kCannotOpenSource;
      return result;
    }
    const std::int64_t fileLength = GetOpenFileLength(in.get());
    unsigned char fixed[8];
    if (fileLength < 8 || !ReadExactly(in.get(), fixed, 8) ||
        std::memcmp(fixed, kProtectedMagic, 3) != 0 ||
        std::memcmp(fixed + 4, kProtectedMarker, 4) != 0 ||
        (fixed[3] != kModeKeyed && fixed[3] != kModeKeyless)) {
      result.error = EUnprotectError::kNotProtected;
      return result;
    }
    std::int64_t headerLength = 8;
    std::string pattern;
    if (fixed[3] == kModeKeyed) {
      result.keyed = true;
      // The key text runs to the terminator; a text longer than the file or with a
      // character outside the key alphabet is not a header we wrote.
      for (;;) {
        const int c = std::fgetc(in.get());
        if (c == EOF) {
          result.error = EUnprotectError::kBadHeader;
          return result;
        }
        if (c == kKeyTerminator) break;
        const bool valid =
            (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'g');
        if (!valid) {
          result.error = EUnprotectError::kBadHeader;
          return result;
        }
        result.headerKeyText.push_back(static_cast<char>(c));
      }
      if (result.headerKeyText.empty()) {
        result.error = EUnprotectError::kBadHeader;
        return result;
      }
      headerLength = 9 + static_cast<std::int64_t>(result.headerKeyText.size());
      if (!domain.empty() && MakeHeaderKeyText(domain) != result.headerKeyText) {
        result.error = EUnprotectError::kDomainMismatch;
        return result;
      }
      pattern = NormalizeKey(result.headerKeyText);
    }
    const std::int64_t bodyLength = fileLength - headerLength;
    if (bodyLength < 1 || bodyLength > kMaxProtectedSourceLength) {
      result.error = EUnprotectError::kNotProtected;
      return result;
    }
    if (!result.keyed) pattern = KeylessPatternText(static_cast<std::int32_t>(bodyLength));

    const CBlockScrambler scrambler(pattern);
    const std::size_t block = scrambler.BlockSize();
    unsigned char* const buffer = BlockBuffer(block);
    CAtomicFile out(target);
    if (!out.Open()) {
      result.error = EUnprotectError::kCannotWriteTarget;
      return result;
    }
    std::int64_t remaining = bodyLength;
    while (remaining > 0) {
      const std::size_t want = remaining < static_cast<std::int64_t>(block)
                                   ? static_cast<std::size_t>(remaining)
                                   : block;
      if (!ReadExactly(in.get(), buffer, want)) {
        result.error = EUnprotectError::kCannotReadSource;
        return result;
      }
      scrambler.Apply(buffer, want);
      if (!out.Write(buffer, want)) {
        result.error = EUnprotectError::kCannotWriteTarget;
        return result;
      }
      remaining -= static_cast<std::int64_t>(want);
    }
    if (!out.Commit()) result.error = EUnprotectError::kCannotWriteTarget;
  } catch (const std::exception&) {
    result.error = EUnprotectError::kCannotWriteTarget;
  }
  return result;
}

const char* DescribeUnprotectError(EUnprotectError error) {
  switch (error) {
    case EUnprotectError::kNone: return "no error";
    case EUnprotectError::kCannotOpenSource: return "cannot open the file";
    case EUnprotectError::kNotProtected: return "not a protected image file";
    case EUnprotectError::kBadHeader: return "damaged protected image header";
    case EUnprotectError::kDomainMismatch: return "the file is locked to another domain";
    case EUnprotectError::kCannotReadSource: return "cannot read the file to its end";
    case EUnprotectError::kCannotWriteTarget: return "cannot write the output file";
  }
  return "unknown error";
}

}  // namespace vg
