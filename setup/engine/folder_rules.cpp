#include "folder_rules.h"

namespace vgengine {

std::string FolderWriteRefusal(const std::string& path, bool hasList, ETrustee owner,
                               const std::vector<AccessEntry>& entries) {
  const std::string head = "Setup cannot install into " + path + ": ";
  const std::string tail =
      " Choose another folder with /D=, or take that right away from them first.";
  if (owner != ETrustee::kTrusted) {
    return head + "it belongs to a user who is not an administrator." + tail;
  }
  if (!hasList) return head + "it has no access list, so everyone may change it." + tail;
  for (const AccessEntry& e : entries) {
    if (e.type == EAceType::kDeny) continue;
    // An entry of a kind not understood here may grant anything.
    const bool grants = e.type == EAceType::kOther || (e.mask & kWritingRights) != 0;
    if (!grants) continue;
    if (e.trustee == ETrustee::kTrusted) continue;
    if (e.trustee == ETrustee::kCreatorOwner && e.inheritOnly) continue;
    return head + "users other than administrators may change what is in it." + tail;
  }
  return std::string();
}

}  // namespace vgengine
