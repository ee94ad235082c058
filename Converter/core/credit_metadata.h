// The author's credit as the published WebP files carry it: an EXIF block with Artist and
// Copyright and an XMP packet with dc:creator, dc:rights and photoshop:Credit, written
// from the few fields ReadImageMetadata found (ImageCredit), never copied from the
// source. Nothing else of the source's metadata goes into them: no position, no camera,
// no thumbnail. ReadImageMetadata reads both back as they were written.
#pragma once

#include <cstdint>
#include <string>

#include "core/image_metadata.h"

namespace vg {

// A little-endian TIFF structure (as a WebP "EXIF" chunk holds it) whose only directory
// holds Artist (315) and Copyright (33432) where the credit has them; empty when it has
// neither.
std::string CreditExif(const ImageCredit& credit);

// An XMP packet with the credit's non-empty fields (dc:creator as a one-entry rdf:Seq,
// dc:rights as an rdf:Alt with an "x-default" entry, photoshop:Credit); empty for an
// empty credit.
std::string CreditXmp(const ImageCredit& credit);

// A digest of the blocks the two functions above write for `credit`, for the stamps that
// tell a current copy or tile from one made with other metadata (or none).
std::uint64_t CreditDigest(const ImageCredit& credit);

}  // namespace vg
