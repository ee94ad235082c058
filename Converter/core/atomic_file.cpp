/*
 * Writes a file all at once or not at all. CAtomicFile either compares incoming bytes with the
 * existing target, or writes them to a temporary file in the target's folder that Commit links or
 * renames over the target. CreateTemporary tries an unnamed file first and falls back to a named
 * one with a short random name. Two process-wide atomics let tests force named files and install a
 * hook that runs at each writer step. RemoveStaleTemporaryFiles scans one folder for those names
 * and deletes the ones no writer holds. Calls go Open or OpenKeepingSame, then any number of Write
 * calls, then Commit; the destructor discards whatever is left.
 */
#include "core/atomic_file.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <random>
#include <string>

#include "core/platform.h"

namespace vg {
namespace {

constexpr std::string_view kTempPrefix = ".vgtmp-";
// Each digit carries four bits of the mixed 64-bit value, so 16 digits use all of it.
constexpr std::size_t kTempDigits = 16;
#ifndef _WIN32
// A named temporary file between its creation and its lock: never a temporary file name.
constexpr std::string_view kNewPrefix = ".vgnew-";
#else
// On Windows a writer closes its file before renaming it over the target: an unlocked
// temporary file that new is taken to be a live writer's in that moment.
constexpr auto kLiveWriterAge = std::chrono::minutes(10);
#endif

// Read by CreateTemporary on every call; it is atomic so it can be set while writers run on other
// threads.
std::atomic<bool> g_named_only{false};
std::atomic<WriterStepHook> g_writerStepHook{nullptr};

void WriterStep(const std::filesystem::path& folder) {
  // The hook is loaded once into a local, so a concurrent reset cannot leave a null pointer
  // between the test and the call.
  if (const WriterStepHook hook = g_writerStepHook) hook(folder);
}

// This is only meaningful right after a call that set errno, which is why callers zero errno
// before the calls they check.
std::error_code LastError() { return std::error_code(errno, std::generic_category()); }

// ".vgtmp-" and 16 lower-case hexadecimal digits: 23 characters whatever the target.
std::string TemporaryName() {
  // The counter makes two names differ within one process even when the clock reads the same; the
  // seed makes two processes that start on the same tick differ.
  static std::atomic<unsigned long long> counter{0};
  static const unsigned long long kSeed = [] {
    std::random_device rd;
    return (static_cast<unsigned long long>(rd()) << 32) ^ rd();
  }();
  // The seed, the clock and the counter step are mixed, then the shifts and multiplications spread
  // every input bit over all 64 bits.
  unsigned long long v = kSeed ^ static_cast<unsigned long long>(
                                     std::chrono::steady_clock::now().time_since_epoch().count());
  v ^= (counter++ + 1) * 0x9E3779B97F4A7C15ULL;
  v ^= v >> 29;
  v *= 0xBF58476D1CE4E5B9ULL;
  v ^= v >> 32;
  static const char kHex[] = "0123456789abcdef";
  std::string name(kTempPrefix);
  // The digits are taken lowest nibble first: digit i is bits 4i to 4i+3 of v.
  for (std::size_t i = 0; i < kTempDigits; ++i) name.push_back(kHex[(v >> (4 * i)) & 0xF]);
  return name;
}

bool AllOf(std::string_view text, bool (*pred)(char)) {
  // Empty text is false, so a name with a missing number, such as ".a.vgtmp-1--3", fails
  // IsTemporaryFileName.
  if (text.empty()) return false;
  for (char c : text) {
    if (!pred(c)) return false;
  }
  return true;
}

}  // namespace

void UseNamedTemporaryFilesOnly(bool namedOnly) { g_named_only = namedOnly; }

void SetWriterStepHookForTests(WriterStepHook hook) { g_writerStepHook = hook; }

bool IsTemporaryFileName(std::string_view name) {
  auto hex = [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); };
  auto digit = [](char c) { return c >= '0' && c <= '9'; };
  // The current form is matched by exact length 23 and prefix: ".vgtmp-0123456789abcdef" passes,
  // and the same name with upper-case digits fails.
  if (name.size() == kTempPrefix.size() + kTempDigits &&
      name.substr(0, kTempPrefix.size()) == kTempPrefix) {
    return AllOf(name.substr(kTempPrefix.size()), hex);
  }
  // Earlier versions: "." + the target's name + ".vgtmp-" + three numbers joined by '-'.
  const std::size_t at = name.rfind(".vgtmp-");
  // The condition at >= 2 needs at least one character of the target's name between the leading
  // dot and the marker. For ".a.vgtmp-1-2-3", at is 2 and rest is "1-2-3", which splits into "1",
  // "2" and "3". A fourth part, as in "1-2-3-4", leaves "3-4" as the last number, so the name is
  // rejected.
  if (name.size() < 2 || name[0] != '.' || at == std::string_view::npos || at < 2) return false;
  std::string_view rest = name.substr(at + 7);
  for (int part = 0; part < 3; ++part) {
    const std::size_t dash = rest.find('-');
    const std::string_view number = part < 2 ? rest.substr(0, dash) : rest;
    if ((part < 2 && dash == std::string_view::npos) || !AllOf(number, digit)) return false;
    if (part < 2) rest = rest.substr(dash + 1);
  }
  return true;
}

