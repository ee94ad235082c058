/*
 * Implements ReadAt for the memory and file sources; each clamps a request to the data's end and
 * returns 0 at or past it.
 */
#include "core/byte_source.h"

#include <algorithm>
#include <climits>
#include <cstring>

namespace vg {

std::size_t CMemorySource::ReadAt(std::uint64_t offset, unsigned char* buffer, std::size_t size) {
  if (offset >= m_size) return 0;
  const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(size, m_size - offset));
  if (n > 0) std::memcpy(buffer, m_data + offset, n);
  return n;
}

std::size_t CFileSource::ReadAt(std::uint64_t offset, unsigned char* buffer, std::size_t size) {
  // Offsets above LONG_MAX are refused because fseek takes a long. After a failed seek or a read
  // error the position becomes unknown, so the next read seeks again.
  if (offset >= m_length || offset > static_cast<std::uint64_t>(LONG_MAX)) return 0;
  size = static_cast<std::size_t>(std::min<std::uint64_t>(size, m_length - offset));
  if (!m_positionKnown || offset != m_position) {
    if (std::fseek(m_file, static_cast<long>(offset), SEEK_SET) != 0) {
      m_positionKnown = false;
      return 0;
    }
  }
  const std::size_t got = std::fread(buffer, 1, size, m_file);
  m_position = offset + got;
  m_positionKnown = !std::ferror(m_file);
  return got;
}

}  // namespace vg
