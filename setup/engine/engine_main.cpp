// qvsetup.exe: the setup engine. setup.exe writes it (and lua5.3.dll, which the engine does
// not use: Lua is linked into it) to a temporary folder and starts it with the user's
// command line and the hand-off arguments; it checks the setup data, then runs the install
// script the setup data carries. Copied into the installed folder as the uninstaller, it
// runs the uninstall script found beside it, and loads no library from there.
#include <windows.h>
#include <aclapi.h>
#include <commctrl.h>
#include <objbase.h>
#include <sddl.h>

#include <string>

#include "command_line.h"
#include "engine_ui.h"
#include "exit_codes.h"
#include "folder_rules.h"
#include "platform/access_lists.h"
#include "platform/win32_elevation.h"
#include "safe_remove.h"
#include "script_api.h"
#include "setup_archive.h"

using namespace vgengine;

namespace {

std::wstring OwnPath() {
  std::wstring buf(32768, L'\0');
  const DWORD n = GetModuleFileNameW(nullptr, &buf[0], static_cast<DWORD>(buf.size()));
  buf.resize(n);
  return buf;
}

std::wstring FolderOf(const std::wstring& path) {
  const std::size_t slash = path.find_last_of(L"\\/");
  return slash == std::wstring::npos ? std::wstring() : path.substr(0, slash);
}

std::wstring TempFolder() {
  wchar_t buf[MAX_PATH + 1];
  const DWORD n = GetTempPathW(MAX_PATH + 1, buf);
  if (n == 0 || n > MAX_PATH) return std::wstring();
  std::wstring path(buf, n);
  if (!path.empty() && path.back() == L'\\') path.pop_back();
  return path;
}

constexpr wchar_t kRemoverPrefix[] = L"vellagard-remove-";
constexpr wchar_t kRemoverName[] = L"vellagard-remove.exe";

std::string UserSid() {
  HANDLE token = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return std::string();
  alignas(8) unsigned char buffer[512];
  DWORD needed = 0;
  std::string sid;
  LPWSTR text = nullptr;
  if (GetTokenInformation(token, TokenUser, buffer, sizeof buffer, &needed) &&
      ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(buffer)->User.Sid, &text)) {
    sid = WideToUtf8(text);
    LocalFree(text);
  }
  CloseHandle(token);
  return sid;
}

std::string SidText(PSID sid) {
  LPWSTR text = nullptr;
  if (!sid || !ConvertSidToStringSidW(sid, &text)) return std::string();
  std::string result = WideToUtf8(text);
  LocalFree(text);
  return result;
}

// The owner and access list of a security descriptor, as plain values.
FolderSecurity SecurityOf(PSECURITY_DESCRIPTOR descriptor, PSID owner, PACL dacl) {
  FolderSecurity security;
  security.owner = SidText(owner);
  SECURITY_DESCRIPTOR_CONTROL control = 0;
  DWORD revision = 0;
  security.isProtected = GetSecurityDescriptorControl(descriptor, &control, &revision) &&
                         (control & SE_DACL_PROTECTED) != 0;
  for (DWORD i = 0; dacl && i < dacl->AceCount; ++i) {
    void* ace = nullptr;
    if (!GetAce(dacl, i, &ace)) return FolderSecurity();
    const auto* header = static_cast<const ACE_HEADER*>(ace);
    ListedEntry entry;
    entry.flags = header->AceFlags;
    if (header->AceType == ACCESS_ALLOWED_ACE_TYPE || header->AceType == ACCESS_DENIED_ACE_TYPE) {
      // Both kinds have the same layout: header, mask, then the trustee's SID.
      auto* allowed = static_cast<ACCESS_ALLOWED_ACE*>(ace);
      entry.type = header->AceType == ACCESS_ALLOWED_ACE_TYPE ? EAceType::kAllow : EAceType::kDeny;
      entry.mask = allowed->Mask;
      entry.sid = SidText(&allowed->SidStart);
    } else {
      entry.type = EAceType::kOther;
    }
    security.entries.push_back(entry);
  }
  return security;
}

