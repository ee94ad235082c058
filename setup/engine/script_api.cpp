/*
 * Gives install and uninstall scripts, each run in a fresh Lua state, a `setup` table of C++
 * functions for files, folders, the registry, shortcuts, the setup data and the user interface.
 * RunScript opens only a few standard libraries, removes file loading and binary chunks, fills
 * `setup` from the EngineContext and runs the script under a traceback handler. g_context points
 * at that context only during the run. Every function goes through Wrap, which turns a thrown
 * exception into a Lua error, and written files go to a temporary name beside the target and are
 * moved into place only once complete.
 */
#include "script_api.h"

#include <windows.h>
#include <aclapi.h>
#include <objbase.h>
#include <sddl.h>
#include <shlobj.h>
#include <shobjidl.h>

#include <stdexcept>
#include <utility>

// Lua 5.3, linked into the engine (the static library of scripts/build-lua-mingw.sh).
#include <lua.hpp>

#include "archive_rules.h"
#include "folder_rules.h"
#include "platform/access_lists.h"
#include "safe_remove.h"
#include "write_rules.h"

namespace vgengine {

namespace {

// The engine runs one script at a time on one thread.
EngineContext* g_context = nullptr;

// Failures inside the functions below are thrown as ScriptError and turned into a Lua
// error by Wrap once every C++ object of the call is gone, as Lua's errors jump over C++
// frames.
struct ScriptError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

std::string Narrow(const std::wstring& text) { return WideToUtf8(text); }

std::string SystemError(DWORD code) {
  wchar_t* text = nullptr;
  // The system allocates the text, which the caller frees with LocalFree; a code with no message
  // gives "error N".
  FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, code, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  std::wstring message = text ? text : L"";
  if (text) LocalFree(text);
  // Trailing line breaks, spaces and the full stop are trimmed so the reason can sit inside a
  // sentence after "cannot ...: ".
  while (!message.empty() && (message.back() == L'\n' || message.back() == L'\r' ||
                              message.back() == L' ' || message.back() == L'.')) {
    message.pop_back();
  }
  if (message.empty()) message = L"error " + std::to_wstring(code);
  return Narrow(message);
}

std::string Text(lua_State* L, int index, const char* what) {
  // Numbers are accepted because lua_tolstring turns them into text, so 12 arrives as "12".
  if (lua_type(L, index) != LUA_TSTRING && lua_type(L, index) != LUA_TNUMBER) {
    throw ScriptError(std::string("argument ") + std::to_string(index) + " (" + what +
                      ") must be a string");
  }
  std::size_t n = 0;
  const char* s = lua_tolstring(L, index, &n);
  return std::string(s, n);
}

std::wstring Path(lua_State* L, int index) {
  const std::string text = Text(L, index, "path");
  const std::wstring wide = Utf8ToWide(text);
  // An empty result is refused, whether the argument was empty or its conversion gave nothing.
  if (wide.empty()) throw ScriptError("argument " + std::to_string(index) + " is not a UTF-8 path");
  return wide;
}

// Only nil and false, or an absent argument, read as false.
bool OptionalFlag(lua_State* L, int index) { return lua_toboolean(L, index) != 0; }

void PushText(lua_State* L, const std::wstring& text) {
  const std::string s = Narrow(text);
  lua_pushlstring(L, s.data(), s.size());
}

// What `path` is: 0 nothing, 1 a file, 2 a folder.
int Kind(const std::wstring& path) {
  const DWORD a = GetFileAttributesW(path.c_str());
  // Any failure to read the attributes, not only absence, reads as nothing.
  if (a == INVALID_FILE_ATTRIBUTES) return 0;
  return (a & FILE_ATTRIBUTE_DIRECTORY) ? 2 : 1;
}

std::wstring TempBeside(const std::wstring& path) {
  // Example: "C:\App\a.exe" in process 1234 gives "C:\App\a.exe.vgnew1234"; the process id keeps
  // two running engines from sharing one temporary name.
  return path + L".vgnew" + std::to_wstring(GetCurrentProcessId());
}

// Puts a completed temporary file in place of `path`.
void Commit(const std::wstring& temp, const std::wstring& path) {
  // The temporary replaces any existing target, and write-through makes the call return only once
  // the move is on disk; on failure the temporary is deleted so nothing is left beside the target.
  if (!MoveFileExW(temp.c_str(), path.c_str(),
                   MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    const DWORD code = GetLastError();
    DeleteFileW(temp.c_str());
    throw ScriptError("cannot write " + Narrow(path) + ": " + SystemError(code));
  }
}

// Writes to a temporary beside the target, which changes only in Finish; if the object is
// destroyed without Finish, as on a throw or a cancelled extract, the temporary is closed and
// deleted.
class OutFile {
 public:
  explicit OutFile(const std::wstring& path) : m_path(path), m_temp(TempBeside(path)) {
    // Share mode 0 keeps every other opener out of the temporary while it is written.
    m_file = CreateFileW(m_temp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
    if (m_file == INVALID_HANDLE_VALUE) {
      throw ScriptError("cannot write " + Narrow(path) + ": " + SystemError(GetLastError()));
    }
  }
  ~OutFile() {
    if (m_file != INVALID_HANDLE_VALUE) {
      CloseHandle(m_file);
      DeleteFileW(m_temp.c_str());
    }
  }
  bool Write(const char* data, std::size_t size) {
    // After the first failure further writes do nothing and return false; Finish then throws the
    // saved reason.
    if (!m_failure.empty()) return false;
    DWORD written = 0;
    const bool ok = WriteFile(m_file, data, static_cast<DWORD>(size), &written, nullptr) != 0;
    // m_failure keeps what WriteFailure makes of this write; an empty reason counts as success.
    m_failure = WriteFailure(ok, written, size, ok ? std::string() : SystemError(GetLastError()));
    return m_failure.empty();
  }
  void Finish() {
    if (!m_failure.empty()) throw ScriptError("cannot write " + Narrow(m_path) + ": " + m_failure);
    const BOOL flushed = FlushFileBuffers(m_file);
    // The error is read at once, before CloseHandle can change it.
    const DWORD code = GetLastError();
    CloseHandle(m_file);
    // Resetting the handle stops the destructor from closing it again or deleting the temporary,
    // which Commit now takes over.
    m_file = INVALID_HANDLE_VALUE;
    if (!flushed) {
      DeleteFileW(m_temp.c_str());
      throw ScriptError("cannot write " + Narrow(m_path) + ": " + SystemError(code));
    }
    Commit(m_temp, m_path);
  }

 private:
  std::wstring m_path, m_temp;
  HANDLE m_file = INVALID_HANDLE_VALUE;
  std::string m_failure;  // the first write's failure; nothing is committed after one
};

HKEY RootOf(const std::wstring& key, std::wstring* subKey) {
  const std::size_t slash = key.find(L'\\');
  const std::wstring root = key.substr(0, slash);
  *subKey = slash == std::wstring::npos ? std::wstring() : key.substr(slash + 1);
  if (subKey->empty())
    throw ScriptError("registry key " + Narrow(key) + " names no key below its root");
  if (root == L"HKLM" || root == L"HKEY_LOCAL_MACHINE") return HKEY_LOCAL_MACHINE;
  if (root == L"HKCU" || root == L"HKEY_CURRENT_USER") return HKEY_CURRENT_USER;
  throw ScriptError("registry key " + Narrow(key) + " must begin with HKLM\\ or HKCU\\");
}

// --- the functions of the `setup` table -------------------------------------------------

int Folder(lua_State* L) {
  const std::string name = Text(L, 1, "folder name");
  if (name == "Temp") {
    wchar_t buf[MAX_PATH + 1];
    const DWORD n = GetTempPathW(MAX_PATH + 1, buf);
    // GetTempPathW returns the length without the terminator, or the size it needs when the buffer
    // is too short, so a result above MAX_PATH means the path did not fit.
    if (n == 0 || n > MAX_PATH) throw ScriptError("no temporary folder");
    std::wstring path(buf, n);
    // "C:\Temp\" becomes "C:\Temp", while a bare root such as "C:\" keeps its backslash.
    if (path.size() > 3 && path.back() == L'\\') path.pop_back();
    PushText(L, path);
    return 1;
  }
  int id = -1;
  if (name == "ProgramFiles") id = CSIDL_PROGRAM_FILES;
  else if (name == "CommonPrograms") id = CSIDL_COMMON_PROGRAMS;
  else if (name == "Programs") id = CSIDL_PROGRAMS;
  else if (name == "CommonAppData") id = CSIDL_COMMON_APPDATA;
  else throw ScriptError("unknown folder " + name);
  wchar_t buf[MAX_PATH];
  // CSIDL_FLAG_CREATE makes the folder when it does not exist yet, and SHGFP_TYPE_CURRENT asks for
  // its current location rather than the default one.
  if (FAILED(SHGetFolderPathW(nullptr, id | CSIDL_FLAG_CREATE, nullptr, SHGFP_TYPE_CURRENT, buf))) {
    throw ScriptError("cannot find the folder " + name);
  }
  PushText(L, buf);
  return 1;
}

int Entries(lua_State* L) {
  // archive is null when uninstalling; entries, extract and read_entry all need it.
  if (!g_context->archive) throw ScriptError("there is no setup data when uninstalling");
  const auto& entries = g_context->archive->Entries();
  // Each entry becomes a table {name, size, folder}, numbered from 1 in the archive's order, with
  // the name pushed as raw bytes.
  lua_createtable(L, static_cast<int>(entries.size()), 0);
  int i = 0;
  for (const ArchiveEntry& e : entries) {
    lua_createtable(L, 0, 3);
    lua_pushlstring(L, e.name.data(), e.name.size());
    lua_setfield(L, -2, "name");
    lua_pushinteger(L, static_cast<lua_Integer>(e.size));
    lua_setfield(L, -2, "size");
    lua_pushboolean(L, e.folder);
    lua_setfield(L, -2, "folder");
    lua_rawseti(L, -2, ++i);
  }
  return 1;
}

// extract(entry, destination [, label]): writes one file of the setup data; advances the
// progress window by its bytes when label is given. Returns false when the user cancelled.
int Extract(lua_State* L) {
  if (!g_context->archive) throw ScriptError("there is no setup data when uninstalling");
  const std::string name = Text(L, 1, "entry");
  const std::wstring target = Path(L, 2);
  // Progress is shown only when argument 3 is a string; arguments 4 and 5 are the bytes done
  // before this file and the total, 0 when absent. Example: base 1000 and total 5000 show a
  // 500-byte chunk as 1500 of 5000.
  const bool withProgress = lua_type(L, 3) == LUA_TSTRING;
  const std::wstring label = withProgress ? Utf8ToWide(Text(L, 3, "label")) : std::wstring();
  const double base = static_cast<double>(lua_tointegerx(L, 4, nullptr));
  const double total = static_cast<double>(lua_tointegerx(L, 5, nullptr));
  // The output is opened before any data is read, so an unwritable target fails first; on any
  // throw or early return its destructor deletes the temporary.
  OutFile out(target);
  std::wstring error;
  double done = base;
  bool cancelled = false;
  const bool ok = g_context->archive->Read(
      name,
      [&](const char* data, std::size_t size) {
        // Returning false stops Read; a write failure stays in out and is thrown by Finish below.
        if (!out.Write(data, size)) return false;
        done += static_cast<double>(size);
        if (withProgress && !g_context->ui->Progress(done, total, label)) {
          cancelled = true;
          return false;
        }
        return true;
      },
      &error);
  // A cancel returns false without Finish, so the target is untouched and the temporary goes with
  // out.
  if (cancelled) {
    lua_pushboolean(L, 0);
    return 1;
  }
  // A failed Read with an empty error means the callback stopped it, which here can only be a
  // write failure, and Finish throws that reason.
  if (!ok && !error.empty()) throw ScriptError(Narrow(error));
  out.Finish();
  lua_pushboolean(L, 1);
  return 1;
}

int ReadEntry(lua_State* L) {
  if (!g_context->archive) throw ScriptError("there is no setup data when uninstalling");
  const std::string name = Text(L, 1, "entry");
  std::string data;
  std::wstring error;
  const bool ok = g_context->archive->Read(
      name,
      [&](const char* p, std::size_t n) {
        // Stopping the read leaves Read failed with an empty error, which is reported below as too
        // large.
        if (data.size() + n > kMaxScriptSize) return false;
        data.append(p, n);
        return true;
      },
      &error);
  if (!ok) throw ScriptError(error.empty() ? name + " is larger than 1 MiB" : Narrow(error));
  lua_pushlstring(L, data.data(), data.size());
  return 1;
}

int Exists(lua_State* L) {
  const DWORD a = GetFileAttributesW(Path(L, 1).c_str());
  if (a == INVALID_FILE_ATTRIBUTES) {
    lua_pushnil(L);
    return 1;
  }
  // A junction reads as "folder" with true as the second result.
  lua_pushstring(L, (a & FILE_ATTRIBUTE_DIRECTORY) ? "folder" : "file");
  lua_pushboolean(L, (a & FILE_ATTRIBUTE_REPARSE_POINT) != 0);
  return 2;
}

int FileSize(lua_State* L) {
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (!GetFileAttributesExW(Path(L, 1).c_str(), GetFileExInfoStandard, &data)) {
    lua_pushnil(L);
    return 1;
  }
  lua_pushinteger(L,
                  static_cast<lua_Integer>((static_cast<std::uint64_t>(data.nFileSizeHigh) << 32) |
                                           data.nFileSizeLow));
  return 1;
}

// A folder made in one step with Program Files' protection, whatever the folder above it
// lets others do.
bool CreateProgramFolder(const std::wstring& path) {
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  // The folder gets the descriptor built from vgsetup::ProgramFolderAccessList as it is made, so
  // it never holds only what it inherits from the folder above.
  const std::wstring sddl = Utf8ToWide(vgsetup::ProgramFolderAccessList());
  if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl.c_str(), SDDL_REVISION_1,
                                                            &descriptor, nullptr)) {
    return false;
  }
  SECURITY_ATTRIBUTES attributes = {sizeof attributes, descriptor, FALSE};
  const BOOL created = CreateDirectoryW(path.c_str(), &attributes);
  // The error is saved across LocalFree so callers read CreateDirectoryW's code.
  const DWORD code = GetLastError();
  LocalFree(descriptor);
  SetLastError(code);
  return created != FALSE;
}

// The administrator setup runs as, or the owner this process gives what it makes
// (Administrators when elevated).
bool IsTokenUserOrOwner(PSID sid) {
  HANDLE token = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return false;
  // If 512 bytes are too few, GetTokenInformation fails and that check simply counts as no match.
  alignas(8) unsigned char buffer[512];
  DWORD needed = 0;
  bool same = false;
  if (GetTokenInformation(token, TokenOwner, buffer, sizeof buffer, &needed)) {
    same = EqualSid(sid, reinterpret_cast<TOKEN_OWNER*>(buffer)->Owner) != FALSE;
  }
  if (!same && GetTokenInformation(token, TokenUser, buffer, sizeof buffer, &needed)) {
    same = EqualSid(sid, reinterpret_cast<TOKEN_USER*>(buffer)->User.Sid) != FALSE;
  }
  CloseHandle(token);
  return same;
}

ETrustee TrusteeOf(PSID sid) {
  // A null or malformed SID is never trusted.
  if (!sid || !IsValidSid(sid)) return ETrustee::kOther;
  if (IsWellKnownSid(sid, WinLocalSystemSid) || IsWellKnownSid(sid, WinBuiltinAdministratorsSid)) {
    return ETrustee::kTrusted;
  }
  if (IsWellKnownSid(sid, WinCreatorOwnerSid)) return ETrustee::kCreatorOwner;
  PSID installer = nullptr;
  // If the SID string cannot be converted, the check falls through to the process token.
  if (ConvertStringSidToSidW(Utf8ToWide(vgsetup::kTrustedInstallerSid).c_str(), &installer)) {
    const bool same = EqualSid(sid, installer) != FALSE;
    LocalFree(installer);
    if (same) return ETrustee::kTrusted;
  }
  return IsTokenUserOrOwner(sid) ? ETrustee::kTrusted : ETrustee::kOther;
}

// check_folder(path): true when only administrators may change the existing folder and
// what is made in it; else nil and the reason.
int CheckFolder(lua_State* L) {
  const std::wstring path = Path(L, 1);
  auto refuse = [&](const std::string& why) {
    lua_pushnil(L);
    lua_pushlstring(L, why.data(), why.size());
    return 2;
  };
  // FILE_FLAG_OPEN_REPARSE_POINT opens a link or junction itself, so its attributes are checked
  // rather than its target's; full sharing is given because the folder is only examined.
  HANDLE folder =
      CreateFileW(path.c_str(), READ_CONTROL | FILE_READ_ATTRIBUTES,
                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                  FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (folder == INVALID_HANDLE_VALUE) {
    return refuse("Setup cannot examine " + Narrow(path) + ": " + SystemError(GetLastError()));
  }
  BY_HANDLE_FILE_INFORMATION info;
  // A file is refused with the same message as a link.
  if (!GetFileInformationByHandle(folder, &info) ||
      (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) ||
      !(info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
    CloseHandle(folder);
    return refuse("Setup cannot install into " + Narrow(path) +
                  ": it is a link or junction, not a folder.");
  }
  PSID owner = nullptr;
  PACL dacl = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  // owner and dacl point into descriptor and stay valid only until LocalFree below, so the entries
  // and the owner's trustee are worked out before it.
  const DWORD status = GetSecurityInfo(folder, SE_FILE_OBJECT,
                                       OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION,
                                       &owner, nullptr, &dacl, nullptr, &descriptor);
  CloseHandle(folder);
  if (status != ERROR_SUCCESS) {
    return refuse("Setup cannot read the access list of " + Narrow(path) + ": " +
                  SystemError(status));
  }
  std::vector<AccessEntry> entries;
  // A null list gives no entries and hasList false, which FolderWriteRefusal refuses.
  for (DWORD i = 0; dacl && i < dacl->AceCount; ++i) {
    void* ace = nullptr;
    AccessEntry e;
    // An entry of another type, or one GetAce cannot read, stays kOther with trustee kOther and is
    // treated as granting.
    e.type = EAceType::kOther;
    if (GetAce(dacl, i, &ace)) {
      const auto* header = static_cast<const ACE_HEADER*>(ace);
      e.inheritOnly = (header->AceFlags & INHERIT_ONLY_ACE) != 0;
      if (header->AceType == ACCESS_ALLOWED_ACE_TYPE || header->AceType == ACCESS_DENIED_ACE_TYPE) {
        // Allowed and denied entries share one layout, so one cast reads both; the SID starts at
        // SidStart.
        const auto* allowed = static_cast<const ACCESS_ALLOWED_ACE*>(ace);
        e.type = header->AceType == ACCESS_ALLOWED_ACE_TYPE ? EAceType::kAllow : EAceType::kDeny;
        e.mask = allowed->Mask;
        e.trustee = TrusteeOf(const_cast<DWORD*>(&allowed->SidStart));
      }
    }
    entries.push_back(e);
  }
  const std::string refusal =
      FolderWriteRefusal(Narrow(path), dacl != nullptr, TrusteeOf(owner), entries);
  LocalFree(descriptor);
  if (!refusal.empty()) return refuse(refusal);
  lua_pushboolean(L, 1);
  return 1;
}

// make_dirs(path): creates the folder and any missing parents; returns the folders it
// created, outermost first.
int MakeDirs(lua_State* L) {
  const std::wstring path = Path(L, 1);
  std::size_t start = 0;
  // The walk starts after "C:\" or after "\\server\share\". Example: "\\srv\sh\a" finds the
  // server's backslash at 5 and the share's at 8, so it starts at 9.
  if (path.size() >= 3 && path[1] == L':' && path[2] == L'\\') {
    start = 3;
  } else if (path.compare(0, 2, L"\\\\") == 0) {
    const std::size_t server = path.find(L'\\', 2);
    const std::size_t share = server == std::wstring::npos ? server : path.find(L'\\', server + 1);
    if (share == std::wstring::npos) throw ScriptError("not a folder path: " + Narrow(path));
    start = share + 1;
  } else {
    throw ScriptError("not a full folder path: " + Narrow(path));
  }
  std::vector<std::wstring> created;
  // Each step takes the path up to the next backslash: "C:\A\B" checks "C:\A", then "C:\A\B". An
  // empty part from a doubled or trailing backslash is skipped.
  while (start <= path.size()) {
    std::size_t slash = path.find(L'\\', start);
    if (slash == std::wstring::npos) slash = path.size();
    const std::wstring prefix = path.substr(0, slash);
    if (slash > start) {
      const int kind = Kind(prefix);
      if (kind == 1)
        throw ScriptError("cannot make the folder " + Narrow(path) + ": " + Narrow(prefix) +
                          " is a file");
      if (kind == 0) {
        // On failure the folders made in this call are removed innermost first, so none of its own
        // are left; folders that already existed are not touched.
        if (!CreateProgramFolder(prefix)) {
          const DWORD code = GetLastError();
          for (auto it = created.rbegin(); it != created.rend(); ++it)
            RemoveDirectoryW(it->c_str());
          throw ScriptError("cannot make the folder " + Narrow(prefix) + ": " + SystemError(code));
        }
        // Only folders made here are listed, not those that already existed.
        created.push_back(prefix);
      }
    }
    start = slash + 1;
  }
  lua_createtable(L, static_cast<int>(created.size()), 0);
  for (std::size_t i = 0; i < created.size(); ++i) {
    PushText(L, created[i]);
    lua_rawseti(L, -2, static_cast<lua_Integer>(i + 1));
  }
  return 1;
}

// The message is built from GetLastError, so the failing call's code must still be the last error
// when this runs; it returns true, or nil and "cannot <what>: <reason>".
int Result(lua_State* L, bool ok, const std::wstring& what) {
  if (ok) {
    lua_pushboolean(L, 1);
    return 1;
  }
  const std::string message = "cannot " + Narrow(what) + ": " + SystemError(GetLastError());
  lua_pushnil(L);
  lua_pushlstring(L, message.data(), message.size());
  return 2;
}

// remove_file(path), remove_dir(path): the file, or the empty folder, opened as what it is
// and removed through that handle; a link or junction in its place is never followed and
// is left alone, as is something of the other kind.
int Removed(lua_State* L, ERemoved result, const std::wstring& what) {
  if (result == ERemoved::kWrongKind) {
    const std::string message =
        "cannot " + Narrow(what) + ": it is a link or not of the kind setup made";
    lua_pushnil(L);
    lua_pushlstring(L, message.data(), message.size());
    return 2;
  }
  // kAbsent counts as success, like kRemoved.
  return Result(L, result != ERemoved::kFailed, what);
}

int RemoveFile(lua_State* L) {
  const std::wstring path = Path(L, 1);
  return Removed(L, RemoveFileByHandle(path), L"remove " + path);
}

int RemoveDir(lua_State* L) {
  const std::wstring path = Path(L, 1);
  return Removed(L, RemoveEmptyFolderByHandle(path), L"remove the folder " + path);
}

int ApiMoveFile(lua_State* L) {
  const std::wstring from = Path(L, 1), to = Path(L, 2);
  // Unlike copy_file, a failure returns nil and the reason instead of raising an error.
  return Result(L, MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING) != 0,
                L"move " + from + L" to " + to);
}

int ApiCopyFile(lua_State* L) {
  const std::wstring from = Path(L, 1), to = Path(L, 2);
  const std::wstring temp = TempBeside(to);
  // FALSE lets the copy overwrite a temporary left over under the same name.
  if (!CopyFileW(from.c_str(), temp.c_str(), FALSE)) {
    const DWORD code = GetLastError();
    DeleteFileW(temp.c_str());
    throw ScriptError("cannot copy " + Narrow(from) + " to " + Narrow(to) + ": " +
                      SystemError(code));
  }
  Commit(temp, to);
  return 0;
}

int WriteTextFile(lua_State* L) {
  const std::wstring path = Path(L, 1);
  const std::string text = Text(L, 2, "text");
  OutFile out(path);
  // The result is not checked here because Finish throws any saved write failure.
  out.Write(text.data(), text.size());
  out.Finish();
  return 0;
}

int ReadTextFile(lua_State* L) {
  const std::wstring path = Path(L, 1);
  // Read sharing only, so a file that another process holds open for writing cannot be opened.
  HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return Result(L, false, L"read " + path);
  std::string data;
  char buf[65536];
  DWORD got = 0;
  bool ok = true;
  // The loop ends at end of file, when nothing more is read, or on a failure, which ok records.
  while ((ok = ReadFile(file, buf, sizeof buf, &got, nullptr) != 0) && got > 0) {
    // The limit is checked before appending, so no more than kMaxScriptSize bytes are ever held.
    if (data.size() + got > kMaxScriptSize) {
      CloseHandle(file);
      throw ScriptError(Narrow(path) + " is larger than 1 MiB");
    }
    data.append(buf, got);
  }
  CloseHandle(file);
  if (!ok) return Result(L, false, L"read " + path);
  lua_pushlstring(L, data.data(), data.size());
  return 1;
}

// shortcut(link, target, {arguments=, folder=, icon=, description=})
int Shortcut(lua_State* L) {
  const std::wstring link = Path(L, 1), target = Path(L, 2);
  std::wstring arguments, folder, icon, description;
  // Option fields that are not strings are ignored; lua_settop(L, -2) pops each field after it is
  // read.
  if (lua_type(L, 3) == LUA_TTABLE) {
    const char* fields[] = {"arguments", "folder", "icon", "description"};
    std::wstring* values[] = {&arguments, &folder, &icon, &description};
    for (int i = 0; i < 4; ++i) {
      lua_getfield(L, 3, fields[i]);
      if (lua_type(L, -1) == LUA_TSTRING) *values[i] = Utf8ToWide(lua_tolstring(L, -1, nullptr));
      lua_settop(L, -2);
    }
  }
  IShellLinkW* shell = nullptr;
  HRESULT hr = CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                                reinterpret_cast<void**>(&shell));
  if (FAILED(hr))
    throw ScriptError("cannot make shortcuts here (error " + std::to_string(hr) + ")");
  // The setters' results are not checked; only QueryInterface and Save decide success.
  shell->SetPath(target.c_str());
  if (!arguments.empty()) shell->SetArguments(arguments.c_str());
  if (!folder.empty()) shell->SetWorkingDirectory(folder.c_str());
  if (!icon.empty()) shell->SetIconLocation(icon.c_str(), 0);
  if (!description.empty()) shell->SetDescription(description.c_str());
  IPersistFile* file = nullptr;
  hr = shell->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&file));
  // Example: "Start\App.lnk" is saved as "Start\App.lnk.vgnew.lnk", a name that still ends in
  // .lnk, and then committed over the link.
  const std::wstring temp = link + L".vgnew.lnk";
  if (SUCCEEDED(hr)) {
    hr = file->Save(temp.c_str(), TRUE);
    file->Release();
  }
  shell->Release();
  if (FAILED(hr)) {
    DeleteFileW(temp.c_str());
    throw ScriptError("cannot write the shortcut " + Narrow(link) + " (error " +
                      std::to_string(hr) + ")");
  }
  Commit(temp, link);
  return 0;
}

