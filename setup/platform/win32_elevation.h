// Whether the process runs elevated, for the launcher and the setup engine alike (both
// give a folder they make a stricter access list then, see access_lists.h). Windows only.
#pragma once

#include <windows.h>

namespace vgsetup {

// True when the process holds a full administrator token.
inline bool IsElevated() {
  HANDLE token = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return false;
  TOKEN_ELEVATION elevation = {};
  DWORD needed = 0;
  const bool elevated =
      GetTokenInformation(token, TokenElevation, &elevation, sizeof elevation, &needed) &&
      elevation.TokenIsElevated != 0;
  CloseHandle(token);
  return elevated;
}

}  // namespace vgsetup
