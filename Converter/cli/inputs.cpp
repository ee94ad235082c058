/*
 * Adds the given files and folders to an image list, reports each problem and succeeds only when
 * there was none.
 */
#include "cli/inputs.h"

#include "cli/terminal.h"

namespace vg::cli {

bool AddInputs(CImageList& list, const std::vector<std::string>& inputs) {
  const std::vector<Failure> problems = list.AddPaths(inputs);
  for (const Failure& p : problems) ReportFailure(p);
  return problems.empty();
}

}  // namespace vg::cli
