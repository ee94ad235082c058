// The zoom pyramid of a large picture: the picture upright at its full size, then halved
// level by level down to the level that fits one tile, each level cut into square tiles
// that overlap their neighbours by a pixel (the Deep Zoom layout). Every tile is a WebP
// at the copies' quality, written as a protected file of its own, keyed like the
// picture's, and carrying the author's credit as the copies do, in an EXIF chunk alone
// (an XMP one where the credit is only a credit line) to keep the tiles small:
//
//   NAME_WWWW_HHHH_C_zoom/L/C_R.class
//
// one folder per picture beside its files (the protected name without ".class", then
// "_zoom"), a folder per level L (0 is the level of one tile, the last one the full
// size), a file per tile by its column C and row R, counted from 0 at the top left. A
// static server serves them as they are.
//
// The tile of level 0 is written last and ends with the private chunk "VGzp": a digest
// of the source's bytes (and of its credit and the mark drawn into the tiles), the tiles'
// settings and the pyramid's full size. A later run that finds it there, readable with its
// key, knows the whole pyramid is complete and made from the same bytes the same way, and
// neither decodes nor writes anything.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "copies/copy_ladder.h"
#include "core/atomic_file.h"
#include "core/failure.h"
#include "core/image_item.h"

namespace vg {

// A tile's side without its overlap, and the overlap on each side that has a neighbour.
inline constexpr int kZoomTileSize = 254;
inline constexpr int kZoomTileOverlap = 1;
// What a picture's protected name (less ".class") is followed by in its pyramid's folder.
inline constexpr const char* kZoomFolderSuffix = "_zoom";

// One level's size and its tiles' columns and rows.
struct ZoomLevel {
  int width = 0;
  int height = 0;
  int columns = 0;
  int rows = 0;
};

// The levels of a `width` x `height` pyramid, the one-tile level first, the full size
// last: each level's sides are the next one's halved, rounded up. Empty for an empty size.
std::vector<ZoomLevel> ZoomLevels(int width, int height);

// How many tiles those levels hold.
std::size_t ZoomTileCount(int width, int height);

// The pixels tile (`column`, `row`) of a level covers: its left, top, width and height,
// the overlap included.
struct TileRect {
  int left = 0;
  int top = 0;
  int width = 0;
  int height = 0;
};
TileRect ZoomTileRect(const ZoomLevel& level, int column, int row);

// The pyramid's folder name ("cloud_study_8000_6000_C_zoom").
std::string ZoomFolderName(const CImageItem& item);
// A tile's path inside that folder, '/' separated ("3/1_0.class").
std::string ZoomTileName(int level, int column, int row);

// The pyramid a picture is to get: its upright size and its tiles; none (no tiles) for a
// picture without copies, or whose pixels are no more than its largest copy's. A picture
// larger than `largest` (pixels on the long side; 0 for none) gets none either: its
// pyramid could start no deeper than the level within that size, which its copy at that
// size (PlanCopySizes) already shows.
struct ZoomPlan {
  int width = 0;
  int height = 0;
  std::size_t tiles = 0;
};
ZoomPlan PlanZoomPyramid(const CImageItem& item, const std::vector<CopySize>& copies,
                         int largest = 0);

// A pyramid as written, or found current.
struct ZoomPyramid {
  std::string folder;  // ZoomFolderName
  int width = 0;       // the full size: the plan's, or smaller where the decode was
  int height = 0;
  int levels = 0;
  std::size_t tiles = 0;
  bool encoded = false;  // decoded and encoded anew (false: found current)
  bool written = false;  // some tile's file was written
};

struct ZoomOutcome {
  std::optional<ZoomPyramid> pyramid;  // none for an animated picture or a failure
  // A picture the libraries could not read (EFileRole::kImage): no pyramid, a warning.
  std::optional<Failure> unreadable;
  // A tile that could not be written (EFileRole::kZoomTile): the run fails on it.
  std::optional<Failure> failure;
};

struct ZoomRequest {
  std::filesystem::path targetFolder;
  std::string key;  // empty: keyless
  EExistingFile existing = EExistingFile::kKeepIfSame;
  // Called once for each tile of the plan, whether it was made, found current or given
  // up; with `threads` above 1, from several threads, possibly at once.
  std::function<void()> onTileDone;
  // How many threads may encode tiles at once. The files are the same for any number.
  int threads = 1;
  // The watermark drawn into every tile's pixels, laid out for its level as a whole (so
  // it runs on across the tiles, its letters sized for that level); null for none.
  std::shared_ptr<const class CTextMark> mark;
};

// Makes the pyramid of `plan` or finds it current. The picture is decoded once, at its
// full size within the decode budget (a picture decoded smaller has the pyramid of what
// was decoded), turned upright, and every level made from the one above by libwebp's
// rescaler. With EExistingFile::kKeepIfSame a pyramid whose last tile carries this
// source's stamp is left untouched; kReplace makes and writes it again.
ZoomOutcome UpdateZoomPyramid(const CImageItem& item, const ZoomPlan& plan,
                              const ZoomRequest& request);

}  // namespace vg