// reg_set(key, name, value): a string gives REG_SZ, an integer REG_DWORD.
int RegSet(lua_State* L) {
  std::wstring subKey;
  const std::wstring key = Utf8ToWide(Text(L, 1, "key"));
  HKEY root = RootOf(key, &subKey);
  const std::wstring name = Utf8ToWide(Text(L, 2, "value name"));
  HKEY handle = nullptr;
  LSTATUS status = RegCreateKeyExW(root, subKey.c_str(), 0, nullptr, 0, KEY_SET_VALUE, nullptr,
                                   &handle, nullptr);
  if (status != ERROR_SUCCESS) {
    throw ScriptError("cannot write the registry key " + Narrow(key) + ": " + SystemError(status));
  }
  // Only Lua integers become REG_DWORD: 5 gives a number and "5" gives text, while the float 5.0
  // is refused.
  if (lua_isinteger(L, 3)) {
    const lua_Integer v = lua_tointegerx(L, 3, nullptr);
    // The value must fit 0 to 4294967295; -1 is refused rather than wrapped.
    if (v < 0 || v > 0xFFFFFFFFll) {
      RegCloseKey(handle);
      throw ScriptError("registry number out of range");
    }
    const DWORD value = static_cast<DWORD>(v);
    status = RegSetValueExW(handle, name.c_str(), 0, REG_DWORD,
                            reinterpret_cast<const BYTE*>(&value), sizeof value);
  } else {
    if (lua_type(L, 3) != LUA_TSTRING) {
      RegCloseKey(handle);
      throw ScriptError("a registry value must be a string or an integer");
    }
    const std::wstring value = Utf8ToWide(lua_tolstring(L, 3, nullptr));
    // The size counts the terminating null as well as the characters.
    status = RegSetValueExW(handle, name.c_str(), 0, REG_SZ,
                            reinterpret_cast<const BYTE*>(value.c_str()),
                            static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
  }
  RegCloseKey(handle);
  if (status != ERROR_SUCCESS) {
    throw ScriptError("cannot write " + Narrow(name) + " in " + Narrow(key) + ": " +
                      SystemError(status));
  }
  return 0;
}

int RegGet(lua_State* L) {
  std::wstring subKey;
  const std::wstring key = Utf8ToWide(Text(L, 1, "key"));
  HKEY root = RootOf(key, &subKey);
  const std::wstring name = Utf8ToWide(Text(L, 2, "value name"));
  HKEY handle = nullptr;
  // A missing key, or one that cannot be opened, gives nil.
  if (RegOpenKeyExW(root, subKey.c_str(), 0, KEY_QUERY_VALUE, &handle) != ERROR_SUCCESS) {
    lua_pushnil(L);
    return 1;
  }
  DWORD type = 0, size = 0;
  std::vector<BYTE> data;
  LSTATUS status = RegQueryValueExW(handle, name.c_str(), nullptr, &type, nullptr, &size);
  // Values above 64 KiB are not read and give nil; the buffer gets one extra zeroed character, so
  // a string stored without its terminator still ends in one.
  if (status == ERROR_SUCCESS && size <= 65536) {
    data.resize(size + sizeof(wchar_t));
    status = RegQueryValueExW(handle, name.c_str(), nullptr, &type, data.data(), &size);
  }
  RegCloseKey(handle);
  if (status != ERROR_SUCCESS || data.empty()) {
    lua_pushnil(L);
  } else if (type == REG_DWORD && size == sizeof(DWORD)) {
    DWORD v;
    memcpy(&v, data.data(), sizeof v);
    lua_pushinteger(L, v);
  } else if (type == REG_SZ || type == REG_EXPAND_SZ) {
    // size counts bytes, so it is halved; trailing nulls are dropped, so "abc\0" gives "abc", and
    // REG_EXPAND_SZ comes back unexpanded.
    std::wstring text(reinterpret_cast<const wchar_t*>(data.data()), size / sizeof(wchar_t));
    while (!text.empty() && text.back() == L'\0') text.pop_back();
    PushText(L, text);
  } else {
    lua_pushnil(L);
  }
  return 1;
}

int ApiRegDeleteKey(lua_State* L) {
  std::wstring subKey;
  const std::wstring key = Utf8ToWide(Text(L, 1, "key"));
  HKEY root = RootOf(key, &subKey);
  const LSTATUS status = RegDeleteKeyW(root, subKey.c_str());
  // A key that is already gone counts as removed.
  if (status == ERROR_SUCCESS || status == ERROR_FILE_NOT_FOUND) {
    lua_pushboolean(L, 1);
    return 1;
  }
  // The registry status is put into the last error so that Result can word it.
  SetLastError(static_cast<DWORD>(status));
  return Result(L, false, L"remove the registry key " + key);
}

// progress(done, total, text): false once the user has cancelled.
int Progress(lua_State* L) {
  // A done or total that is not an integer reads as 0.
  const double done = static_cast<double>(lua_tointegerx(L, 1, nullptr));
  const double total = static_cast<double>(lua_tointegerx(L, 2, nullptr));
  const std::wstring text = Utf8ToWide(Text(L, 3, "text"));
  lua_pushboolean(L, g_context->ui->Progress(done, total, text));
  return 1;
}

int ProgressClose(lua_State*) {
  g_context->ui->CloseProgress();
  return 0;
}

// message(text [, "info"|"error"|"question" [, silent_answer]])
int Message(lua_State* L) {
  const std::wstring text = Utf8ToWide(Text(L, 1, "text"));
  // The kind is "info" when argument 2 is absent or not a string.
  const std::string kind = lua_type(L, 2) == LUA_TSTRING ? Text(L, 2, "kind") : "info";
  MessageKind k = MessageKind::Info;
  if (kind == "error") k = MessageKind::Error;
  else if (kind == "question") k = MessageKind::Question;
  else if (kind != "info") throw ScriptError("unknown message kind " + kind);
  // The silent answer is true only when argument 3 is absent; an explicit nil gives false.
  const bool silentAnswer = lua_type(L, 3) == LUA_TNONE ? true : OptionalFlag(L, 3);
  lua_pushboolean(L, g_context->ui->Message(text, k, silentAnswer));
  return 1;
}

int Log(lua_State* L) {
  g_context->ui->Log(Utf8ToWide(Text(L, 1, "text")));
  return 0;
}

int SetCaption(lua_State* L) {
  g_context->ui->SetCaption(Utf8ToWide(Text(L, 1, "caption")));
  return 0;
}

// remove_after_exit(path): a file or an empty folder that is in use while the engine runs
// (the uninstaller itself); removed, in the order given, once it has ended.
int RemoveAfterExit(lua_State* L) {
  std::wstring path = Path(L, 1);
  while (path.size() > 3 && path.back() == L'\\') path.pop_back();
  if (path.find(L'"') != std::wstring::npos)
    throw ScriptError("a path may not hold a double quote");
  // Paths are kept in call order in context.removeAfterExit; nothing is removed here.
  g_context->removeAfterExit.push_back(path);
  return 0;
}

// Any std::exception, not only ScriptError, becomes a Lua error with its text; lua_error is called
// only after the catch block ends, so the exception and F's locals are gone before Lua jumps over
// these frames.
template <int (*F)(lua_State*)>
int Wrap(lua_State* L) {
  int results = 0;
  bool failed = false;
  try {
    results = F(L);
  } catch (const std::exception& e) {
    lua_pushstring(L, e.what());
    failed = true;
  }
  if (failed) return lua_error(L);
  return results;
}

int Traceback(lua_State* L) {
  // This is the message handler of the protected call; an error that is neither string nor number
  // gets the placeholder text, and the trace starts at level 1.
  const char* message = lua_tolstring(L, 1, nullptr);
  luaL_traceback(L, L, message ? message : "(an error without a message)", 1);
  return 1;
}

void SetText(lua_State* L, const char* field, const std::wstring& value) {
  PushText(L, value);
  lua_setfield(L, -2, field);
}

}  // namespace

