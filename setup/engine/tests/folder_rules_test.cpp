#include "folder_rules.h"

#include <gtest/gtest.h>

namespace vgengine {
namespace {

constexpr std::uint32_t kFull = 0x1F01FF;
constexpr std::uint32_t kModify = 0x1301BF;
constexpr std::uint32_t kReadExecute = 0x1200A9;

// Program Files' own list: trusted accounts full, Users read and execute, CREATOR OWNER
// full on what is made inside.
std::vector<AccessEntry> ProgramFiles() {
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
    const std::string refusal = FolderWriteRefusal("C:\\Tools", c.hasList, c.owner, entries);
    if (c.accepted) {
      EXPECT_EQ(refusal, "");
    } else {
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

}  // namespace
}  // namespace vgengine
