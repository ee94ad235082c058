// The exact access lists the launcher and the setup engine give the folders they make.
#include "platform/access_lists.h"

#include <gtest/gtest.h>

namespace vgsetup {
namespace {

TEST(access_lists, private_folder_of_an_elevated_user_is_read_only_to_the_user_and_labelled_high) {
  const std::string sid = "S-1-5-21-1-2-3-1001";
  EXPECT_EQ(PrivateFolderAccessList(sid, true),
            "D:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)(A;OICI;0x1200a9;;;S-1-5-21-1-2-3-1001)"
            "S:(ML;OICI;NW;;;HI)");
  // Unelevated, the user is on a par with the processes that could swap the files anyway.
  EXPECT_EQ(PrivateFolderAccessList(sid, false),
            "D:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)(A;OICI;FA;;;S-1-5-21-1-2-3-1001)");
  EXPECT_EQ(PrivateFolderAccessList("", false),
            "D:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)(A;OICI;FA;;;OW)");
}

TEST(access_lists, shared_and_program_folders) {
  EXPECT_EQ(SharedFolderAccessList(), "D:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)(A;OICI;0x1200a9;;;BU)");
  EXPECT_EQ(ProgramFolderAccessList(),
            "D:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)"
            "(A;OICI;FA;;;S-1-5-80-956008885-3418522649-1831038044-1853292631-2271478464)"
            "(A;OICI;0x1200a9;;;BU)");
}

}  // namespace
}  // namespace vgsetup
