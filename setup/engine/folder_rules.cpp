/*
 * Decides from plain values whether an existing folder may receive an install, and whether a
 * running program is a remover copy the engine made itself. FolderWriteRefusal checks the owner
 * first, then a missing list, then each entry in order, and the first failing check gives the
 * reason. SameFinalPath and IsOwnRemoverCopy compare paths only after lowering ASCII letters, so
 * other letters must match exactly.
 */
#include "folder_rules.h"

namespace vgengine {

std::string FolderWriteRefusal(const std::string& path, bool hasList, ETrustee owner,
                               const std::vector<AccessEntry>& entries) {
  const std::string head = "Setup cannot install into " + path + ": ";
  const std::string tail =
      " Choose another folder with /D=, or take that right away from them first.";
  // The owner of an object can always rewrite its access list, so an untrusted owner is refused
  // before any entry is read.
  if (owner != ETrustee::kTrusted) {
    return head + "it belongs to a user who is not an administrator." + tail;
  }
  if (!hasList) return head + "it has no access list, so everyone may change it." + tail;
  for (const AccessEntry& e : entries) {
    // Deny entries are skipped: only entries that grant are weighed, and the first granting entry
    // for an untrusted trustee refuses the folder.
    if (e.type == EAceType::kDeny) continue;
    // An entry of a kind not understood here may grant anything.
    const bool grants = e.type == EAceType::kOther || (e.mask & kWritingRights) != 0;
    if (!grants) continue;
    if (e.trustee == ETrustee::kTrusted) continue;
    // A CREATOR OWNER entry that applies only to what is made inside goes to whoever makes it,
    // which is setup; one that also covers the folder itself is refused.
    if (e.trustee == ETrustee::kCreatorOwner && e.inheritOnly) continue;
    return head + "users other than administrators may change what is in it." + tail;
  }
  return std::string();
}

}  // namespace vgengine

namespace vgengine {

namespace {

std::wstring Plain(std::wstring p) {
  // "\\?\UNC\srv\sh" loses its eight-character prefix and gets "\\" back as "\\srv\sh"; "\\?\C:\x"
  // loses four characters and becomes "C:\x".
  if (p.compare(0, 8, L"\\\\?\\UNC\\") == 0) {
    p = L"\\\\" + p.substr(8);
  } else if (p.compare(0, 4, L"\\\\?\\") == 0) {
    p = p.substr(4);
  }
  while (p.size() > 3 && p.back() == L'\\') p.pop_back();
  for (wchar_t& c : p) {
    if (c >= L'A' && c <= L'Z') c = static_cast<wchar_t>(c - L'A' + L'a');
  }
  return p;
}

}  // namespace

bool SameFinalPath(const std::wstring& a, const std::wstring& b) {
  // An empty path never matches, not even another empty one.
  return !a.empty() && !b.empty() && Plain(a) == Plain(b);
}

bool IsOwnRemoverCopy(const std::wstring& self, const std::wstring& temp,
                      const std::wstring& prefix, const std::wstring& name, std::uint32_t parent,
                      const FolderSecurity& actual, const FolderSecurity& expected) {
  const auto lower = [](std::wstring p) {
    for (wchar_t& c : p) {
      if (c >= L'A' && c <= L'Z') c = static_cast<wchar_t>(c - L'A' + L'a');
    }
    return p;
  };
  if (temp.empty() || name.empty()) return false;
  const std::wstring head = lower(temp + L"\\" + prefix + std::to_wstring(parent) + L"-");
  const std::wstring tail = lower(L"\\" + name);
  const std::wstring path = lower(self);
  if (path.size() <= head.size() + tail.size() || path.compare(0, head.size(), head) != 0 ||
      path.compare(path.size() - tail.size(), tail.size(), tail) != 0) {
    return false;
  }
  for (std::size_t i = head.size(); i < path.size() - tail.size(); ++i) {
    if (path[i] < L'0' || path[i] > L'9') return false;
  }
  // An expected value with no owner or no entries never matches; entries are compared in order on
  // type, flags, mask and SID, so the same entries in another order fail.
  return !expected.owner.empty() && !expected.entries.empty() && actual.owner == expected.owner &&
         actual.isProtected == expected.isProtected && actual.entries == expected.entries;
}

}  // namespace vgengine
