/*
 * Removes one file or one empty folder through a handle opened on the item itself, so that the
 * check of its kind and the deletion act on the same object. RemoveByHandle does both steps and
 * reports the outcome as an ERemoved; the two public functions only choose which kind is expected.
 */
#include "safe_remove.h"

namespace vgengine {

namespace {

ERemoved RemoveByHandle(const std::wstring& path, bool folder) {
  // No write sharing and no delete sharing: nobody changes or swaps it meanwhile.
  HANDLE handle = CreateFileW(path.c_str(), DELETE | FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES,
                              FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    const DWORD code = GetLastError();
    // A missing item and a missing parent folder both report kAbsent instead of a failure.
    if (code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND) return ERemoved::kAbsent;
    SetLastError(code);
    return ERemoved::kFailed;
  }
  BY_HANDLE_FILE_INFORMATION info;
  ERemoved result = ERemoved::kFailed;
  DWORD code = 0;
  if (!GetFileInformationByHandle(handle, &info)) {
    code = GetLastError();
  } else if ((info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) ||
             ((info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) != folder) {
    result = ERemoved::kWrongKind;
  } else {
    // A read-only file refuses the delete disposition, so its attributes are cleared first; if
    // clearing fails, the next call reports it.
    if (!folder && (info.dwFileAttributes & FILE_ATTRIBUTE_READONLY)) {
      FILE_BASIC_INFO basic = {};
      basic.FileAttributes = FILE_ATTRIBUTE_NORMAL;
      SetFileInformationByHandle(handle, FileBasicInfo, &basic, sizeof basic);
    }
    FILE_DISPOSITION_INFO gone = {TRUE};
    // The item is removed once the last handle to it closes; a folder that still holds something
    // fails here.
    if (SetFileInformationByHandle(handle, FileDispositionInfo, &gone, sizeof gone)) {
      result = ERemoved::kRemoved;
    } else {
      code = GetLastError();
    }
  }
  CloseHandle(handle);
  // CloseHandle may change the last error, so the saved code is put back for callers that read
  // GetLastError after kFailed.
  if (result == ERemoved::kFailed) SetLastError(code);
  return result;
}

}  // namespace

ERemoved RemoveFileByHandle(const std::wstring& path) { return RemoveByHandle(path, false); }

ERemoved RemoveEmptyFolderByHandle(const std::wstring& path) { return RemoveByHandle(path, true); }

}  // namespace vgengine
