// One line per failure: an input picture by its path, any other file by its role first.
#include <gtest/gtest.h>

#include "core/failure.h"

namespace vg {
namespace {

// An input picture is named by its path alone. Other roles put a phrase such as "the installed
// viewer" or "the smaller copy" before the path. An empty reason drops both the colon and the
// reason text.
TEST(failure_test, a_failure_reads_as_one_line_naming_the_file_by_its_role) {
  struct Case {
    Failure failure;
    const char* line;
  };
  const Case cases[] = {
      {{"/in/a.jpg", EFileRole::kImage, "cannot read the file"}, "/in/a.jpg: cannot read the file"},
      {{"/in/a.jpg", EFileRole::kImage, ""}, "/in/a.jpg"},
      {{"/usr/share/vellagard/vgi.js", EFileRole::kInstalledViewer, "not found"},
       "the installed viewer /usr/share/vellagard/vgi.js: not found"},
      {{"/out/a_0800_0600_C_0320_0240.class", EFileRole::kCopy, ""},
       "the smaller copy /out/a_0800_0600_C_0320_0240.class"},
  };
  for (const Case& c : cases) EXPECT_EQ(DescribeFailure(c.failure), c.line);
}

// A Result tests true when it holds a value, which is read with *. It tests false when it holds
// the Failure, which is read with failure(). A Failure converts directly into a Result<int>.
TEST(failure_test, a_result_holds_the_value_or_the_failure) {
  const Result<int> made = 7;
  ASSERT_TRUE(made);
  EXPECT_EQ(*made, 7);
  const Result<int> failed = Failure{"/out", EFileRole::kTargetFolder, "no such folder"};
  ASSERT_FALSE(failed);
  EXPECT_EQ(DescribeFailure(failed.failure()), "the target folder /out: no such folder");
}

}  // namespace
}  // namespace vg
