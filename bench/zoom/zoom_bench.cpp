// Makes the zoom pyramid of one picture into a folder, as a run does (every tile written
// anew), and prints the seconds it took and the tiles.
// Usage: bench_zoom PICTURE FOLDER THREADS
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "copies/copy_ladder.h"
#include "copies/image_copies.h"
#include "copies/zoom_pyramid.h"
#include "core/image_item.h"

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: bench_zoom PICTURE FOLDER THREADS\n");
    return 2;
  }
  const auto item = vg::CreateImageItem(argv[1]);
  if (!item || item->m_nWidth <= 0) {
    std::fprintf(stderr, "bench_zoom: cannot read %s\n", argv[1]);
    return 1;
  }
  std::vector<int> ladder;
  std::string error;
  vg::ParseCopyWidths(vg::kDefaultCopyWidths, ladder, error);
  const vg::ZoomPlan plan = vg::PlanZoomPyramid(*item, vg::PlanImageCopies(*item, ladder));
  vg::ZoomRequest request;
  request.targetFolder = argv[2];
  request.existing = vg::EExistingFile::kReplace;
  request.threads = std::atoi(argv[3]);
  std::filesystem::create_directories(request.targetFolder);
  const auto start = std::chrono::steady_clock::now();
  const vg::ZoomOutcome outcome = vg::UpdateZoomPyramid(*item, plan, request);
  const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
  if (!outcome.pyramid) {
    std::fprintf(stderr, "bench_zoom: no pyramid for %s\n", argv[1]);
    return 1;
  }
  std::printf("%.3f %zu\n", took.count(), outcome.pyramid->tiles);
  return 0;
}