std::size_t RemoveStaleTemporaryFiles(const std::filesystem::path& folder) {
  std::size_t removed = 0;
  std::error_code ec;
  // The scan ends at the first error from the iterator, and any files not reached stay in place.
  for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end;
       it.increment(ec)) {
    const std::string name = it->path().filename().u8string();
    if (!IsTemporaryFileName(name)) continue;
#ifdef _WIN32
    const auto written = std::filesystem::last_write_time(it->path(), ec);
    // A file whose time cannot be read is skipped like a young one. ec is cleared because the loop
    // condition shares it and would otherwise end the scan.
    if (ec || std::filesystem::file_time_type::clock::now() - written < kLiveWriterAge) {
      ec.clear();
      continue;
    }
#endif
    // A file is counted only when RemoveFileUnlessLocked reports that it was removed.
    if (RemoveFileUnlessLocked(it->path())) ++removed;
  }
  return removed;
}

bool IsSpecialFile(const std::filesystem::path& path) {
  std::error_code ec;
  // symlink_status does not follow a link, so a link counts as not special whatever it points to.
  // A status error returns false, and Open then goes on.
  const auto status = std::filesystem::symlink_status(path, ec);
  if (ec) return false;
  const auto type = status.type();
  return type != std::filesystem::file_type::not_found &&
         type != std::filesystem::file_type::regular && type != std::filesystem::file_type::symlink;
}

CAtomicFile::CAtomicFile(std::filesystem::path target) : m_target(std::move(target)) {}

CAtomicFile::~CAtomicFile() { Discard(); }

bool CAtomicFile::CreateTemporary() {
  // A bare file name has an empty parent, so its temporary file goes into the current folder.
  const auto folder =
      m_target.parent_path().empty() ? std::filesystem::path(".") : m_target.parent_path();
  if (!g_named_only) {
    errno = 0;
    m_file = CreateUnnamedFile(folder);
    if (m_file) {
      m_unnamed = true;
      return true;
    }
    // Only a file system without unnamed files moves on to a named one.
    if (errno != EOPNOTSUPP && errno != ENOTSUP && errno != EISDIR && errno != EINVAL) {
      m_error = LastError();
      m_failed = true;
      return false;
    }
  }
  // The loop allows up to 16 names: a name collision tries a fresh one, and any other error stops
  // at once.
  for (int attempt = 0; attempt < 16; ++attempt) {
    const auto candidate = folder / std::filesystem::u8path(TemporaryName());
#ifdef _WIN32
    // Open for writing from the first moment, the file cannot be deleted by another
    // process until it is closed.
    errno = 0;
    m_file = CreateNewFile(candidate);
    if (m_file) {
      WriterStep(folder);
      m_temp = candidate;
      return true;
    }
    m_error = LastError();
    if (errno != EEXIST) break;
#else
    // The file is created under a name that clean-up never matches and locked there;
    // only then does it take the temporary name. So no moment exists in which another
    // run's clean-up sees it named and unlocked.
    const auto unlocked =
        folder / std::filesystem::u8path(std::string(kNewPrefix) +
                                         TemporaryName().substr(kTempPrefix.size()));
    errno = 0;
    m_file = CreateNewFile(unlocked);
    if (!m_file) {
      m_error = LastError();
      if (errno != EEXIST) break;
      continue;
    }
    WriterStep(folder);
    LockForWriter(m_file);
    std::error_code ec;
    // When the candidate name already exists, the rename fails with file_exists. The .vgnew file
    // is then closed and removed, and the loop tries another pair of names.
    if (RenameNotReplacing(unlocked, candidate, ec)) {
      m_temp = candidate;
      return true;
    }
    std::fclose(m_file);
    m_file = nullptr;
    std::error_code ignored;
    std::filesystem::remove(unlocked, ignored);
    m_error = ec;
    if (ec != std::errc::file_exists) break;
#endif
  }
  m_failed = true;
  return false;
}

