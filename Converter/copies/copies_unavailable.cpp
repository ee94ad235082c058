// The build without the image libraries: no picture gets copies or a zoom pyramid.
#include "copies/image_copies.h"
#include "copies/text_mark.h"
#include "copies/zoom_pyramid.h"

namespace vg {

bool ImageCopiesAvailable() { return false; }

// Never asked for: a run without copies draws no mark into files.
struct CTextMark::Impl {};
CTextMark::~CTextMark() = default;
Result<std::shared_ptr<const CTextMark>> CTextMark::Load(const std::filesystem::path& fontFile,
                                                         const std::string&) {
  return Failure{fontFile.u8string(), EFileRole::kInstalledFont, "this build makes no copies"};
}

std::vector<CopySize> PlanImageCopies(const CImageItem&, const std::vector<int>&, int) {
  return {};
}

CopiesOutcome UpdateImageCopies(const CImageItem&, const std::vector<CopySize>&,
                                const CopiesRequest&) {
  return {};
}

ZoomOutcome UpdateZoomPyramid(const CImageItem&, const ZoomPlan&, const ZoomRequest&) { return {}; }

}  // namespace vg
