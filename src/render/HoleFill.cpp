#include "render/HoleFill.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>

#include "platform/WorkerPool.h"
#include "render/Footprints.h"
#include "render/HoleFillScan.h"

namespace tav {
namespace {

// A gap no wider than this share of the projected size of the samples around it is a crack:
// a true gap in a surface (one reference pixel or more) projects about a size wide.
constexpr float kCrackPerSize = 0.8f;
// A hole closed both ways by gaps this short is a crack whenever the samples around it are
// magnified past a pixel apart: a true gap would be a line or wider.
constexpr int kShortGap = 2;
// Frames smaller than this are filled on the calling thread alone.
constexpr std::size_t kCellsPerPart = 1 << 16;

inline bool Drawn(float d) {
  return d < 0.0f;
}
// b lies nearer than a by more than the tolerance (both drawn).
inline bool Nearer(float b, float a) {
  return b < a * (1.0f + kDepthTolerance);
}
inline bool SameSurface(float a, float b) {
  return !Nearer(a, b) && !Nearer(b, a);
}
// The ends of a crack on one surface, within `tolerance` of each other (SurfaceTolerance).
inline bool SameSurface(float a, float b, float tolerance) {
  const float scale = 1.0f + tolerance;
  return !(a < b * scale) && !(b < a * scale);
}

// Per channel (all four bytes): (a * wa + b * wb) / (wa + wb), rounded.
uint32_t Mix(uint32_t a, uint32_t b, int wa, int wb) {
  const int total = wa + wb;
  uint32_t out = 0;
  for (int shift = 0; shift < 32; shift += 8) {
    const int ca = static_cast<int>((a >> shift) & 0xFFu);
    const int cb = static_cast<int>((b >> shift) & 0xFFu);
    out |= static_cast<uint32_t>((ca * wa + cb * wb + total / 2) / total) << shift;
  }
  return out;
}

// A crack of a line: the cells strictly between drawn ends a and b (positions along the
// line) that lie on one surface, each cell empty or farther than both ends.
struct Crack {
  int a = -1, b = -1;
  [[nodiscard]] int Gap() const { return b - a - 1; }
};

}  // namespace

// Follows one line (a row or a column) cell by cell and reports each crack it closes.
struct LineScanOps {
  using Scan = HoleFiller::LineScan;

  static Scan Start() { return {-1, 0.0f, kEmptyDepth}; }

  // The crack that the drawn cell at `at` with depth d closes, or none (b < 0), on a frame
  // with this tolerance per size (SurfaceTolerance).
  static Crack Visit(Scan& s, int at, float d, float tolerancePerSize) {
    Crack crack;
    if (s.last >= 0 && at - s.last > 1 && at - s.last <= kLongestFill + 1 &&
        SameSurface(s.lastDepth, d, SurfaceTolerance(s.lastDepth, d, tolerancePerSize)) &&
        (s.runNearest == kEmptyDepth ||
         (Nearer(s.lastDepth, s.runNearest) && Nearer(d, s.runNearest)))) {
      crack = {s.last, at};
    }
    // A cell farther than the open end may be seen through a crack: the end stays open.
    if (crack.b < 0 && s.last >= 0 && at - s.last <= kLongestFill && Nearer(s.lastDepth, d)) {
      s.runNearest = std::min(s.runNearest, d);
      return crack;
    }
    s = {at, d, kEmptyDepth};
    return crack;
  }
};

namespace {

// How the k-th of a crack's cells (k from 1) is filled from its ends: blended by distance.
struct GapFill {
  uint32_t colourA, colourB;
  float depthA, depthB;
  int gap;

