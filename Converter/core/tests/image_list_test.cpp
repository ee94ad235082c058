/*
 * Tests CImageList, the ordered list of picture files, by adding single files and whole folders,
 * refusing duplicates, removing and reordering rows, and reading the five text cells of a row.
 * Each test writes real files into a TempDir and adds them by UTF-8 path. It then checks the
 * result through FileNames or RelativePaths. Items keep the order in which they were added, so
 * every index used in a check depends on the Add calls made before it.
 */
#include "core/image_list.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "core/tests/image_fixtures.h"
#include "core/tests/test_util.h"
#include "core/utf8_path.h"

namespace vg {
namespace {

using namespace vg::test;
namespace fs = std::filesystem;

// Collects m_strFileName of each item in list order, so a test can compare the whole sequence in
// one EXPECT_EQ.
std::vector<std::string> FileNames(const CImageList& list) {
  std::vector<std::string> names;
  for (const auto& item : list.Items()) names.push_back(item->m_strFileName);
  return names;
}

// Paths relative to `root`, in list order.
std::vector<std::string> RelativePaths(const CImageList& list, const fs::path& root) {
  // The trailing slash makes the prefix match only whole folder names. A path that does not start
  // with it is kept in full, so a file from outside root shows up in the failure message instead
  // of being hidden.
  const std::string prefix = PathToUtf8(root) + "/";
  std::vector<std::string> paths;
  for (const auto& item : list.Items()) {
    const std::string full = item->GetFullPath();
    // rfind with a start position of 0 can only match at index 0, so it works as a starts-with
    // test.
    paths.push_back(full.rfind(prefix, 0) == 0 ? full.substr(prefix.size()) : full);
  }
  return paths;
}

// A list of five text files r0.txt ... r4.txt.
struct FiveFiles {
  // dir is declared before list, so the folder exists before the constructor adds files and
  // outlives the list. The files hold text, not pictures, and AddImageFile still accepts them.
  TempDir dir;
  CImageList list;
  FiveFiles() {
    for (int i = 0; i < 5; ++i) {
      const std::string name = "r" + std::to_string(i) + ".txt";
      WriteBytes(dir / name, "x");
      list.AddImageFile(PathToUtf8(dir / name));
    }
  }
};

TEST(image_list_test, duplicates_differ_only_in_ascii_case) {
  TempDir dir;
  WriteBytes(dir / "Photo.png", PngHeader(2, 2));
  const std::string folder = PathToUtf8(dir.path()) + "/";
  std::string upper = folder;
  // The uppercased folder need not exist on disk, so rejecting it below shows that duplicates are
  // found by comparing path text with ASCII case folded. The cast to unsigned char keeps
  // std::toupper defined for bytes above 127.
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));

  CImageList list;
  EXPECT_TRUE(list.AddImageFile(folder + "Photo.png"));
  // Adding the exact same path again returns false and adds no second item.
  EXPECT_FALSE(list.AddImageFile(folder + "Photo.png"));
  EXPECT_FALSE(list.AddImageFile(upper + "PHOTO.PNG"));
  EXPECT_FALSE(list.AddImageFile(folder + "photo.png"));
  ASSERT_EQ(list.size(), 1u);
  // Only ASCII letters fold: É and é are different characters.
  EXPECT_TRUE(list.AddImageFile(folder + "\xC3\x89.png"));
  // The two characters differ only outside ASCII, so this adds a third item instead of counting as
  // a duplicate.
  EXPECT_TRUE(list.AddImageFile(folder + "\xC3\xA9.png"));
  EXPECT_EQ(list.size(), 3u);
}

