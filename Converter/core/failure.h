// How the converter's layers report a failure: one Failure names the file, what that
// file is to the program (its role) and why it failed. Functions that make a value
// return Result<T>, the value or the Failure; functions that only act return
// std::optional<Failure>, empty when all went well. Nothing below the front ends shows
// a failure: the command line and the window each turn it into one message
// (DescribeFailure for one line, the run's closing message for a run).
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <variant>

namespace vg {

// What a file is to the converter. A message names a file by it.
enum class EFileRole {
  kImage,            // an input picture or folder (a picture's protected file and page too)
  kSecondImage,      // Image to image: the picture shown on hover, on every page
  kCopy,             // a smaller copy of a picture, in the target folder
  kZoomTile,         // a tile of a picture's zoom pyramid, or its folder
  kShareCard,        // a picture's link card (a plain JPEG), in the target folder
  kSlideshowPage,    // slideshow.html in the target folder
  kGalleryPage,      // index.html in the target folder
  kPageIcon,         // the pages' icon in the target folder
  kViewer,           // the viewer's script or style sheet as written into the target folder
  kInstalledViewer,  // the viewer's script or style sheet installed with the program
  kPageTemplate,     // the installed page template
  kInstalledFont,    // the font the watermark is drawn into copies with, installed
  kProtectedFile,    // a protected image file written or read back (protect, unprotect)
  kRecoveredImage,   // the picture a protected image file is turned back into (unprotect)
  kTargetFolder,     // the folder a run writes into
  kServerRules,      // the web server's rules written into the target folder (.htaccess)
};

struct Failure {
  std::string file;  // the path, UTF-8, as the user would type it
  EFileRole role = EFileRole::kImage;
  std::string reason;  // why, when known ("no such file"); may be empty
};

// The role in words for a message: "the installed viewer", "the smaller copy".
const char* RoleName(EFileRole role);

// One line naming the file and the reason. An input picture is named by its path alone,
// as the user gave it ("/photos/a.jpg: cannot read the file"); any other file by its
// role first ("the installed viewer /usr/share/vellagard/vgi.js: not found").
std::string DescribeFailure(const Failure& failure);

// A value, or the Failure that kept it from being made.
template <typename T>
class Result {
 public:
  Result(T value) : m_value(std::move(value)) {}            // NOLINT(google-explicit-constructor)
  Result(Failure failure) : m_value(std::move(failure)) {}  // NOLINT(google-explicit-constructor)

  bool ok() const { return m_value.index() == 0; }
  explicit operator bool() const { return ok(); }

  // Only when ok().
  T& value() { return std::get<0>(m_value); }
  const T& value() const { return std::get<0>(m_value); }
  T& operator*() { return value(); }
  const T& operator*() const { return value(); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }

  // Only when !ok().
  const Failure& failure() const { return std::get<1>(m_value); }

 private:
  std::variant<T, Failure> m_value;
};

}  // namespace vg
