// The build without the image libraries: no picture gets copies or a zoom pyramid.
#include "copies/image_copies.h"
#include "copies/zoom_pyramid.h"

namespace vg {

bool ImageCopiesAvailable() { return false; }

std::vector<CopySize> PlanImageCopies(const CImageItem&, const std::vector<int>&) { return {}; }

CopiesOutcome UpdateImageCopies(const CImageItem&, const std::vector<CopySize>&,
                                const CopiesRequest&) {
  return {};
}

ZoomOutcome UpdateZoomPyramid(const CImageItem&, const ZoomPlan&, const ZoomRequest&) { return {}; }

}  // namespace vg