// The access list StartRemover gives a remover's folder.
std::wstring RemoverFolderAccessList() {
  return Utf8ToWide(vgsetup::PrivateFolderAccessList(UserSid(), vgsetup::IsElevated()));
}

FolderSecurity SecurityOfFolder(const std::wstring& folder) {
  FolderSecurity security;
  PSID owner = nullptr;
  PACL dacl = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (GetNamedSecurityInfoW(folder.c_str(), SE_FILE_OBJECT,
                            OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION, &owner, nullptr,
                            &dacl, nullptr, &descriptor) == ERROR_SUCCESS) {
    security = SecurityOf(descriptor, owner, dacl);
  }
  if (descriptor) LocalFree(descriptor);
  return security;
}

// The owner and list that a folder made now with the remover folder's list has, as the
// system keeps them: made beside the remover folders for a moment and read back.
FolderSecurity FreshRemoverFolderSecurity() {
  FolderSecurity security;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(
          RemoverFolderAccessList().c_str(), SDDL_REVISION_1, &descriptor, nullptr)) {
    return security;
  }
  SECURITY_ATTRIBUTES attributes = {sizeof attributes, descriptor, FALSE};
  const std::wstring base =
      TempFolder() + L"\\vellagard-check-" + std::to_wstring(GetCurrentProcessId()) + L"-";
  for (int n = 0; n < 100; ++n) {
    const std::wstring folder = base + std::to_wstring(n);
    if (CreateDirectoryW(folder.c_str(), &attributes)) {
      security = SecurityOfFolder(folder);
      RemoveDirectoryW(folder.c_str());
      break;
    }
    if (GetLastError() != ERROR_ALREADY_EXISTS) break;
  }
  LocalFree(descriptor);
  return security;
}

// Whether `self` is a remover copy that this engine made for the uninstaller `parent`, in
// a helper folder directly in the temporary folder as StartRemover names and protects it
// (see IsOwnRemoverCopy in folder_rules.h). Who made the folder is told by its owner and
// its exact list, compared with those of a folder made now in the same way, not by its
// name alone.
bool IsOwnRemoverCopy(const std::wstring& self, std::uint32_t parent) {
  const FolderSecurity expected = FreshRemoverFolderSecurity();
  return vgengine::IsOwnRemoverCopy(self, TempFolder(), kRemoverPrefix, kRemoverName, parent,
                                    SecurityOfFolder(FolderOf(self)), expected);
}

// The helper that an uninstaller leaves behind: waits until the uninstaller has ended, then
// removes its files and folder, and asks Windows to remove this copy and its helper folder
// at the next restart. Files are removed as files and folders only when empty; nothing is
// followed through a link.
int RunRemover(const CommandLine& cl, const std::wstring& self) {
  if (!IsOwnRemoverCopy(self, cl.removerParent)) return kExitUsage;
  if (HANDLE parent = OpenProcess(SYNCHRONIZE, FALSE, cl.removerParent)) {
    WaitForSingleObject(parent, 120000);
    CloseHandle(parent);
  }
  for (const std::wstring& path : cl.removerPaths) {
    for (int attempt = 0; attempt < 50; ++attempt) {
      const DWORD a = GetFileAttributesW(path.c_str());
      if (a == INVALID_FILE_ATTRIBUTES) break;
      const ERemoved r = (a & FILE_ATTRIBUTE_DIRECTORY) ? RemoveEmptyFolderByHandle(path)
                                                        : RemoveFileByHandle(path);
      if (r != ERemoved::kFailed || GetLastError() == ERROR_DIR_NOT_EMPTY) break;
      Sleep(100);
    }
  }
  MoveFileExW(self.c_str(), nullptr, MOVEFILE_DELAY_UNTIL_REBOOT);
  MoveFileExW(FolderOf(self).c_str(), nullptr, MOVEFILE_DELAY_UNTIL_REBOOT);
  return kExitDone;
}