ScriptEnd RunScript(EngineContext& context, const std::string& script,
                    const std::string& chunkName) {
  auto failed = [](std::wstring why) { return ScriptEnd{kExitScriptFault, std::move(why)}; };
  // g_context is set before any function can run and cleared again on every return path.
  g_context = &context;
  lua_State* L = luaL_newstate();
  if (!L) {
    g_context = nullptr;
    return failed(L"not enough memory to start the script");
  }
  const struct {
    const char* name;
    lua_CFunction open;
  } libraries[] = {{"_G", luaopen_base},
                   {"table", luaopen_table},
                   {"string", luaopen_string},
                   {"math", luaopen_math},
                   {"utf8", luaopen_utf8}};
  // Only base, table, string, math and utf8 are opened, each as a global; settop pops the copy
  // luaL_requiref leaves on the stack.
  for (const auto& lib : libraries) {
    luaL_requiref(L, lib.name, lib.open, 1);
    lua_settop(L, -2);
  }
  // No dofile, loadfile or require: scripts reach files only through `setup`, with
  // Unicode paths.
  for (const char* name : {"dofile", "loadfile", "require"}) {
    lua_pushnil(L);
    lua_setglobal(L, name);
  }
  // Scripts are text: `load` takes no precompiled chunks (whose bytes the loader does not
  // check), and nothing can make one.
  static const char kTextOnly[] =
      "local load, select = load, select\n"
      "string.dump = nil\n"
      "_G.load = function(chunk, name, mode, ...)\n"
      "  if select('#', ...) > 0 then return load(chunk, name, 't', ...) end\n"
      "  return load(chunk, name, 't')\n"
      "end\n";
  // The wrapper keeps the original load and select, and passes an environment on only when the
  // caller gave one, since load with an explicit nil would give the chunk a nil _ENV.
  if (luaL_loadbufferx(L, kTextOnly, sizeof kTextOnly - 1, "=setup", "t") != LUA_OK ||
      lua_pcallk(L, 0, 0, 0, 0, nullptr) != LUA_OK) {
    lua_close(L);
    g_context = nullptr;
    return failed(L"cannot prepare the script's environment");
  }
  const luaL_Reg functions[] = {{"folder", Wrap<Folder>},
                                {"entries", Wrap<Entries>},
                                {"extract", Wrap<Extract>},
                                {"read_entry", Wrap<ReadEntry>},
                                {"exists", Wrap<Exists>},
                                {"file_size", Wrap<FileSize>},
                                {"make_dirs", Wrap<MakeDirs>},
                                {"check_folder", Wrap<CheckFolder>},
                                {"remove_file", Wrap<RemoveFile>},
                                {"remove_dir", Wrap<RemoveDir>},
                                {"move_file", Wrap<ApiMoveFile>},
                                {"copy_file", Wrap<ApiCopyFile>},
                                {"write_file", Wrap<WriteTextFile>},
                                {"read_file", Wrap<ReadTextFile>},
                                {"shortcut", Wrap<Shortcut>},
                                {"reg_set", Wrap<RegSet>},
                                {"reg_get", Wrap<RegGet>},
                                {"reg_delete_key", Wrap<ApiRegDeleteKey>},
                                {"progress", Wrap<Progress>},
                                {"progress_close", Wrap<ProgressClose>},
                                {"message", Wrap<Message>},
                                {"log", Wrap<Log>},
                                {"set_caption", Wrap<SetCaption>},
                                {"remove_after_exit", Wrap<RemoveAfterExit>},
                                {nullptr, nullptr}};
  // Room is made for 40 fields, enough for the functions and the values set below.
  lua_createtable(L, 0, 40);
  luaL_setfuncs(L, functions, 0);
  const CommandLine& cl = context.commandLine;
  lua_pushboolean(L, cl.silent);
  lua_setfield(L, -2, "silent");
  // target_folder is set only when one was given on the command line, so scripts otherwise see
  // nil.
  if (!cl.targetFolder.empty()) SetText(L, "target_folder", cl.targetFolder);
  SetText(L, "engine", context.enginePath);
  SetText(L, "engine_folder", context.engineFolder);
  SetText(L, "log_file", context.ui->LogPath());
  // The mode follows whether setup data is present.
  lua_pushstring(L, context.archive ? "install" : "uninstall");
  lua_setfield(L, -2, "mode");
  // The command-line arguments become setup.args, numbered from 1.
  lua_createtable(L, static_cast<int>(cl.args.size()), 0);
  for (std::size_t i = 0; i < cl.args.size(); ++i) {
    PushText(L, cl.args[i]);
    lua_rawseti(L, -2, static_cast<lua_Integer>(i + 1));
  }
  lua_setfield(L, -2, "args");
  lua_setglobal(L, "setup");

  // Traceback sits at stack index 1 and is named as the message handler, so errors come back with
  // a stack trace.
  lua_pushcclosure(L, Traceback, 0);
  ScriptEnd end;
  // A leading "=" makes Lua use the chunk name in messages as it stands.
  const std::string chunk = "=" + chunkName;
  if (luaL_loadbufferx(L, script.data(), script.size(), chunk.c_str(), "t") != LUA_OK ||
      lua_pcallk(L, 0, 1, 1, 0, nullptr) != LUA_OK) {
    const char* message = lua_tolstring(L, -1, nullptr);
    std::wstring why = Utf8ToWide(message ? message : "unknown error");
    // A message that does not convert from UTF-8 gets this text instead.
    if (why.empty()) why = L"an error whose message is not UTF-8";
    end = failed(std::move(why));
  } else if (lua_isinteger(L, -1)) {
    const lua_Integer v = lua_tointegerx(L, -1, nullptr);
    // An integer from 0 to 255 is the exit code, so -1 or 300 give kExitScriptFault; returning
    // nothing or nil leaves end as constructed.
    end.exitCode = v < 0 || v > 255 ? kExitScriptFault : static_cast<int>(v);
  } else if (lua_type(L, -1) != LUA_TNIL) {
    end = failed(L"the script returned something other than an exit code");
  }
  lua_close(L);
  g_context = nullptr;
  return end;
}

}  // namespace vgengine
