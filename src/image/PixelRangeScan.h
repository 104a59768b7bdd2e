// The depth ranges of a row's pixels read off their records at the speed of the memory: where
// every pixel's records run far to near (as written images keep them, so that the warp draws
// a pixel's nearest sample last), a pixel's range is its first and last record, and checking
// that order is a streaming pass over the row on vectors (Highway, chosen at run time). A row
// out of that order anywhere is walked record by record instead; both give exactly what
// PixelDepthRanges (DepthSample.h) gives.
#pragma once

#include <cstdint>

#include "image/DepthSample.h"

namespace tav {

// For each of the row's `width` pixels, whose records lie at [index[c], index[c + 1])
// (offsets that never decrease, as the loaders check), the nearest and farthest decoded depth
// as PixelDepthRanges gives them, and near 1 and far -1 for an empty pixel: every entry of
// `near` and `far` is written.
void ScanPixelDepthRanges(const std::uint16_t* index, const QPSample* samples, int width,
                          float* near, float* far);
void ScanPixelDepthRanges(const std::int16_t* index, const MRQPGeometry* records, int width,
                          float* near, float* far);

}  // namespace tav
