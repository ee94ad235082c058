// The access lists, in SDDL form, of the folders the launcher and the setup engine make.
//
// Plain text, so that the exact lists are checked by the tests on every platform; the
// Windows code only converts them (ConvertStringSecurityDescriptorToSecurityDescriptorW).
// Every list is protected ("P"): nothing is inherited from the folder above.
#pragma once

#include <string>

namespace vgsetup {

// Read, execute and list, nothing more (FILE_GENERIC_READ | FILE_GENERIC_EXECUTE).
constexpr const char* kReadAndExecute = "0x1200a9";
// NT SERVICE\TrustedInstaller, which owns and controls the system's program folders.
constexpr const char* kTrustedInstallerSid =
    "S-1-5-80-956008885-3418522649-1831038044-1853292631-2271478464";

// A folder a program is started from: Administrators and SYSTEM full control, and the
// user `userSid` (the owner's rights "OW" when unknown) full control while not elevated.
// An elevated user's unelevated processes run with the same account, so there the user
// may only read and execute, and a High mandatory label keeps any process below high
// integrity from writing to the folder or what is made inside it.
inline std::string PrivateFolderAccessList(const std::string& userSid, bool elevated) {
  const std::string user = userSid.empty() ? std::string("OW") : userSid;
  const std::string base = "D:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)";
  if (!elevated) return base + "(A;OICI;FA;;;" + user + ")";
  return base + "(A;OICI;" + kReadAndExecute + ";;;" + user + ")S:(ML;OICI;NW;;;HI)";
}

// A folder shared by all users: Administrators and SYSTEM full control, Users read and
// execute.
inline std::string SharedFolderAccessList() {
  return std::string("D:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)(A;OICI;") + kReadAndExecute + ";;;BU)";
}

// A folder setup installs programs into, protected as the system's Program Files folder
// is: Administrators, SYSTEM and TrustedInstaller full control, Users read and execute.
inline std::string ProgramFolderAccessList() {
  return std::string("D:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)(A;OICI;FA;;;") + kTrustedInstallerSid +
         ")(A;OICI;" + kReadAndExecute + ";;;BU)";
}

}  // namespace vgsetup