bool CAtomicFile::Open() {
  // All state from an earlier use is cleared, so one object can be opened again after a Commit or
  // a failure.
  Discard();
  m_failed = false;
  m_unchanged = false;
  m_error.clear();
  if (IsSpecialFile(m_target)) {
    m_failed = true;
    return false;
  }
  return CreateTemporary();
}

bool CAtomicFile::OpenKeepingSame(std::int64_t finalSize) {
  Discard();
  m_failed = false;
  m_unchanged = false;
  m_error.clear();
  if (IsSpecialFile(m_target)) {
    m_failed = true;
    return false;
  }
  std::error_code ec;
  // A negative finalSize skips comparing and goes straight to a temporary file.
  if (finalSize >= 0 && std::filesystem::is_regular_file(m_target, ec)) {
    // Opened without waiting: what was a regular file a moment ago may not be one now.
    m_existing = OpenRegularFileForReading(m_target);
    if (m_existing) {
      m_existingSize = GetOpenFileLength(m_existing);
      // Only an equal size enters comparing mode, with no temporary file yet. Any other size, or a
      // target that cannot be opened, falls through to CreateTemporary.
      if (m_existingSize == finalSize) {
        m_compared = 0;
        return true;
      }
      std::fclose(m_existing);
      m_existing = nullptr;
    }
  }
  return CreateTemporary();
}

// The bytes so far agreed with the target: they are copied from it into a temporary
// file, after which writing goes on there.
bool CAtomicFile::SwitchToWriting() {
  // m_existing is cleared first, so that after the switch Write sends its bytes to m_file. The
  // target is closed on every path below.
  std::FILE* existing = m_existing;
  m_existing = nullptr;
  const std::int64_t agreed = m_compared;
  // The rewind is needed because the failed comparison already read past m_compared.
  bool ok = CreateTemporary() && std::fseek(existing, 0, SEEK_SET) == 0;
  std::int64_t remaining = agreed;
  if (m_compareBuffer.size() < (std::size_t{1} << 16)) m_compareBuffer.resize(std::size_t{1} << 16);
  while (ok && remaining > 0) {
    // The agreed prefix is copied in chunks of at most 64 KiB: 150000 bytes go as 65536, 65536 and
    // 18928.
    const std::size_t want = remaining < static_cast<std::int64_t>(m_compareBuffer.size())
                                 ? static_cast<std::size_t>(remaining)
                                 : m_compareBuffer.size();
    ok = std::fread(m_compareBuffer.data(), 1, want, existing) == want &&
         WriteOut(m_compareBuffer.data(), want);
    remaining -= static_cast<std::int64_t>(want);
  }
  std::fclose(existing);
  if (!ok) m_failed = true;
  return ok;
}

bool CAtomicFile::WriteOut(const void* data, std::size_t size) {
  if (std::fwrite(data, 1, size, m_file) != size) {
    m_error = LastError();
    m_failed = true;
    return false;
  }
  return true;
}

bool CAtomicFile::Write(const void* data, std::size_t size) {
  if (m_failed || (!m_file && !m_existing)) return false;
  if (size == 0) return true;
  if (m_existing) {
    if (m_compareBuffer.size() < size) m_compareBuffer.resize(size);
    // Bytes beyond the target's end mean the sizes differ. For a 10-byte target with 8 bytes
    // agreed, a 4-byte write does not fit, so the 8 bytes are copied and then the 4 are written.
    const bool fits = static_cast<std::int64_t>(size) <= m_existingSize - m_compared;
    if (fits && std::fread(m_compareBuffer.data(), 1, size, m_existing) == size &&
        std::memcmp(m_compareBuffer.data(), data, size) == 0) {
      m_compared += static_cast<std::int64_t>(size);
      return true;
    }
    if (!SwitchToWriting()) return false;
  }
  return WriteOut(data, size);
}

