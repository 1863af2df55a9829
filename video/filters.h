// The presentation filters: whole pixels with masked integer arithmetic.
//
// Rows are `width` pixels. A source row is followed by `sourceGap` pixels that
// are skipped; a destination is given either as its pitch in pixels (row to
// row) or, for the widening, as the gap after each widened row.
//
// The zoom filters round by `filterPath` (per 8-bit channel v, pixels a and b):
//
//   mode        mean(a, b)                half          three-quarter
//   Pure, MMX   floor(a/2) + floor(b/2)   floor(v/2)    floor(v/4) + floor(v/2)
//               (top byte cleared)        (top byte cleared)
//   SSE2        (a + b + 1) >> 1          (v + 1) >> 1  h + ((h + 1) >> 1),
//               (top byte too)                          h = (v + 1) >> 1
#pragma once

#include <cstddef>
#include <cstdint>

#include "video/filter_path.h"
#include "video/host_pixel.h"

namespace korvalith {

// The source and destination of the filters below do not overlap, unless a
// filter says it may work in place.

// Each source row r becomes destination row 2r (a copy) and 2r + 1, the blend
// ((a & 0xFCFCFC) + (b & 0xFCFCFC)) >> 2 of row r and row r + 1. Reads
// rows + 1 source rows: the last blend row takes the row after the picture.
void smoothScanlineFilter(const HostPixel* source, HostPixel* destination, uint32_t width, uint32_t rows,
                          size_t sourceGap, size_t destinationPitch);

// Each source row r becomes destination rows 2r and 2r + 1.
void doubleLineFilter(const HostPixel* source, HostPixel* destination, uint32_t width, uint32_t rows, size_t sourceGap,
                      size_t destinationPitch);

// Widens each row by half: the pair (a, b) becomes a, mean(a, b), b; a mean is
// never taken across pairs (an odd last pixel is copied alone). May work in
// place when the destination starts at least width / 2 pixels before the
// source and the rows do not overlap otherwise: every group of source pixels
// is read before its results are stored.
void zoomWidthFilter(const HostPixel* source, HostPixel* destination, uint32_t width, uint32_t rows, size_t sourceGap,
                     size_t destinationGap, FilterPath filterPath);

// Each source row becomes three destination rows: at half brightness,
// unchanged, at three-quarter brightness.
void zoomHeightFilter(const HostPixel* source, HostPixel* destination, uint32_t width, uint32_t rows, size_t sourceGap,
                      size_t destinationPitch, FilterPath filterPath);

} // namespace korvalith