  [[nodiscard]] uint32_t Colour(int k) const { return Mix(colourA, colourB, gap + 1 - k, k); }
  [[nodiscard]] float Depth(int k) const {
    const float t = static_cast<float>(k) / static_cast<float>(gap + 1);
    return depthA + (depthB - depthA) * t;
  }
};

// Whether a crack is short enough to fill: alone when its ends' sizes allow it, or together
// with a crack across it when both are short.
struct Reach {
  bool alone;
  bool together;
};

Reach ReachOf(const Crack& crack, float depthA, float depthB) {
  const float a = SizeOfDepth(depthA), b = SizeOfDepth(depthB);
  // Samples under a pixel apart leave no cracks: a hole among them is the surface's own, as
  // every hole is when an image is seen from its capture camera.
  const bool magnified = std::min(a, b) >= 1.0f;
  return {crack.Gap() <= HoleFiller::WidestGap(a, b), crack.Gap() <= kShortGap && magnified};
}

}  // namespace

int HoleFiller::WidestGap(float a, float b) {
  const float gap = std::floor(kCrackPerSize * std::min(a, b));
  return gap > 0.0f ? std::min(static_cast<int>(gap), kLongestFill) : 0;
}

void HoleFiller::Fill(FrameBuffer& frame, float* depth, float focalLength) {
  const int width = frame.width, height = frame.height;
  if (width <= 0 || height <= 0 || depth == nullptr) return;
  tolerancePerSize_ = focalLength > 0.0f ? kSteepestSlope / focalLength : 0.0f;
  uint32_t* pixels = frame.pixels.data();
  const std::size_t cells = static_cast<std::size_t>(width) * height;
  auto at = [width](int x, int y) { return static_cast<std::ptrdiff_t>(y) * width + x; };
  // Cells no column crack reaches keep an empty fill between frames: each frame empties the
  // cells it filled, so only the rows it marks are visited again.
  if (verticalDepth_.size() != cells) verticalDepth_.assign(cells, kEmptyDepth);
  verticalColour_.resize(cells);
  verticalAlone_.resize(cells);
  columns_.resize(static_cast<std::size_t>(width));
  // Each pass writes only its own strip of columns or band of rows, so the parts run on the
  // worker pool and the frame is the same on any number of threads.
  const int parts = cells >= kCellsPerPart ? WorkerPool::Shared().Threads() : 1;
  auto inParts = [parts](auto&& task) {
    if (parts == 1) {
      task(0);
    } else {
      WorkerPool::Shared().Run(parts, task);
    }
  };
  auto share = [parts](int total, int part) {
    return static_cast<int>(static_cast<std::int64_t>(total) * part / parts);
  };
  // Per strip of columns, the rows its column cracks fill.
  rowsFilled_.assign(static_cast<std::size_t>(parts) * height, 0);
  auto rowMarks = [this, height](int part) {
    return rowsFilled_.data() + static_cast<std::ptrdiff_t>(part) * height;
  };
  // Strips start on whole vectors of columns where the vector scan runs.
  const int lanes = ColumnScanLanes();
  auto strip = [&](int part) {
    return part == parts || lanes == 0 ? share(width, part) : share(width, part) / lanes * lanes;
  };
  if (lanes > 0) {
    columnLast_.resize(static_cast<std::size_t>(width));
    columnDepth_.resize(static_cast<std::size_t>(width));
    columnNearest_.resize(static_cast<std::size_t>(width));
    crackColumns_.resize(static_cast<std::size_t>(width));
    crackEnds_.resize(static_cast<std::size_t>(width));
  }

  // Columns, scanned row by row: each crack's fill is kept aside. A crack fills rows above
  // its first end, which the scan has already passed.
  inParts([&](int part) {
    const int x0 = strip(part), x1 = strip(part + 1);
    std::uint8_t* marks = rowMarks(part);
    // The crack of column x from row a to the drawn cell of row y.
    auto keepFill = [&](int x, int a, int y) {
      const Crack crack{a, y};
      const float da = depth[at(x, crack.a)], db = depth[at(x, y)];
      const Reach reach = ReachOf(crack, da, db);
      if (!reach.alone && !reach.together) return;
      const GapFill fill{pixels[at(x, crack.a)], pixels[at(x, y)], da, db, crack.Gap()};
      for (int k = 1; k <= crack.Gap(); ++k) {
        const std::ptrdiff_t i = at(x, crack.a + k);
        verticalColour_[static_cast<std::size_t>(i)] = fill.Colour(k);
        verticalDepth_[static_cast<std::size_t>(i)] = fill.Depth(k);
        verticalAlone_[static_cast<std::size_t>(i)] = reach.alone;
        marks[crack.a + k] = 1;
      }
    };
    if (lanes > 0) {
      std::fill(columnLast_.begin() + x0, columnLast_.begin() + x1, -1);
      std::fill(columnDepth_.begin() + x0, columnDepth_.begin() + x1, 0.0f);
      std::fill(columnNearest_.begin() + x0, columnNearest_.begin() + x1, kEmptyDepth);
      const ColumnScans scans{columnLast_.data(), columnDepth_.data(), columnNearest_.data(),
                              tolerancePerSize_};
      std::int32_t* columns = crackColumns_.data() + x0;
      std::int32_t* ends = crackEnds_.data() + x0;
      for (int y = 0; y < height; ++y) {
        const int cracks = ScanColumnsOnVectors(depth + at(0, y), y, x0, x1, scans, columns, ends);
        for (int c = 0; c < cracks; ++c) keepFill(columns[c], ends[c], y);
      }
      return;
    }
    for (int x = x0; x < x1; ++x) columns_[static_cast<std::size_t>(x)] = LineScanOps::Start();
    for (int y = 0; y < height; ++y) {
      const float* row = depth + at(0, y);
      for (int x = x0; x < x1; ++x) {
        if (!Drawn(row[x])) continue;
        const Crack crack =
            LineScanOps::Visit(columns_[static_cast<std::size_t>(x)], y, row[x], tolerancePerSize_);
        if (crack.b >= 0) keepFill(x, crack.a, y);
      }
    }
  });

  // Rows: a crack closed both ways takes the mean of the two fills; then what only the
  // columns closed, where their sizes allow it alone.
  if (lanes > 0) rowBlocks_.resize(static_cast<std::size_t>(parts) * (width / lanes + 1));
  inParts([&](int part) {
    RowBlock* blocks =
        lanes > 0 ? rowBlocks_.data() + static_cast<std::ptrdiff_t>(part) * (width / lanes + 1)
                  : nullptr;
    for (int y = share(height, part); y < share(height, part + 1); ++y) {
      FillRow(frame, depth, y, lanes, blocks);
      bool marked = false;
      for (int p = 0; p < parts; ++p) marked = marked || rowMarks(p)[y] != 0;
      if (marked) FillFromColumns(frame, depth, y);
    }
  });
}

void HoleFiller::FillFromColumns(FrameBuffer& frame, float* depth, int y) {
  const std::size_t first = static_cast<std::size_t>(y) * frame.width;
  const std::size_t end = first + static_cast<std::size_t>(frame.width);
  uint32_t* colours = frame.pixels.data();
  // The last drawn cell that may end a crossing, and whether a column fill took it.
  std::size_t last = end;
  bool lastFilled = false;
  for (std::size_t i = first; i < end; ++i) {
    bool filled = false;
    if (verticalDepth_[i] != kEmptyDepth) {
      if (verticalAlone_[i]) {
        colours[i] = verticalColour_[i];
        depth[i] = TagDepth(verticalDepth_[i], 0.0f);
        filled = true;
      }
      verticalDepth_[i] = kEmptyDepth;
    }
    if (!Drawn(depth[i])) continue;
    // A farther cell just past the last one may lie in a crossing: the last one stays.
    if (last != end && i - last <= kShortGap && Nearer(depth[last], depth[i])) continue;
    if (last != end && (filled || lastFilled)) CloseCrossing(colours, depth, last, i);
    last = i;
    lastFilled = filled;
  }
}

void HoleFiller::CloseCrossing(uint32_t* colours, float* depth, std::size_t a, std::size_t b) {
  const int gap = static_cast<int>(b - a) - 1;
  if (gap < 1 || gap > kShortGap || !SameSurface(depth[a], depth[b])) return;
  for (std::size_t i = a + 1; i < b; ++i) {
    if (Drawn(depth[i]) && !(Nearer(depth[a], depth[i]) && Nearer(depth[b], depth[i]))) return;
  }
  const GapFill fill{colours[a], colours[b], depth[a], depth[b], gap};
  for (int k = 1; k <= gap; ++k) {
    colours[a + k] = fill.Colour(k);
    depth[a + k] = TagDepth(fill.Depth(k), 0.0f);
  }
}

void HoleFiller::FillRow(FrameBuffer& frame, float* depth, int y, int lanes, RowBlock* blocks) {
  const int width = frame.width;
  const std::size_t base = static_cast<std::size_t>(y) * width;
  uint32_t* colours = frame.pixels.data() + base;
  float* row = depth + base;
  LineScan scan = LineScanOps::Start();
  if (lanes == 0) {
    for (int x = 0; x < width; ++x) VisitRowCell(colours, row, base, scan, x);
    return;
  }
  // Blocks found empty or tiled ahead are passed as the scan would pass them. A fill writes
  // only cells behind the scan, so the blocks ahead still hold what was classified.
  ClassifyRowBlocks(row, width, blocks);
  for (int x0 = 0, b = 0; x0 < width; x0 += lanes, ++b) {
    const RowBlock kind = blocks[b];
    if (kind == RowBlock::kEmpty) continue;
    if (kind == RowBlock::kTiled && scan.last == x0 - 1) {
      const int last = x0 + lanes - 1;
      scan = {last, row[last], kEmptyDepth};
      continue;
    }
    const int x1 = std::min(width, x0 + lanes);
    for (int x = x0; x < x1; ++x) VisitRowCell(colours, row, base, scan, x);
  }
}

void HoleFiller::VisitRowCell(uint32_t* colours, float* row, std::size_t base, LineScan& scan,
                              int x) {
  if (!Drawn(row[x])) return;
  const Crack crack = LineScanOps::Visit(scan, x, row[x], tolerancePerSize_);
  if (crack.b < 0) return;
  const Reach reach = ReachOf(crack, row[crack.a], row[x]);
  if (!reach.alone && !reach.together) return;
  const GapFill fill{colours[crack.a], colours[x], row[crack.a], row[x], crack.Gap()};
  for (int k = 1; k <= crack.Gap(); ++k) {
    const int c = crack.a + k;
    float& vertical = verticalDepth_[base + static_cast<std::size_t>(c)];
    const bool across = vertical != kEmptyDepth;
    if (across) {
      // The nearer of the two fills wins; on one surface they count alike.
      const uint32_t down = verticalColour_[base + static_cast<std::size_t>(c)];
      const uint32_t along = fill.Colour(k);
      const float n = fill.Depth(k);
      colours[c] = Nearer(vertical, n)   ? down
                   : Nearer(n, vertical) ? along
                                         : Mix(down, along, 1, 1);
      row[c] = TagDepth(std::min(vertical, n), 0.0f);
      vertical = kEmptyDepth;
    } else if (reach.alone) {
      colours[c] = fill.Colour(k);
      row[c] = TagDepth(fill.Depth(k), 0.0f);
    }
  }
}

}  // namespace tav