TEST(image_list_test, add_folder_walks_depth_first_in_name_order) {
  TempDir dir;
  fs::create_directories(dir / "sub" / "deeper");
  fs::create_directories(dir / "Sub2");
  WriteBytes(dir / "PHOTO.JPG", JpegHeader(4, 3));
  WriteBytes(dir / "x.Png", PngHeader(2, 2));
  WriteBytes(dir / "a.bmp", BmpHeader(2, 2));
  WriteBytes(dir / "b.tiff", TiffHeader(2, 2, true));
  WriteBytes(dir / "B.gif", GifHeader(1, 1));
  WriteBytes(dir / "a.GIF", GifHeader(1, 1));
  WriteBytes(dir / ".hidden.tif", TiffHeader(2, 2, false));
  WriteBytes(dir / "notes.txt", "text");
  WriteBytes(dir / "sub" / "c.jpeg", JpegHeader(4, 3));
  WriteBytes(dir / "sub" / "deeper" / "d.gif", GifHeader(1, 1));
  WriteBytes(dir / "sub" / "e.gif", GifHeader(1, 1));
  WriteBytes(dir / "Sub2" / "f.png", PngHeader(1, 1));
  WriteBytes(dir / "Sub2" / "g.WEBP", WebpHeader("VP8 ", 5, 5));
  WriteBytes(dir / "Sub2" / "h.Avif", AvifHeader(6, 6));
  ASSERT_EQ(mkfifo((dir / "pipe.jpg").c_str(), 0600), 0);  // listed would block a run

  CImageList list;
  // The count leaves out notes.txt, a.bmp and the pipe, as the expected list below shows. Hidden
  // files are included.
  EXPECT_EQ(list.AddFolder(dir.path()), 12u);
  // Names compare with ASCII case ignored, so a.GIF comes before B.gif, which comes before b.tiff.
  // Files and subfolders are mixed in one name order: PHOTO.JPG, then sub, then Sub2, then x.Png.
  // Each subfolder is walked completely, including deeper, before the next name is taken.
  EXPECT_EQ(RelativePaths(list, dir.path()),
            (std::vector<std::string>{".hidden.tif", "a.GIF", "B.gif", "b.tiff", "PHOTO.JPG",
                                      "sub/c.jpeg", "sub/deeper/d.gif", "sub/e.gif", "Sub2/f.png",
                                      "Sub2/g.WEBP", "Sub2/h.Avif", "x.Png"}));
  // Index 10 is Sub2/h.Avif, whose extension is in mixed case. Its dimensions come from the header
  // inside the file.
  EXPECT_EQ(list[10].GetDimensionsText(), "6 x 6");
  EXPECT_EQ(list[0].m_strFolder, PathToUtf8(dir.path()) + "/");
  // Index 6 is sub/deeper/d.gif. Like every folder in the list, its m_strFolder ends with a slash.
  EXPECT_EQ(list[6].m_strFolder, PathToUtf8(dir / "sub" / "deeper") + "/");
  EXPECT_EQ(list[4].GetDimensionsText(), "4 x 3");

  // Adding again, or a file already listed, adds nothing.
  EXPECT_EQ(list.AddFolder(dir.path()), 0u);
  EXPECT_FALSE(list.AddImageFile(PathToUtf8(dir / "x.Png")));
  EXPECT_EQ(list.size(), 12u);
}

TEST(image_list_test, add_folder_ends_on_links_back_to_an_ancestor) {
  TempDir dir;
  fs::create_directories(dir / "a" / "b");
  WriteBytes(dir / "top.gif", GifHeader(1, 1));
  WriteBytes(dir / "a" / "b" / "deep.gif", GifHeader(1, 1));
  // The root entries sort as a, link-to-b, top.gif. So a/b is walked through a first, and the
  // later link-to-b reaches a folder that was already walked. The loop and up links both point
  // back at dir.
  fs::create_directory_symlink(dir.path(), dir / "a" / "b" / "loop");
  fs::create_directory_symlink("..", dir / "a" / "up");
  fs::create_directory_symlink(dir / "a" / "b", dir / "link-to-b");  // reaches b again

  CImageList list;
  list.AddFolder(dir.path());
  // Each real folder is walked once, by the first way the walk reaches it.
  EXPECT_EQ(RelativePaths(list, dir.path()), (std::vector<std::string>{"a/b/deep.gif", "top.gif"}));
}

TEST(image_list_test, add_folder_follows_links_to_other_folders) {
  TempDir dir;
  TempDir elsewhere;
  WriteBytes(elsewhere / "far.png", PngHeader(3, 3));
  fs::create_directory(dir / "pictures");
  fs::create_directory_symlink(elsewhere.path(), dir / "pictures" / "linked");
  CImageList list;
  // The link's target lies outside the walked folder but is still followed. The item's path keeps
  // the link's name, not the target's real location.
  EXPECT_EQ(list.AddFolder(dir / "pictures"), 1u);
  EXPECT_EQ(RelativePaths(list, dir.path()), (std::vector<std::string>{"pictures/linked/far.png"}));
}

TEST(image_list_test, folder_that_cannot_be_read_adds_nothing) {
  TempDir dir;
  WriteBytes(dir / "file.gif", GifHeader(1, 1));
  CImageList list;
  EXPECT_EQ(list.AddFolder(dir / "missing"), 0u);
  EXPECT_EQ(list.AddFolder(dir / "file.gif"), 0u);  // a file, not a folder
  EXPECT_TRUE(list.empty());
}

TEST(image_list_test, text_file_added_by_hand_stays_with_error_text) {
  TempDir dir;
  // 1536 bytes shows as "1.536 KB", that is 1536 divided by 1000.
  WriteBytes(dir / "readme.txt", std::string(1536, 'x'));
  CImageList list;
  ASSERT_TRUE(list.AddImageFile(PathToUtf8(dir / "readme.txt")));
  const auto row = list.RowTexts(0);
  EXPECT_EQ(row[3], "ERROR!");
  EXPECT_EQ(row[4], "1.536 KB");
  // A file that cannot be probed still gets a protected name, with zero in both the width and the
  // height positions. Compare the 0100_0100 of a 100 x 100 file below.
  EXPECT_EQ(list[0].m_strProtectedName, "readme_0000_0000_C.class");
}

