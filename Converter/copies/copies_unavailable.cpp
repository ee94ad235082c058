// The build without the image libraries: no picture gets copies.
#include "copies/image_copies.h"

namespace vg {

bool ImageCopiesAvailable() { return false; }

std::vector<CopySize> PlanImageCopies(const CImageItem&, const std::vector<int>&) { return {}; }

CopiesOutcome UpdateImageCopies(const CImageItem&, const std::vector<CopySize>&,
                                const CopiesRequest&) {
  return {};
}

}  // namespace vg
