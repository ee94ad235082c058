/*
 * Implements the operating-system services of platform.h as plain functions, most of them split at
 * compile time between a Windows branch and a branch for other systems. The exclusive flock taken
 * by CreateUnnamedFile and LockForWriter is what RemoveFileUnlessLocked tests without waiting, so
 * a file held open by a running writer survives cleanup while one left by a dead process does not.
 * LinkUnnamedFile gives a name to a file from CreateUnnamedFile through /proc. Failures come back
 * as nullptr, false, -1 or 0, with errno or an error_code where the signature has one.
 */
#include "core/platform.h"

#include "core/utf8_path.h"

#ifdef _WIN32
#include <windows.h>
#include <fcntl.h>
#include <io.h>
#include <share.h>
#include <sys/stat.h>
#include <vector>
#else
#include <fcntl.h>
#include <sched.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <string>

namespace vg {

void RestrictLibrarySearch() {
#ifdef _WIN32
  // Looked up by name: older systems without the call fall back to taking the current
  // directory out of the search, which is all they can do.
  typedef BOOL(WINAPI * SetDefaultDllDirectoriesFn)(DWORD);
  const auto setDefault =
      reinterpret_cast<SetDefaultDllDirectoriesFn>(reinterpret_cast<void (*)(void)>(
          GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "SetDefaultDllDirectories")));
  // When the call is missing or refuses, an empty string takes the current directory out of the
  // search order.
  if (!setDefault || !setDefault(LOAD_LIBRARY_SEARCH_SYSTEM32)) SetDllDirectoryW(L"");
#endif
}

std::filesystem::path GetProgramFolder() {
#ifdef _WIN32
  std::vector<wchar_t> buffer(MAX_PATH);
  // When the path does not fit, GetModuleFileNameW fills the whole buffer, so only n below the
  // size means a complete path. Sizes double from MAX_PATH (260) through 520, 1040 and on to
  // 33280, where a path that still does not fit gives up.
  for (;;) {
    DWORD n = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    if (n == 0) return {};
    if (n < buffer.size()) {
      return std::filesystem::path(std::wstring(buffer.data(), n)).parent_path();
    }
    if (buffer.size() > 32768) return {};
    buffer.resize(buffer.size() * 2);
  }
#else
  std::error_code ec;
  // The link to the running executable, which fails where there is no /proc.
  auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return {};
  auto resolved = std::filesystem::weakly_canonical(exe, ec);
  // When resolving the remaining links fails, the link's own target is used as it stands.
  return (ec ? exe : resolved).parent_path();
#endif
}

std::FILE* OpenFileForReading(const std::filesystem::path& path) {
#ifdef _WIN32
  // _SH_DENYNO lets other processes read and write the file while it is open here.
  return _wfsopen(path.c_str(), L"rb", _SH_DENYNO);
#else
  return std::fopen(path.c_str(), "rb");
#endif
}

std::FILE* OpenRegularFileForReading(const std::filesystem::path& path) {
#ifdef _WIN32
  std::FILE* f = _wfsopen(path.c_str(), L"rb", _SH_DENYNO);
  if (!f) return nullptr;
  struct _stat64 st;
  if (_fstat64(_fileno(f), &st) != 0 || (st.st_mode & _S_IFMT) != _S_IFREG) {
    std::fclose(f);
    errno = EINVAL;
    return nullptr;
  }
  return f;
#else
  // O_NONBLOCK: opening a FIFO for reading would otherwise wait for a writer.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return nullptr;
  struct stat st;
  // The type is checked on the opened descriptor, not the name, so what is checked is what gets
  // read.
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    errno = EINVAL;
    return nullptr;
  }
  // O_NONBLOCK is cleared once the file is known to be regular, so the stream's later reads behave
  // normally. On any failure the descriptor is closed and nullptr returned.
  const int flags = ::fcntl(fd, F_GETFL);
  std::FILE* f =
      flags >= 0 && ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) == 0 ? ::fdopen(fd, "rb") : nullptr;
  if (!f) ::close(fd);
  return f;
#endif
}

std::FILE* CreateNewFile(const std::filesystem::path& path) {
#ifdef _WIN32
  // _O_EXCL makes creation fail when the name exists, and _SH_DENYWR keeps other writers out while
  // the file is open.
  int fd = _wsopen(path.c_str(), _O_CREAT | _O_EXCL | _O_WRONLY | _O_BINARY, _SH_DENYWR,
                   _S_IREAD | _S_IWRITE);
  if (fd < 0) return nullptr;
  std::FILE* f = _fdopen(fd, "wb");
  if (!f) _close(fd);
  return f;
#else
  // The mode 0666 is narrowed by the process umask.
  int fd = ::open(path.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0666);
  if (fd < 0) return nullptr;
  std::FILE* f = ::fdopen(fd, "wb");
  if (!f) ::close(fd);
  return f;
#endif
}

