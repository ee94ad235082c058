// Random access to untrusted bytes, as the image probe and the metadata reader read
// them: the source interface, its forms over bytes in memory and over an open file, and
// the readers of big- and little-endian fields.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

namespace vg {

// Random access to the bytes being read.
class IByteSource {
 public:
  virtual ~IByteSource() = default;
  // Copies up to `size` bytes starting at `offset` into `buffer`; returns how many were
  // copied (fewer at the end of the data, 0 past it or on a read error).
  virtual std::size_t ReadAt(std::uint64_t offset, unsigned char* buffer, std::size_t size) = 0;
};

// `size` bytes at `data`, which stay the caller's.
class CMemorySource final : public IByteSource {
 public:
  CMemorySource(const unsigned char* data, std::size_t size) : m_data(data), m_size(size) {}
  std::size_t ReadAt(std::uint64_t offset, unsigned char* buffer, std::size_t size) override;

 private:
  const unsigned char* m_data;
  std::size_t m_size;
};

// An open file of `length` bytes, which stays the caller's: seeks only when a read does
// not continue the last one (a file just opened stands at its start) and never asks past
// the end (which would cost a read that returns 0).
class CFileSource final : public IByteSource {
 public:
  CFileSource(std::FILE* file, std::uint64_t length) : m_file(file), m_length(length) {}
  std::size_t ReadAt(std::uint64_t offset, unsigned char* buffer, std::size_t size) override;

 private:
  std::FILE* m_file;
  std::uint64_t m_length;
  std::uint64_t m_position = 0;
  bool m_positionKnown = true;
};

// The unsigned field at `p`, big-endian (Be) or little-endian (Le).
inline std::uint32_t Be16(const unsigned char* p) { return (p[0] << 8) | p[1]; }
inline std::uint32_t Le16(const unsigned char* p) { return p[0] | (p[1] << 8); }
inline std::uint32_t Be32(const unsigned char* p) {
  return (static_cast<std::uint32_t>(p[0]) << 24) | (static_cast<std::uint32_t>(p[1]) << 16) |
         (static_cast<std::uint32_t>(p[2]) << 8) | static_cast<std::uint32_t>(p[3]);
}
inline std::uint32_t Le32(const unsigned char* p) {
  return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
         (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}
inline std::uint64_t Be64(const unsigned char* p) {
  return (static_cast<std::uint64_t>(Be32(p)) << 32) | Be32(p + 4);
}
inline std::uint64_t Le64(const unsigned char* p) {
  return static_cast<std::uint64_t>(Le32(p)) | (static_cast<std::uint64_t>(Le32(p + 4)) << 32);
}

// The fields of a structure whose byte order is told by the data (a TIFF's "II" or "MM").
class CByteOrder {
 public:
  explicit CByteOrder(bool little) : m_little(little) {}
  std::uint32_t U16(const unsigned char* p) const { return m_little ? Le16(p) : Be16(p); }
  std::uint32_t U32(const unsigned char* p) const { return m_little ? Le32(p) : Be32(p); }
  std::uint64_t U64(const unsigned char* p) const { return m_little ? Le64(p) : Be64(p); }

 private:
  bool m_little;
};

}  // namespace vg
