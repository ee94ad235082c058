/*
 * Turns a Failure into text: RoleName gives each role's phrase, and DescribeFailure puts it before
 * the path, except for input pictures, which appear as the bare path.
 */
#include "core/failure.h"

namespace vg {

const char* RoleName(EFileRole role) {
  switch (role) {
    case EFileRole::kImage: return "the image";
    case EFileRole::kSecondImage: return "the picture shown on hover";
    case EFileRole::kCopy: return "the smaller copy";
    case EFileRole::kZoomTile: return "the zoom tile";
    case EFileRole::kShareCard: return "the link card";
    case EFileRole::kSlideshowPage: return "the slideshow page";
    case EFileRole::kGalleryPage: return "the gallery page";
    case EFileRole::kPageIcon: return "the pages' icon";
    case EFileRole::kViewer: return "the viewer";
    case EFileRole::kInstalledViewer: return "the installed viewer";
    case EFileRole::kPageTemplate: return "the page template";
    case EFileRole::kInstalledFont: return "the installed font";
    case EFileRole::kProtectedFile: return "the protected image file";
    case EFileRole::kRecoveredImage: return "the recovered image";
    case EFileRole::kTargetFolder: return "the target folder";
    case EFileRole::kServerRules: return "the web server's rules";
  }
  // This is reached only for a value outside the listed enumerators.
  return "the file";
}

std::string DescribeFailure(const Failure& failure) {
  // For kImage, "a.jpg" with the reason "not found" gives "a.jpg: not found"; for kCopy it gives
  // "the smaller copy a.jpg: not found".
  std::string line = failure.role == EFileRole::kImage
                         ? failure.file
                         : RoleName(failure.role) + (" " + failure.file);
  if (!failure.reason.empty()) line += ": " + failure.reason;
  return line;
}

}  // namespace vg