std::int64_t GetOpenFileLength(std::FILE* file) {
#ifdef _WIN32
  struct _stat64 st;
  if (_fstat64(_fileno(file), &st) != 0) return -1;
  return static_cast<std::int64_t>(st.st_size);
#else
  struct stat st;
  if (::fstat(fileno(file), &st) != 0) return -1;
  // A pipe or device has no meaningful length, so on these systems it reports -1.
  if (!S_ISREG(st.st_mode)) return -1;
  return static_cast<std::int64_t>(st.st_size);
#endif
}

bool RenameReplacing(const std::filesystem::path& from, const std::filesystem::path& to,
                     std::error_code& ec) {
#ifdef _WIN32
  // MOVEFILE_WRITE_THROUGH returns only once the move has reached the disk.
  if (MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    ec.clear();
    return true;
  }
  ec = std::error_code(static_cast<int>(GetLastError()), std::system_category());
  return false;
#else
  std::filesystem::rename(from, to, ec);
  return !ec;
#endif
}

bool RenameNotReplacing(const std::filesystem::path& from, const std::filesystem::path& to,
                        std::error_code& ec) {
#ifdef _WIN32
  if (MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_WRITE_THROUGH)) {
    ec.clear();
    return true;
  }
  const DWORD error = GetLastError();
  // Both Windows codes for an existing target become errc::file_exists, so callers test one value.
  ec = error == ERROR_ALREADY_EXISTS || error == ERROR_FILE_EXISTS
           ? std::make_error_code(std::errc::file_exists)
           : std::error_code(static_cast<int>(error), std::system_category());
  return false;
#else
  // A second name, then the first one dropped: link() never replaces. A file system
  // without hard links takes a plain rename (the names are random, a clash is unlikely).
  if (::link(from.c_str(), to.c_str()) == 0) {
    ::unlink(from.c_str());
    ec.clear();
    return true;
  }
  // EEXIST means `to` already exists, the one case the caller must tell apart.
  if (errno == EEXIST) {
    ec = std::make_error_code(std::errc::file_exists);
    return false;
  }
  // Any other link failure falls back to rename, but only when `to` is not seen to exist. An error
  // from exists() counts as not existing, so the rename still runs.
  std::error_code exists;
  if (std::filesystem::exists(to, exists)) {
    ec = std::make_error_code(std::errc::file_exists);
    return false;
  }
  std::filesystem::rename(from, to, ec);
  return !ec;
#endif
}

std::FILE* CreateUnnamedFile(const std::filesystem::path& folder) {
#if defined(__linux__) && defined(O_TMPFILE)
  // Linking it in later goes through /proc; without /proc the file could never get a name.
  if (::access("/proc/self/fd", X_OK) != 0) {
    errno = EOPNOTSUPP;
    return nullptr;
  }
  // O_TMPFILE makes a file in the folder with no name.
  int fd = ::open(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
  if (fd < 0) return nullptr;
  ::flock(fd, LOCK_EX);
  std::FILE* f = ::fdopen(fd, "wb");
  if (!f) ::close(fd);
  return f;
#else
  (void)folder;
  errno = ENOTSUP;
  return nullptr;
#endif
}

bool LinkUnnamedFile(std::FILE* file, const std::filesystem::path& to, std::error_code& ec) {
#if defined(__linux__) && defined(O_TMPFILE)
  // linkat with AT_SYMLINK_FOLLOW on the descriptor's /proc entry names the open file. An existing
  // `to` gives EEXIST, which in the generic category compares equal to errc::file_exists.
  const std::string proc = "/proc/self/fd/" + std::to_string(fileno(file));
  if (::linkat(AT_FDCWD, proc.c_str(), AT_FDCWD, to.c_str(), AT_SYMLINK_FOLLOW) == 0) {
    ec.clear();
    return true;
  }
  ec = std::error_code(errno, std::generic_category());
  return false;
#else
  (void)file;
  (void)to;
  ec = std::make_error_code(std::errc::not_supported);
  return false;
#endif
}

void LockForWriter(std::FILE* file) {
#ifdef _WIN32
  (void)file;  // a file open for writing cannot be deleted by another process
#else
  ::flock(fileno(file), LOCK_EX);
#endif
}

bool RemoveFileUnlessLocked(const std::filesystem::path& path) {
#ifdef _WIN32
  std::error_code ec;
  // symlink_status does not follow links, so a link to a regular file is left alone.
  const auto status = std::filesystem::symlink_status(path, ec);
  if (ec || !std::filesystem::is_regular_file(status)) return false;
  const DWORD attributes = GetFileAttributesW(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_REPARSE_POINT))
    return false;
  // Fails while the writer has the file open.
  return DeleteFileW(path.c_str()) != 0;
#else
  // O_NOFOLLOW fails on a symbolic link, and O_NONBLOCK keeps a FIFO from waiting for a writer.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  bool removed = false;
  struct stat opened;
  struct stat named;
  // LOCK_NB fails at once while a writer holds the lock. The lstat comparison of device and inode
  // checks that the name still leads to the file that was opened and locked, so a file put under
  // that name meanwhile is not removed.
  if (::fstat(fd, &opened) == 0 && S_ISREG(opened.st_mode) && ::flock(fd, LOCK_EX | LOCK_NB) == 0 &&
      ::lstat(path.c_str(), &named) == 0 && named.st_dev == opened.st_dev &&
      named.st_ino == opened.st_ino) {
    removed = ::unlink(path.c_str()) == 0;
  }
  ::close(fd);
  return removed;
#endif
}

