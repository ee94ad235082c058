#include "core/atomic_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "core/tests/hang_guard.h"
#include "core/tests/test_util.h"

namespace vg {
namespace {

using test::ReadBytes;
using test::TempDir;
using test::WriteBytes;

// Unnamed temporary files (Linux) and named ones (elsewhere, and where the file system
// has no unnamed files), for a target that exists and one that does not yet.
TEST(atomic_file_test, target_appears_only_on_commit) {
  for (bool named : {false, true}) {
    for (bool exists : {true, false}) {
      TempDir dir;
      if (exists) WriteBytes(dir / "page.html", "old");
      UseNamedTemporaryFilesOnly(named);
      {
        CAtomicFile f(dir / "page.html");
        ASSERT_TRUE(f.Open());
        ASSERT_TRUE(f.Write("new text"));
        EXPECT_EQ(ReadBytes(dir / "page.html"), exists ? "old" : "");
        const auto during = test::ListFolder(dir.path());
        EXPECT_EQ(during.size(), (named ? 1u : 0u) + (exists ? 1u : 0u)) << named;
        for (const auto& name : during) {
          if (name != "page.html") {
            EXPECT_TRUE(IsTemporaryFileName(name)) << name;
          }
        }
        ASSERT_TRUE(f.Commit());
        EXPECT_FALSE(f.Unchanged());
      }
      UseNamedTemporaryFilesOnly(false);
      EXPECT_EQ(ReadBytes(dir / "page.html"), "new text");
      EXPECT_EQ(test::ListFolder(dir.path()), std::vector<std::string>{"page.html"});
    }
  }
}

// The temporary name has a fixed short length, so a target of the longest name the file
// system takes can be written.
TEST(atomic_file_test, longest_name_can_be_written) {
  for (bool named : {false, true}) {
    TempDir dir;
    const std::string name = std::string(250, 'n') + ".html";
    WriteBytes(dir / name, "old");
    UseNamedTemporaryFilesOnly(named);
    CAtomicFile f(dir / name);
    EXPECT_TRUE(f.Open() && f.Write("new") && f.Commit()) << named << ": " << f.Error().message();
    UseNamedTemporaryFilesOnly(false);
    EXPECT_EQ(ReadBytes(dir / name), "new");
  }
}

TEST(atomic_file_test, temporary_names) {
  for (const char* name : {".vgtmp-0123456789abcdef", ".vgtmp-ffffffffffffffff",
                           ".a.jpg.vgtmp-123-4-0", ".My photo_0800_0600_C.class.vgtmp-99-0-15"}) {
    EXPECT_TRUE(IsTemporaryFileName(name)) << name;
  }
  for (const char* name :
       {"", ".vgtmp-", ".vgtmp-0123456789abcde", ".vgtmp-0123456789abcdef0",
        ".vgtmp-0123456789ABCDEF", "vgtmp-0123456789abcdef", ".vgtmp-0123456789abcdeg",
        "a.jpg.vgtmp-1-2-3", ".a.jpg.vgtmp-1-2", ".a.jpg.vgtmp-1-2-x", ".a.jpg.vgtmp--2-3",
        "..vgtmp-1-2-3", "page.html", ".vgtmp-1-2-3-4"}) {
    EXPECT_FALSE(IsTemporaryFileName(name)) << name;
  }
}

// Another run's clean-up at the writer's most exposed moments (just after the named
// temporary file is created, just before it replaces the target) leaves the live
// writer's file alone, and the write completes.
std::size_t g_removedByCleanup = 0;
bool g_cleanupRan = false;

TEST(atomic_file_test, cleanup_meeting_a_live_writer_removes_nothing) {
  TempDir dir;
  WriteBytes(dir / "page.html", "old");
  UseNamedTemporaryFilesOnly(true);
  g_removedByCleanup = 0;
  g_cleanupRan = false;
  SetWriterStepHookForTests([](const std::filesystem::path& folder) {
    g_removedByCleanup += RemoveStaleTemporaryFiles(folder);
    g_cleanupRan = true;
  });
  CAtomicFile f(dir / "page.html");
  const bool written = f.Open() && f.Write("new text") && f.Commit();
  SetWriterStepHookForTests(nullptr);
  UseNamedTemporaryFilesOnly(false);
  ASSERT_TRUE(g_cleanupRan);
  EXPECT_EQ(g_removedByCleanup, 0u);
  EXPECT_TRUE(written) << f.Error().message();
  EXPECT_EQ(ReadBytes(dir / "page.html"), "new text");
  EXPECT_EQ(test::ListFolder(dir.path()), std::vector<std::string>{"page.html"});
}

TEST(atomic_file_test, dropped_without_commit_leaves_nothing) {
  TempDir dir;
  WriteBytes(dir / "page.html", "old");
  {
    CAtomicFile f(dir / "page.html");
    ASSERT_TRUE(f.Open());
    ASSERT_TRUE(f.Write("half"));
  }
  EXPECT_EQ(ReadBytes(dir / "page.html"), "old");
  EXPECT_EQ(test::ListFolder(dir.path()), std::vector<std::string>{"page.html"});
}

TEST(atomic_file_test, missing_folder_fails_to_open) {
  TempDir dir;
  CAtomicFile f(dir / "nope" / "page.html");
  EXPECT_FALSE(f.Open());
  EXPECT_FALSE(f.Write("x"));
  EXPECT_FALSE(f.Commit());
}

// Only a regular file is read or replaced: a FIFO or a folder at the target's name makes
// the writer fail at once (no wait on the FIFO) and stays as it is. A symbolic link is
// replaced as before, without the FIFO it points to being opened.
TEST(atomic_file_test, special_files_are_neither_read_nor_replaced) {
  TempDir dir;
  ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
  std::filesystem::create_directory(dir / "folder");
  std::filesystem::create_symlink(dir / "fifo", dir / "link");
  WriteBytes(dir / "file", "same");
  EXPECT_TRUE(IsSpecialFile(dir / "fifo"));
  EXPECT_TRUE(IsSpecialFile(dir / "folder"));
  EXPECT_FALSE(IsSpecialFile(dir / "link"));
  EXPECT_FALSE(IsSpecialFile(dir / "file"));
  EXPECT_FALSE(IsSpecialFile(dir / "missing"));
  const test::ChildReport r = test::RunGuarded([&dir] {
    std::string report;
    for (const char* name : {"fifo", "folder"}) {
      for (bool keep : {true, false}) {
        CAtomicFile f(dir / name);
        report += std::string(name) +
                  ((keep ? f.OpenKeepingSame(4) : f.Open()) ? " opened, " : " refused, ");
      }
    }
    CAtomicFile link(dir / "link");
    const bool replaced = link.OpenKeepingSame(4) && link.Write("new!") && link.Commit();
    report += replaced ? "link replaced" : "link kept";
    return report;
  });
  ASSERT_TRUE(r.finished) << "waited on the FIFO: " << r.text;
  EXPECT_EQ(r.text, "fifo refused, fifo refused, folder refused, folder refused, link replaced");
  EXPECT_TRUE(std::filesystem::is_fifo(dir / "fifo"));
  EXPECT_TRUE(std::filesystem::is_directory(dir / "folder"));
  EXPECT_TRUE(std::filesystem::is_regular_file(std::filesystem::symlink_status(dir / "link")));
  EXPECT_EQ(ReadBytes(dir / "link"), "new!");
}

TEST(atomic_file_test, copy_file) {
  TempDir dir;
  const std::string data = test::RandomBytes((1 << 20) + 3);
  WriteBytes(dir / "a", data);
  WriteBytes(dir / "b", "old");
  ASSERT_EQ(CopyFileAtomically(dir / "a", dir / "b"), EFileUpdate::kWritten);
  EXPECT_TRUE(ReadBytes(dir / "b") == data);
  EXPECT_EQ(CopyFileAtomically(dir / "missing", dir / "b"), EFileUpdate::kFailed);
  EXPECT_TRUE(ReadBytes(dir / "b") == data);
}

}  // namespace
}  // namespace vg
