/*
 * Checks the folder rules used around installing and removing: whether an existing folder's owner
 * and access list let only administrators change it, whether two final paths name the same place,
 * and whether a running remover is the copy placed in its own protected temporary folder. The
 * tests build owner, access entries and paths as plain structures and pass them to the rule
 * functions, comparing the refusal text or the boolean answer.
 */
#include "folder_rules.h"

#include <gtest/gtest.h>

namespace vgengine {
namespace {

// Masks named by what they grant; the cases append entries with these or other masks to the
// baseline list.
constexpr std::uint32_t kFull = 0x1F01FF;
constexpr std::uint32_t kModify = 0x1301BF;
constexpr std::uint32_t kReadExecute = 0x1200A9;

// Program Files' own list: trusted accounts full, Users read and execute, CREATOR OWNER
// full on what is made inside.
std::vector<AccessEntry> ProgramFiles() {
  // Every case starts from this acceptable list, so the entries a case appends alone decide
  // whether the folder is refused.
  return {{EAceType::kAllow, false, kFull, ETrustee::kTrusted},
          {EAceType::kAllow, false, kReadExecute, ETrustee::kOther},
          {EAceType::kAllow, true, 0x10000000, ETrustee::kCreatorOwner}};
}

TEST(FolderRules, OnlyFoldersNobodyButAdministratorsMayChangeAreAccepted) {
  const struct {
    const char* name;
    bool hasList;
    ETrustee owner;
    std::vector<AccessEntry> extra;
    bool accepted;
  } cases[] = {
      {"Program Files' protection", true, ETrustee::kTrusted, {}, true},
      {"Authenticated Users may modify",
       true,
       ETrustee::kTrusted,
       {{EAceType::kAllow, false, kModify, ETrustee::kOther}},
       false},
      {"Users may add files (inherited-only entries count too)",
       true,
       ETrustee::kTrusted,
       {{EAceType::kAllow, true, 0x2, ETrustee::kOther}},
       false},
      {"Users may delete what is inside",
       true,
       ETrustee::kTrusted,
       {{EAceType::kAllow, false, 0x40, ETrustee::kOther}},
       false},
      {"a denial for Users changes nothing",
       true,
       ETrustee::kTrusted,
       {{EAceType::kDeny, false, kFull, ETrustee::kOther}},
       true},
      {"an entry of an unknown kind",
       true,
       ETrustee::kTrusted,
       {{EAceType::kOther, false, 0, ETrustee::kOther}},
       false},
      {"CREATOR OWNER on the folder itself",
       true,
       ETrustee::kTrusted,
       {{EAceType::kAllow, false, kFull, ETrustee::kCreatorOwner}},
       false},
      {"owned by a user", true, ETrustee::kOther, {}, false},
      {"no access list at all", false, ETrustee::kTrusted, {}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<AccessEntry> entries = ProgramFiles();
    entries.insert(entries.end(), c.extra.begin(), c.extra.end());
    // An empty result is acceptance; a deny entry leaves the result unchanged, while an unknown
    // entry kind, a missing list or an untrusted owner refuses.
    const std::string refusal = FolderWriteRefusal("C:\\Tools", c.hasList, c.owner, entries);
    if (c.accepted) {
      EXPECT_EQ(refusal, "");
    } else {
      // rfind at position 0 tests only the prefix, binding the message's start and path while
      // leaving the reason free.
      EXPECT_EQ(refusal.rfind("Setup cannot install into C:\\Tools: ", 0), 0u) << refusal;
    }
  }
}

}  // namespace
}  // namespace vgengine

namespace vgengine {
namespace {

TEST(FolderRules, FinalPathsCompareByWhatTheyName) {
  const struct {
    const wchar_t* a;
    const wchar_t* b;
    bool same;
  } cases[] = {
      {L"\\\\?\\C:\\Program Files\\Vellagard Web Converter",
       L"C:\\program files\\vellagard web converter\\", true},
      {L"\\\\?\\UNC\\srv\\share\\App", L"\\\\srv\\share\\app", true},
      {L"\\\\?\\C:\\Program Files\\Vellagard Web Converter",
       L"\\\\?\\C:\\Program Files\\Vellagard Web Converter Copy", false},
      {L"\\\\?\\C:\\Tools\\Vellagard", L"\\\\?\\D:\\Tools\\Vellagard", false},
      {L"", L"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(SameFinalPath(c.a, c.b), c.same) << c.a << " " << c.b;
}

// The copy counts only when the path is exactly the given file name directly inside temp\prefix
// plus 4242, a dash and digits (compared without case), and the folder's security matches the
// expected record.
TEST(FolderRules, OnlyTheRemoverCopyInItsOwnProtectedFolderIsOurs) {
  const std::wstring temp = L"C:\\Users\\ann\\AppData\\Local\\Temp";
  const std::string user = "S-1-5-21-1-2-3-1001";
  FolderSecurity made;
  made.owner = user;
  made.isProtected = true;
  made.entries = {{EAceType::kAllow, 3, kFull, "S-1-5-18"},
                  {EAceType::kAllow, 3, kFull, "S-1-5-32-544"},
                  {EAceType::kAllow, 3, kFull, user}};
  const auto ours = [&](const std::wstring& self, const FolderSecurity& actual) {
    return IsOwnRemoverCopy(self, temp, L"vellagard-remove-", L"vellagard-remove.exe", 4242, actual,
                            made);
  };
  // Suffixes 0 and 17 pass, while an empty or 0x suffix fails, so it must be digits.
  const std::wstring folder = temp + L"\\vellagard-remove-4242-0";
  EXPECT_TRUE(ours(folder + L"\\vellagard-remove.exe", made));
  EXPECT_TRUE(
      ours(L"c:\\users\\ANN\\appdata\\local\\temp\\Vellagard-Remove-4242-17\\"
           L"VELLAGARD-REMOVE.EXE",
           made));

  // By place and name: anything but the exact file in a folder named for this parent.
  for (const std::wstring& self : {
           temp + L"\\vellagard-remove-4243-0\\vellagard-remove.exe",  // another uninstaller's
           temp + L"\\vellagard-remove-4242-\\vellagard-remove.exe",
           temp + L"\\vellagard-remove-4242-0x\\vellagard-remove.exe",
           temp + L"\\vellagard-remove-4242-0\\sub\\vellagard-remove.exe",
           temp + L"\\vellagard-remove-4242-0\\other.exe",
           temp + L"\\vellagard-remove-4242-0\\xvellagard-remove.exe",
           temp + L"\\sub\\vellagard-remove-4242-0\\vellagard-remove.exe",
           std::wstring(L"C:\\Tools\\vellagard-remove-4242-0\\vellagard-remove.exe"),
       }) {
    EXPECT_FALSE(ours(self, made)) << std::string(self.begin(), self.end());
  }

  // By owner and list: a folder of that name someone else made or changed.
  const std::wstring self = folder + L"\\vellagard-remove.exe";
  FolderSecurity other = made;
  other.owner = "S-1-5-21-1-2-3-1002";
  EXPECT_FALSE(ours(self, other)) << "another owner";
  other = made;
  other.isProtected = false;
  EXPECT_FALSE(ours(self, other)) << "inherits from the folder above";
  other = made;
  // Swapping only two entries refuses, so the entry order is compared as well as the contents.
  std::swap(other.entries[0], other.entries[1]);
  EXPECT_FALSE(ours(self, other)) << "another order";
  other = made;
  other.entries.push_back({EAceType::kAllow, 3, kModify, "S-1-5-32-545"});
  EXPECT_FALSE(ours(self, other)) << "Users may change it";
  other = made;
  other.entries[2].mask = kReadExecute;
  EXPECT_FALSE(ours(self, other)) << "other rights";
  other = made;
  other.entries.pop_back();
  EXPECT_FALSE(ours(self, other)) << "an entry less";
  // Two default records still refuse, so a failed read of the security never counts as a match.
  EXPECT_FALSE(IsOwnRemoverCopy(self, temp, L"vellagard-remove-", L"vellagard-remove.exe", 4242,
                                FolderSecurity(), FolderSecurity()))
      << "nothing could be read";
}

}  // namespace
}  // namespace vgengine