// The remover runs elevated from a copy, as the uninstaller cannot remove itself: the copy
// goes into a fresh folder of its own with the launcher's protected access list (nobody
// but Administrators and SYSTEM may write to it), is held open without write or delete
// sharing until it has started, and is started from there.
bool StartRemover(const EngineContext& context) {
  const std::wstring sddl = RemoverFolderAccessList();
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl.c_str(), SDDL_REVISION_1,
                                                            &descriptor, nullptr)) {
    return false;
  }
  SECURITY_ATTRIBUTES attributes = {sizeof attributes, descriptor, FALSE};
  const std::wstring pid = std::to_wstring(GetCurrentProcessId());
  std::wstring folder;
  for (int n = 0; n < 1000 && folder.empty(); ++n) {
    const std::wstring candidate =
        TempFolder() + L"\\" + kRemoverPrefix + pid + L"-" + std::to_wstring(n);
    if (CreateDirectoryW(candidate.c_str(), &attributes)) folder = candidate;
    else if (GetLastError() != ERROR_ALREADY_EXISTS) break;  // never an existing one
  }
  LocalFree(descriptor);
  if (folder.empty()) return false;
  const std::wstring copy = folder + L"\\" + kRemoverName;
  HANDLE held = INVALID_HANDLE_VALUE;
  if (CopyFileW(context.enginePath.c_str(), copy.c_str(), TRUE)) {
    held = CreateFileW(copy.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                       FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  }
  bool started = false;
  if (held != INVALID_HANDLE_VALUE) {
    std::wstring command = L"\"" + copy + L"\" __QVREMOVE:" + pid;
    for (const std::wstring& path : context.removeAfterExit) command += L" \"" + path + L"\"";
    STARTUPINFOW start = {};
    start.cb = sizeof start;
    PROCESS_INFORMATION process = {};
    started = CreateProcessW(copy.c_str(), &command[0], nullptr, nullptr, FALSE,
                             CREATE_NO_WINDOW | DETACHED_PROCESS, nullptr, folder.c_str(), &start,
                             &process) != FALSE;
    if (started) {
      CloseHandle(process.hThread);
      CloseHandle(process.hProcess);
    }
    CloseHandle(held);
  }
  if (!started) {
    DeleteFileW(copy.c_str());
    RemoveDirectoryW(folder.c_str());
  }
  return started;
}

constexpr wchar_t kUninstallKey[] =
    L"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Vellagard Web Converter";

// The final path of an existing folder (long names, no trailing dots, links resolved),
// empty when it cannot be opened.
std::wstring FinalPath(const std::wstring& path) {
  HANDLE folder = CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (folder == INVALID_HANDLE_VALUE) return std::wstring();
  std::wstring buf(32768, L'\0');
  const DWORD n = GetFinalPathNameByHandleW(folder, &buf[0], static_cast<DWORD>(buf.size()),
                                            FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
  CloseHandle(folder);
  if (n == 0 || n >= buf.size()) return std::wstring();
  buf.resize(n);
  return buf;
}

// The installed folder as the Uninstall registry key names it, empty when there is none.
std::wstring RegisteredInstallFolder() {
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kUninstallKey, 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS) {
    return std::wstring();
  }
  std::wstring value(1024, L'\0');
  DWORD type = 0;
  DWORD size = static_cast<DWORD>(value.size() * sizeof(wchar_t));
  const LSTATUS status = RegQueryValueExW(key, L"InstallLocation", nullptr, &type,
                                          reinterpret_cast<BYTE*>(&value[0]), &size);
  RegCloseKey(key);
  if (status != ERROR_SUCCESS || type != REG_SZ) return std::wstring();
  value.resize(size / sizeof(wchar_t));
  while (!value.empty() && value.back() == L'\0') value.pop_back();
  return value;
}