TEST(image_list_test, same_protected_names_are_allowed) {
  TempDir dir;
  fs::create_directories(dir / "one");
  fs::create_directories(dir / "two");
  WriteBytes(dir / "a b.jpg", JpegHeader(100, 100));
  WriteBytes(dir / "a-b.png", PngHeader(100, 100));
  WriteBytes(dir / "one" / "photo.jpg", JpegHeader(100, 100));
  WriteBytes(dir / "two" / "photo.jpg", JpegHeader(100, 100));
  CImageList list;
  for (const char* p : {"a b.jpg", "a-b.png", "one/photo.jpg", "two/photo.jpg"}) {
    EXPECT_TRUE(list.AddImageFile(PathToUtf8(dir / p))) << p;
  }
  // The space in "a b" and the hyphen in "a-b" both become an underscore, so different files can
  // share a protected name. The list keeps both.
  EXPECT_EQ(list[0].m_strProtectedName, "a_b_0100_0100_C.class");
  EXPECT_EQ(list[1].m_strProtectedName, "a_b_0100_0100_C.class");
  EXPECT_EQ(list[2].m_strProtectedName, "photo_0100_0100_C.class");
  EXPECT_EQ(list[3].m_strProtectedName, "photo_0100_0100_C.class");
}

TEST(image_list_test, remove_selected_rows) {
  FiveFiles f;
  // Rows are indexes into the list as it stands before the call.
  f.list.RemoveSelected({1, 3});
  EXPECT_EQ(FileNames(f.list), (std::vector<std::string>{"r0.txt", "r2.txt", "r4.txt"}));

  // A removed file can be added again; rows out of range or out of order are ignored.
  EXPECT_TRUE(f.list.AddImageFile(PathToUtf8(f.dir / "r1.txt")));
  // At this point the list is r0, r2, r4, r1. Only row 3 goes, which takes the re-added r1.txt
  // from the end.
  f.list.RemoveSelected({3, 1, 7, -1});
  EXPECT_EQ(FileNames(f.list), (std::vector<std::string>{"r0.txt", "r2.txt", "r4.txt"}));

  f.list.RemoveSelected({0, 1, 2});
  EXPECT_TRUE(f.list.empty());
}

TEST(image_list_test, move_up_and_down) {
  FiveFiles f;
  EXPECT_EQ(f.list.MoveUp(0), -1);
  EXPECT_EQ(f.list.MoveDown(4), -1);
  EXPECT_EQ(f.list.MoveUp(-1), -1);
  EXPECT_EQ(f.list.MoveDown(-1), -1);
  EXPECT_EQ(f.list.MoveUp(5), -1);
  EXPECT_EQ(FileNames(f.list),
            (std::vector<std::string>{"r0.txt", "r1.txt", "r2.txt", "r3.txt", "r4.txt"}));

  // MoveUp and MoveDown return the row's new index, or -1 when it cannot move. MoveUp(4) puts r4
  // at index 3, and MoveDown(0) then swaps r0 and r1.
  EXPECT_EQ(f.list.MoveUp(4), 3);
  EXPECT_EQ(f.list.MoveDown(0), 1);
  EXPECT_EQ(FileNames(f.list),
            (std::vector<std::string>{"r1.txt", "r0.txt", "r2.txt", "r4.txt", "r3.txt"}));
}

TEST(image_list_test, clear_and_row_texts) {
  TempDir dir;
  WriteBytes(dir / "p.png", PngHeader(640, 48));
  CImageList list;
  list.AddImageFile(PathToUtf8(dir / "p.png"));
  // A path that does not exist is still added. Its dimension and size cells read ERROR!.
  list.AddImageFile(PathToUtf8(dir / "gone.gif"));
  EXPECT_EQ(list.RowTexts(0),
            (std::array<std::string, 5>{"1", "p.png", PathToUtf8(dir.path()) + "/", "640 x 48",
                                        "33 bytes"}));
  EXPECT_EQ(list.RowTexts(1),
            (std::array<std::string, 5>{"2", "gone.gif", PathToUtf8(dir.path()) + "/", "ERROR!",
                                        "ERROR!"}));
  // Clear also forgets which paths were listed, so p.png can be added again.
  list.Clear();
  EXPECT_TRUE(list.empty());
  EXPECT_TRUE(list.AddImageFile(PathToUtf8(dir / "p.png")));
}

}  // namespace
}  // namespace vg
