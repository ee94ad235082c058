// Which existing folders setup may install into, told from the folder's owner and access
// list as plain values, so that the rule is tested on every platform; the Windows code
// only reads the list and names each trustee.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vgengine {

// SYSTEM, Administrators, TrustedInstaller, the administrator setup runs as and the owner
// this process gives what it makes (Administrators when elevated) are trusted; CREATOR OWNER stands
// for whoever makes a file inside, which is setup itself.
enum class ETrustee { kTrusted, kCreatorOwner, kOther };
enum class EAceType { kAllow, kDeny, kOther };

struct AccessEntry {
  EAceType type = EAceType::kAllow;
  bool inheritOnly = false;  // for what is made inside, not the folder itself
  std::uint32_t mask = 0;
  ETrustee trustee = ETrustee::kOther;
};

// Rights that let a holder put other files in the folder, replace, rename or delete what
// is in it, or change its access list or owner.
constexpr std::uint32_t kWritingRights =
    0x2 | 0x4 | 0x40 | 0x10000 | 0x40000 | 0x80000 | 0x10000000 | 0x40000000;

// Empty when only trusted accounts may change the folder `path` and what is made in it,
// else the reason it is refused, as a sentence naming the folder. `hasList` false is a
// folder without an access list, which lets everyone do everything.
std::string FolderWriteRefusal(const std::string& path, bool hasList, ETrustee owner,
                               const std::vector<AccessEntry>& entries);

}  // namespace vgengine

namespace vgengine {

// Whether two final paths (as GetFinalPathNameByHandleW gives them, with or without the
// "\\?\" prefix, "\\?\UNC\server\share" for a share) name the same folder: compared
// without the prefix and trailing backslashes, ignoring the case of ASCII letters. Final
// paths have long names and no trailing dots, so an 8.3 name or "C:\Folder." compares by
// what it stands for.
bool SameFinalPath(const std::wstring& a, const std::wstring& b);

// A folder's owner and access list as read back from the system, trustees as SID strings
// ("S-1-5-32-544"), entries in their order with their type, inheritance flags and rights.
struct ListedEntry {
  EAceType type = EAceType::kAllow;
  std::uint8_t flags = 0;
  std::uint32_t mask = 0;
  std::string sid;
  bool operator==(const ListedEntry& o) const {
    return type == o.type && flags == o.flags && mask == o.mask && sid == o.sid;
  }
};
struct FolderSecurity {
  std::string owner;
  bool isProtected = false;  // nothing inherited from the folder above
  std::vector<ListedEntry> entries;
};

// Whether the running program `self` is a remover copy the engine itself made for the
// uninstaller process `parent`: exactly <temp>\<prefix><parent>-<n>\<name> (n decimal digits,
// paths compared ignoring the case of ASCII letters), in a folder whose owner, protection
// and list (`actual`) are exactly those of a folder the engine makes now with the list it
// gives such folders (`expected`, which must have an owner and entries).
bool IsOwnRemoverCopy(const std::wstring& self, const std::wstring& temp,
                      const std::wstring& prefix, const std::wstring& name, std::uint32_t parent,
                      const FolderSecurity& actual, const FolderSecurity& expected);

}  // namespace vgengine