int Run() {
  const CommandLine cl = ParseCommandLine(AfterProgramName(GetCommandLineW()));
  const std::wstring self = OwnPath();
  if (cl.remover && cl.error.empty()) return RunRemover(cl, self);

  std::wstring logPath = cl.logPath;
  if (logPath.empty()) logPath = TempFolder() + L"\\Vellagard Web Converter Setup.log";
  EngineUi ui(cl.silent, logPath);
  const bool installing = cl.handOff.present;
  if (!installing) ui.SetCaption(L"Vellagard Web Converter Uninstall");
  ui.Log(std::wstring(installing ? L"setup" : L"uninstall") + L" started: " + GetCommandLineW());

  if (!cl.error.empty()) {
    ui.Message(L"This setup was started with a command line it cannot use: " + cl.error + L".",
               MessageKind::Error);
    return kExitUsage;
  }

  EngineContext context;
  context.commandLine = cl;
  context.enginePath = self;
  context.engineFolder = FolderOf(self);
  context.ui = &ui;

  SetupArchive archive;
  std::string script;
  std::string chunkName;
  std::wstring error;
  if (installing) {
    if (!archive.Open(cl.handOff.archivePath, cl.handOff.archiveOffset, cl.handOff.totalSize,
                      cl.handOff.compressionType, &error)) {
      ui.Message(error + L"\n\nNothing was installed.", MessageKind::Error);
      return kExitBadSetupFile;
    }
    if (!archive.Read(
            "install.lua",
            [&](const char* p, std::size_t n) {
              if (script.size() + n > (1u << 20)) return false;
              script.append(p, n);
              return true;
            },
            &error)) {
      if (error.empty()) error = L"its install script is larger than 1 MiB.";
      ui.Message(L"The setup file " + cl.handOff.archivePath + L" cannot be used: " + error +
                     L"\n\nNothing was installed.",
                 MessageKind::Error);
      return kExitBadSetupFile;
    }
    context.archive = &archive;
    chunkName = "install.lua";
  } else {
    // The uninstaller runs elevated: only from the folder setup registered, so that the
    // genuine program copied next to files of someone else's never runs those.
    const std::wstring registered = RegisteredInstallFolder();
    if (!SameFinalPath(FinalPath(context.engineFolder), FinalPath(registered))) {
      ui.Message(
          L"This uninstaller runs only from the folder Vellagard Web Converter is "
          L"installed in" +
              (registered.empty()
                   ? std::wstring(L", and it is not installed.")
                   : L" (" + registered + L"), not from " + context.engineFolder + L"."),
          MessageKind::Error);
      return kExitUsage;
    }
    const std::wstring path = context.engineFolder + L"\\uninstall.lua";
    HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
      ui.Message(
          L"This program is started by setup.exe, or it removes an installed program "
          L"with the uninstall script beside it; there is no " +
              path + L".",
          MessageKind::Error);
      return kExitUsage;
    }
    char buf[65536];
    DWORD got = 0;
    while (ReadFile(file, buf, sizeof buf, &got, nullptr) && got > 0 &&
           script.size() < (1u << 20)) {
      script.append(buf, got);
    }
    CloseHandle(file);
    chunkName = "uninstall.lua";
  }

  const ScriptEnd end = RunScript(context, script, chunkName);
  ui.CloseProgress();
  if (!end.failure.empty()) {
    ui.Message(L"The " + std::wstring(installing ? L"install" : L"uninstall") +
                   L" script failed: " + end.failure,
               MessageKind::Error);
    return end.exitCode;
  }
  const int code = end.exitCode;
  if (code == kExitDone && !context.removeAfterExit.empty() && !StartRemover(context)) {
    ui.Log(L"could not start the helper that removes the uninstaller's own files");
  }
  ui.Log(L"finished with exit code " + std::to_wstring(code));
  return code;
}

}  // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
  // Before anything is loaded: libraries come from the system folder only, never from
  // beside the program (where whoever could write there would have planted one) nor from
  // the current directory. SetDllDirectoryW("") is the fallback where the call is missing.
  typedef BOOL(WINAPI * SetDefaultDllDirectoriesFn)(DWORD);
  const auto setDefault =
      reinterpret_cast<SetDefaultDllDirectoriesFn>(reinterpret_cast<void (*)(void)>(
          GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "SetDefaultDllDirectories")));
  if (!setDefault || !setDefault(0x00000800 /* LOAD_LIBRARY_SEARCH_SYSTEM32 */)) {
    SetDllDirectoryW(L"");
  }
  INITCOMMONCONTROLSEX controls = {sizeof controls, ICC_PROGRESS_CLASS | ICC_STANDARD_CLASSES};
  InitCommonControlsEx(&controls);
  const HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  const int code = Run();
  if (SUCCEEDED(com)) CoUninitialize();
  return code;
}