bool CAtomicFile::Commit() {
  if (m_failed || (!m_file && !m_existing)) {
    Discard();
    return false;
  }
  if (m_existing) {
    // Every byte agreed, so no temporary file exists and the target keeps its inode and
    // modification time.
    if (m_compared == m_existingSize) {
      std::fclose(m_existing);
      m_existing = nullptr;
      m_unchanged = true;
      return true;
    }
    // Fewer bytes came than the target holds.
    if (!SwitchToWriting()) {
      Discard();
      return false;
    }
  }
  // The file is flushed so that every buffered byte is in it before it is linked or renamed.
  bool ok = std::fflush(m_file) == 0;
  if (!ok) m_error = LastError();
  if (ok && m_unnamed) {
    // Linked straight in when the target is new; otherwise under a short name first,
    // then renamed over the target in one step.
    std::error_code ec;
    if (!LinkUnnamedFile(m_file, m_target, ec)) {
      ok = false;
      // Each retry links under a fresh short name, and only while the last error was file_exists.
      for (int attempt = 0; attempt < 16 && !ok && ec == std::errc::file_exists; ++attempt) {
        const auto candidate = m_target.parent_path() / std::filesystem::u8path(TemporaryName());
        if (LinkUnnamedFile(m_file, candidate, ec)) {
          m_temp = candidate;
          ok = true;
        }
      }
      if (!ok) m_error = ec;
      // When this rename fails, m_temp still names the linked file, so the Discard below removes
      // it.
      if (ok) ok = RenameReplacing(m_temp, m_target, m_error);
      if (ok) m_temp.clear();
    }
  } else if (ok) {
#ifdef _WIN32
    // Windows renames only a closed file.
    ok = std::fclose(m_file) == 0;
    m_file = nullptr;
    if (!ok) m_error = LastError();
#endif
    if (ok) WriterStep(m_temp.parent_path());
    if (ok) ok = RenameReplacing(m_temp, m_target, m_error);
    // Clearing m_temp keeps a later Discard from removing anything.
    if (ok) m_temp.clear();
  }
  // The writer's lock goes with the close, after the rename.
  if (m_file && std::fclose(m_file) != 0 && ok) {
    m_error = LastError();
    ok = false;
  }
  m_file = nullptr;
  if (!ok) {
    m_failed = true;
    Discard();
    return false;
  }
  return true;
}

void CAtomicFile::Discard() {
  // Discard is safe to call more than once. Open and the destructor both rely on this.
  if (m_existing) {
    std::fclose(m_existing);
    m_existing = nullptr;
  }
  if (m_file) {
    std::fclose(m_file);
    m_file = nullptr;
  }
  m_unnamed = false;
  if (!m_temp.empty()) {
    std::error_code ignored;
    std::filesystem::remove(m_temp, ignored);
    m_temp.clear();
  }
}

EFileUpdate UpdateFileBytes(const std::filesystem::path& target, std::string_view bytes,
                            EExistingFile existing) {
  CAtomicFile out(target);
  // The byte count becomes finalSize, so a target of equal size is compared before anything is
  // written.
  const bool opened = existing == EExistingFile::kKeepIfSame
                          ? out.OpenKeepingSame(static_cast<std::int64_t>(bytes.size()))
                          : out.Open();
  if (!opened || !out.Write(bytes) || !out.Commit()) return EFileUpdate::kFailed;
  return out.Unchanged() ? EFileUpdate::kUnchanged : EFileUpdate::kWritten;
}

EFileUpdate CopyFileAtomically(const std::filesystem::path& source,
                               const std::filesystem::path& target, EExistingFile existing) {
  std::FILE* in = OpenFileForReading(source);
  if (!in) return EFileUpdate::kFailed;
  CAtomicFile out(target);
  bool ok = existing == EExistingFile::kKeepIfSame ? out.OpenKeepingSame(GetOpenFileLength(in))
                                                   : out.Open();
  // The source is read in 256 KiB chunks. A short read ends the loop, and ferror tells a read
  // error from the end of the file.
  std::vector<char> buffer(1 << 18);
  while (ok) {
    std::size_t got = std::fread(buffer.data(), 1, buffer.size(), in);
    if (got > 0) ok = out.Write(buffer.data(), got);
    if (got < buffer.size()) {
      if (std::ferror(in)) ok = false;
      break;
    }
  }
  std::fclose(in);
  // When Open or a write failed, Commit is skipped and the destructor's Discard removes the
  // temporary file.
  if (!ok || !out.Commit()) return EFileUpdate::kFailed;
  return out.Unchanged() ? EFileUpdate::kUnchanged : EFileUpdate::kWritten;
}

}  // namespace vg
