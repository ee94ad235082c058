// Writes a file so that readers only ever see the old file or the complete new one.
//
// The bytes go to a temporary file in the target's folder; Commit() links or renames it
// over the target. If anything fails, or the object is destroyed without a successful
// Commit(), the temporary file is removed and an existing target stays exactly as it was.
//
// The temporary file never has a name longer than a fixed short one, so a target of
// any length the file system takes can be written. On Linux it is an unnamed file
// (O_TMPFILE) that is given a name only when complete, so a killed process leaves
// nothing behind; elsewhere, and where the file system has no unnamed files, it is
// named ".vgtmp-" + 16 hexadecimal digits. RemoveStaleTemporaryFiles() removes such
// files that a killed process left.
//
// With EExistingFile::kKeepIfSame the bytes are first compared with the target as they
// arrive: while they agree nothing is created, and when the last byte agrees too the
// target is left as it was (same inode, same modification time). At the first
// difference the writer switches to a temporary file, copies the agreeing part from the
// target and goes on as usual. A target of another size is replaced at once.
//
// Only a regular file (or a symbolic link, which the new file replaces) is ever read or
// replaced: a folder, a FIFO, a socket or a device at the target's name makes Open()
// and OpenKeepingSame() fail, and it stays as it is.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string_view>
#include <system_error>
#include <vector>

namespace vg {

enum class EExistingFile {
  kReplace,     // always write the file anew
  kKeepIfSame,  // leave a target that already holds exactly these bytes untouched
};

// What happened to a target.
enum class EFileUpdate { kFailed, kWritten, kUnchanged };

class CAtomicFile {
 public:
  explicit CAtomicFile(std::filesystem::path target);
  ~CAtomicFile();
  CAtomicFile(const CAtomicFile&) = delete;
  CAtomicFile& operator=(const CAtomicFile&) = delete;

  // Creates the temporary file. False when the folder is missing or not writable, or
  // when the target is a special file (IsSpecialFile).
  bool Open();
  // Starts comparing with the target, which will get `finalSize` bytes in all. When
  // the target is not a regular file of that size this is Open().
  bool OpenKeepingSame(std::int64_t finalSize);
  bool Write(const void* data, std::size_t size);
  bool Write(std::string_view text) { return Write(text.data(), text.size()); }
  // Completes the file: the temporary file replaces the target, or, when every byte
  // agreed, the target is left as it is (then Unchanged() is true).
  bool Commit();
  // Drops everything written so far; the target is not touched.
  void Discard();

  bool Unchanged() const { return m_unchanged; }
  const std::filesystem::path& Target() const { return m_target; }
  // The reason of the last failure, when the system gave one.
  const std::error_code& Error() const { return m_error; }

 private:
  bool CreateTemporary();
  bool SwitchToWriting();
  bool WriteOut(const void* data, std::size_t size);

  std::filesystem::path m_target;
  std::filesystem::path m_temp;  // empty for an unnamed temporary file
  std::FILE* m_file = nullptr;
  bool m_unnamed = false;
  bool m_failed = false;
  bool m_unchanged = false;
  // While comparing: the open target, how many bytes agreed so far, and its size.
  std::FILE* m_existing = nullptr;
  std::int64_t m_compared = 0;
  std::int64_t m_existingSize = 0;
  std::vector<unsigned char> m_compareBuffer;
  std::error_code m_error;
};

// True when `path` names something that is neither a regular file nor a symbolic link:
// a folder, a FIFO, a socket, a device. Nothing here reads or replaces such a thing.
// False when nothing is there.
bool IsSpecialFile(const std::filesystem::path& path);

// Writes `bytes` as `target` through a CAtomicFile: with kKeepIfSame a target already
// holding exactly these bytes is left untouched (kUnchanged).
EFileUpdate UpdateFileBytes(const std::filesystem::path& target, std::string_view bytes,
                            EExistingFile existing = EExistingFile::kKeepIfSame);

// Copies `source` over `target` through an CAtomicFile.
EFileUpdate CopyFileAtomically(const std::filesystem::path& source,
                               const std::filesystem::path& target,
                               EExistingFile existing = EExistingFile::kKeepIfSame);

// True for a name that CAtomicFile gives its temporary files (".vgtmp-" and 16
// hexadecimal digits), or that earlier versions gave them (".NAME.vgtmp-N-N-N").
bool IsTemporaryFileName(std::string_view name);

// Removes from `folder` (not its sub-folders) the regular files with a temporary name
// that no running writer holds: what a killed run left. Returns how many were removed.
std::size_t RemoveStaleTemporaryFiles(const std::filesystem::path& folder);

// For tests: makes CAtomicFile use named temporary files even where unnamed ones work.
void UseNamedTemporaryFilesOnly(bool namedOnly);

// For tests: called with the target's folder at the moments where another run's
// RemoveStaleTemporaryFiles() could meet a live writer's named temporary file: right
// after the file is created, and right before it is renamed over the target. Null (the
// default) calls nothing.
using WriterStepHook = void (*)(const std::filesystem::path& folder);
void SetWriterStepHookForTests(WriterStepHook hook);

}  // namespace vg
