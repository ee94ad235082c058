// The few operating-system services that core needs, behind plain functions.
// platform.cpp is the only file of core that includes system headers.
#pragma once

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

namespace vg {

// Windows: from here on, libraries that the program loads by name come from the system
// folder only, never from the program's folder or the current directory (where someone
// else could have put a library of that name). Called first thing in every main, before
// anything loads a library. Elsewhere it does nothing.
void RestrictLibrarySearch();

// The folder that holds the running executable, with symbolic links resolved.
// Empty when the platform cannot tell.
std::filesystem::path GetProgramFolder();

// Closes a file when its owner goes: FilePtr file(OpenFileForReading(path)).
struct FileCloser {
  void operator()(std::FILE* file) const {
    if (file) std::fclose(file);
  }
};
using FilePtr = std::unique_ptr<std::FILE, FileCloser>;

// Opens an existing file for binary reading, sharing it with other readers and writers.
// Returns nullptr on failure.
std::FILE* OpenFileForReading(const std::filesystem::path& path);

// The same for a file that must be a regular file (one in the target folder, which
// anyone may have put there): opened without waiting on what it is, and closed again at
// once when it is not a regular file (a FIFO, a folder, a socket, a device, also at the
// end of a symbolic link), which gives nullptr with errno EINVAL.
std::FILE* OpenRegularFileForReading(const std::filesystem::path& path);

// Creates a new file for binary writing; fails when a file of that name exists.
std::FILE* CreateNewFile(const std::filesystem::path& path);

// The length of an open file in bytes, or -1 when it cannot be read.
std::int64_t GetOpenFileLength(std::FILE* file);

// Renames `from` over `to` in one step, replacing an existing `to`.
bool RenameReplacing(const std::filesystem::path& from, const std::filesystem::path& to,
                     std::error_code& ec);

// Renames `from` to `to`; fails (with std::errc::file_exists) when `to` exists.
bool RenameNotReplacing(const std::filesystem::path& from, const std::filesystem::path& to,
                        std::error_code& ec);

// Creates an unnamed file for writing in `folder` (Linux O_TMPFILE), holding the
// writer's lock (see RemoveFileUnlessLocked). nullptr, with errno set, where the system
// or the file system has no such files.
std::FILE* CreateUnnamedFile(const std::filesystem::path& folder);

// Gives an unnamed file a name. Fails (with std::errc::file_exists) when `to` exists.
bool LinkUnnamedFile(std::FILE* file, const std::filesystem::path& to, std::error_code& ec);

// Marks an open file as held by a running writer, until it is closed.
void LockForWriter(std::FILE* file);

// Removes a regular file unless a running writer holds it (a process that died holds
// nothing). Symbolic links and anything other than regular files are left alone.
bool RemoveFileUnlessLocked(const std::filesystem::path& path);

// What tells one version of a file from another without reading it: where it lies (device
// and inode), its size, and the times the system sets when its content changes (the
// modification time, which tools may set back, and the change time, which they cannot).
struct FileStamp {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  std::uint64_t size = 0;
  std::int64_t modifiedNs = 0;
  std::int64_t changedNs = 0;
  bool operator==(const FileStamp& o) const {
    return device == o.device && inode == o.inode && size == o.size && modifiedNs == o.modifiedNs &&
           changedNs == o.changedNs;
  }
};

// The stamp of a regular file; false where the platform has no such stamp (Windows) or
// the file is not a regular file.
bool ReadFileStamp(const std::filesystem::path& path, FileStamp& stamp);

// A small note kept with a file outside its bytes (a user extended attribute on Linux,
// named "user." + `name`), where the file system keeps them. Copying the file elsewhere
// leaves it behind. False where notes are not kept (Windows, file systems without them).
bool WriteFileNote(const std::filesystem::path& path, const char* name, const std::string& value);
bool ReadFileNote(const std::filesystem::path& path, const char* name, std::string& value);

// How many threads this process can run at once: the processors its CPU affinity allows,
// fewer where a container's CPU quota (Linux cgroups) allows less. At least 1.
int UsableProcessorCount();

// The machine's physical memory in bytes, or 0 when the platform cannot tell.
std::uint64_t PhysicalMemoryBytes();

}  // namespace vg
