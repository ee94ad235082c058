// Removing what the uninstall record or the remover names, without ever following a link:
// the item is opened as what it is (a reparse point is opened as itself) and removed
// through that handle, only when it is of the expected kind.
#pragma once

#include <windows.h>

#include <string>

namespace vgengine {

enum class ERemoved { kRemoved, kAbsent, kWrongKind, kFailed };

// A plain file (not a folder, not a link). On kFailed, GetLastError tells why.
ERemoved RemoveFileByHandle(const std::wstring& path);
// An empty folder that is not a reparse point. A folder that still holds something fails
// with ERROR_DIR_NOT_EMPTY.
ERemoved RemoveEmptyFolderByHandle(const std::wstring& path);

}  // namespace vgengine
