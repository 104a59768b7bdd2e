// The occlusion-compatible walk of the reference image. The rectangle is cut at
// the epipole into four sheets; each sheet is walked row by row, toward the
// epipole or away from it, so that a sample that can hide another in the
// target view is always drawn after it. The walk only produces row segments;
// each renderer sets up and draws them with its own sample loop.
#pragma once

#include <algorithm>

#include "render/WarpGeometry.h"

namespace tav {

// One row of one sheet: `count` pixels from column `first` in steps of `dir`.
struct RowSegment {
  int row = 0;        // the reference row walked (the warp follows this row)
  int sampleRow = 0;  // the row whose samples are read; differs only in the middle-row walk
  int first = 0;
  int dir = 1;
  int count = 0;

  friend bool operator==(const RowSegment&, const RowSegment&) = default;
};

enum class TraversalKind {
  kFull,
  kMiddleRow,   // every row reads the samples of row height / 2 (warp benchmark)
  kFirstHalf,   // only pixels with x + y < width
  kSecondHalf,  // only pixels with x + y >= width
};

namespace traversal_detail {

// Rows from `from` toward `to` (exclusive) in steps of +1 or -1; none when
// `to` lies the other way.
template <class Visit>
void Rows(int from, int to, int step, int first, int dir, int count, Visit& visit) {
  if (step > 0) {
    for (int row = from; row < to; ++row) visit(RowSegment{row, row, first, dir, count});
  } else {
    for (int row = from; row > to; --row) visit(RowSegment{row, row, first, dir, count});
  }
}

}  // namespace traversal_detail

// The full walk: visits the segments of the four sheets in order. A sheet with
// zero pixels per row still visits its rows (with count 0).
template <class Visit>
void ForEachSheetRow(const ClipRect& r, const Epipole& e, Visit&& visit) {
  using traversal_detail::Rows;
  if (e.s == 0) {
    Rows(r.y0, e.y, 1, r.x0, 1, e.x - r.x0, visit);                // upper left
    Rows(r.y1 - 1, e.y - 1, -1, r.x0, 1, e.x - r.x0, visit);       // lower left
    Rows(r.y0, e.y, 1, r.x1 - 1, -1, r.x1 - e.x, visit);           // upper right
    Rows(r.y1 - 1, e.y - 1, -1, r.x1 - 1, -1, r.x1 - e.x, visit);  // lower right
  } else {
    Rows(e.y, r.y0 - 1, -1, e.x, -1, e.x - r.x0 + 1, visit);     // upper left
    Rows(e.y + 1, r.y1, 1, e.x, -1, e.x - r.x0 + 1, visit);      // lower left
    Rows(e.y, r.y0 - 1, -1, e.x + 1, 1, r.x1 - e.x - 1, visit);  // upper right
    Rows(e.y + 1, r.y1, 1, e.x + 1, 1, r.x1 - e.x - 1, visit);   // lower right
  }
}

// Keeps the part of a segment on one side of the anti-diagonal x + y = width:
// below it (x < width - row) when firstHalf, else on or above it. Answers
// false when nothing is left. The two halves together cover every pixel of
// the segment exactly once and keep its walk direction.
inline bool RestrictToHalf(RowSegment& seg, int width, bool firstHalf) {
  const int limit = width - seg.row;  // first column of the second half
  const int last = seg.first + seg.dir * (seg.count - 1);
  int lo = std::min(seg.first, last);
  int hi = std::max(seg.first, last);
  if (firstHalf) {
    hi = std::min(hi, limit - 1);
  } else {
    lo = std::max(lo, limit);
  }
  if (seg.count <= 0 || hi < lo) return false;
  seg.first = seg.dir > 0 ? lo : hi;
  seg.count = hi - lo + 1;
  return true;
}

// The walk of the given kind. `width` and `height` are the reference image's.
template <class Visit>
void ForEachRowSegment(const ClipRect& r, const Epipole& e, TraversalKind kind, int width,
                       int height, Visit&& visit) {
  switch (kind) {
    case TraversalKind::kFull:
      ForEachSheetRow(r, e, visit);
      return;
    case TraversalKind::kMiddleRow:
      ForEachSheetRow(r, e, [&](RowSegment seg) {
        seg.sampleRow = height / 2;
        visit(seg);
      });
      return;
    case TraversalKind::kFirstHalf:
    case TraversalKind::kSecondHalf: {
      const bool firstHalf = kind == TraversalKind::kFirstHalf;
      ForEachSheetRow(r, e, [&](RowSegment seg) {
        if (RestrictToHalf(seg, width, firstHalf)) visit(seg);
      });
      return;
    }
  }
}

}  // namespace tav