#ifndef _WIN32
namespace {

// The CPU quota of the process's cgroup as a number of processors (rounded up), or 0 when
// there is none: cgroup v2's cpu.max ("max 100000" for none), else v1's cfs files.
int CgroupProcessorQuota() {
  double quota = -1, period = 0;
  std::ifstream v2("/sys/fs/cgroup/cpu.max");
  std::string text;
  // cpu.max holds "<quota> <period>", for example "200000 100000", which gives 2 processors.
  if (v2 >> text >> period) {
    if (text == "max") return 0;
    quota = std::atof(text.c_str());
  } else {
    std::ifstream q("/sys/fs/cgroup/cpu/cpu.cfs_quota_us"),
        p("/sys/fs/cgroup/cpu/cpu.cfs_period_us");
    // cpu.cfs_quota_us is -1 when there is no limit, which the check below turns into 0.
    if (!(q >> quota) || !(p >> period)) return 0;
  }
  if (quota <= 0 || period <= 0) return 0;
  // A quota of 150000 over a period of 100000 is 1.5, rounded up to 2. A quota of 50000 gives 0.5,
  // rounded up to 1.
  return std::max(1, static_cast<int>(std::ceil(quota / period)));
}

}  // namespace
#endif

int UsableProcessorCount() {
#ifdef _WIN32
  DWORD_PTR process = 0, system = 0;
  int count = 0;
  if (GetProcessAffinityMask(GetCurrentProcess(), &process, &system)) {
    // Each step clears the lowest set bit, so a mask of 0b1011 counts 3.
    for (; process; process &= process - 1) ++count;
  }
  if (count == 0) {
    SYSTEM_INFO info;
    GetSystemInfo(&info);
    count = static_cast<int>(info.dwNumberOfProcessors);
  }
  return std::max(1, count);
#else
  int count = 0;
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) == 0) count = CPU_COUNT(&set);
  // sysconf can return -1; the std::max below still keeps the result at least 1.
  if (count <= 0) count = static_cast<int>(sysconf(_SC_NPROCESSORS_ONLN));
  const int quota = CgroupProcessorQuota();
  if (quota > 0) count = std::min(count, quota);
  return std::max(1, count);
#endif
}

std::uint64_t PhysicalMemoryBytes() {
#ifdef _WIN32
  MEMORYSTATUSEX status;
  status.dwLength = sizeof status;
  return GlobalMemoryStatusEx(&status) ? status.ullTotalPhys : 0;
#else
  const long pages = sysconf(_SC_PHYS_PAGES), size = sysconf(_SC_PAGESIZE);
  return pages > 0 && size > 0
             ? static_cast<std::uint64_t>(pages) * static_cast<std::uint64_t>(size)
             : 0;
#endif
}

bool ReadFileStamp(const std::filesystem::path& path, FileStamp& stamp) {
#ifdef _WIN32
  (void)path;
  (void)stamp;
  return false;
#else
  struct stat st;
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  stamp.device = static_cast<std::uint64_t>(st.st_dev);
  stamp.inode = static_cast<std::uint64_t>(st.st_ino);
  stamp.size = static_cast<std::uint64_t>(st.st_size);
  // Whole seconds scaled to nanoseconds plus the remainder: 2 s and 5 ns give 2000000005.
  stamp.modifiedNs = static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
  stamp.changedNs = static_cast<std::int64_t>(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec;
  return true;
#endif
}

bool WriteFileNote(const std::filesystem::path& path, const char* name, const std::string& value) {
#ifdef _WIN32
  (void)path;
  (void)name;
  (void)value;
  return false;
#else
  const std::string attribute = std::string("user.") + name;
  return ::setxattr(path.c_str(), attribute.c_str(), value.data(), value.size(), 0) == 0;
#endif
}

bool ReadFileNote(const std::filesystem::path& path, const char* name, std::string& value) {
#ifdef _WIN32
  (void)path;
  (void)name;
  (void)value;
  return false;
#else
  const std::string attribute = std::string("user.") + name;
  char buffer[256];
  // getxattr fails (ERANGE) when the value does not fit the 256-byte buffer, so a longer note
  // reads as false.
  const ssize_t n = ::getxattr(path.c_str(), attribute.c_str(), buffer, sizeof buffer);
  if (n < 0) return false;
  value.assign(buffer, static_cast<std::size_t>(n));
  return true;
#endif
}

}  // namespace vg
