/*
 * Holds the multi-resolution kind's arrays: a geometry list (A, eight-byte records), a 4x4 texel
 * list (B), a 2x2 texel list (C) and a colour list (D) that runs beside list A, with row-start and
 * per-pixel offset arrays for the indexed lists. Sizes go through BodyLayoutFor or Allocate,
 * storage through AllocateArrays, and PointArrays fixes the raw pointers every accessor reads,
 * whether they point into owned storage or, through PointIntoBody, into a body buffer. ReadBody
 * and WriteBody share one stream order, and CheckArrays ties the texel runs to the geometry
 * records' masks.
 */
#include "image/MRQPImage.h"

#include <cstring>

#include "image/ImageStream.h"
#include "image/IndexChecks.h"
#include "image/PixelRangeScan.h"

namespace tav {

namespace {

// Prefixes for reasons, indexed by list, so a message names which list failed.
constexpr const char* kListNames[4] = {"list A: ", "list B: ", "list C: ", "list D: "};

}  // namespace

std::unique_ptr<LayeredDepthImage> RTMRQPImage::NewEmpty() const {
  return std::make_unique<RTMRQPImage>();
}

// Nothing is allocated here: the header is only judged, so a bad file is refused before any memory
// is taken.
bool RTMRQPImage::BodyLayoutFor(const DepthImageHeader& h, BodyLayout& layout,
                                std::string& reason) const {
  if (!CheckCommonHeader(h, PixelType::MRQP, reason)) return false;
  for (int list = 0; list < kListCount; ++list) {
    if (h.kindParams[list] < 0) {
      reason = FormatString("%slength %d is negative", kListNames[list], h.kindParams[list]);
      return false;
    }
  }
  // List D holds one colour per list A record, so the two header lengths must match; for example A
  // = 10 and D = 9 is refused.
  if (h.kindParams[3] != h.kindParams[0]) {
    reason = FormatString("list D holds %d colours but list A %d records", h.kindParams[3],
                          h.kindParams[0]);
    return false;
  }
  layout = MRQPBodyLayout(h.width, h.height, h.kindParams[0], h.kindParams[1], h.kindParams[2],
                          h.kindParams[3]);
  return true;
}

// The header is written only after the arrays exist, so a refused size or a failed allocation
// leaves the old header as it was.
bool RTMRQPImage::Allocate(int width, int height, int listCount, const std::int32_t* counts) {
  if (width <= 0 || height <= 0 || listCount < kListCount || counts == nullptr) return false;
  for (int list = 0; list < kListCount; ++list)
    if (counts[list] < 0) return false;
  if (counts[3] != counts[0]) return false;
  if (!AllocateArrays(width, height, {counts[0], counts[1], counts[2], counts[3]})) return false;
  header.containerType = static_cast<std::int32_t>(Container());
  header.pixelType = static_cast<std::int32_t>(Kind());
  header.width = width;
  header.height = height;
  for (int list = 0; list < kListCount; ++list) header.kindParams[list] = counts[list];
  arraysAllocated = true;
  return true;
}

bool RTMRQPImage::AllocateFromHeader() {
  return Allocate(header.width, header.height, kListCount, header.kindParams.data());
}

// The row-start array holds height + 1 entries and each offset array height rows of width + 1
// entries; for width 4 and height 2 that is 3 and 10 entries per indexed list.
bool RTMRQPImage::AllocateArrays(int width, int height, Lengths lengths) {
  try {
    const bool zeroed = ZeroesArrays();
    for (int list = 0; list < kIndexedLists; ++list) {
      rowStartStorage_[list].Allocate(static_cast<std::size_t>(height) + 1, zeroed);
      pixelIndexStorage_[list].Allocate(static_cast<std::size_t>(height) * (width + 1), zeroed);
    }
    geometryStorage_.Allocate(static_cast<std::size_t>(lengths[0]), zeroed);
    texels4x4Storage_.Allocate(static_cast<std::size_t>(lengths[1]), zeroed);
    texels2x2Storage_.Allocate(static_cast<std::size_t>(lengths[2]), zeroed);
    colourStorage_.Allocate(static_cast<std::size_t>(lengths[3]), zeroed);
  } catch (const std::exception&) {
    for (int list = 0; list < kIndexedLists; ++list) {
      rowStartStorage_[list].Release();
      pixelIndexStorage_[list].Release();
    }
    geometryStorage_.Release();
    texels4x4Storage_.Release();
    texels2x2Storage_.Release();
    colourStorage_.Release();
    PointArrays({}, {});
    return false;
  }
  Pointers pointers;
  for (int list = 0; list < kIndexedLists; ++list) {
    pointers.rowStart[list] = rowStartStorage_[list].data();
    pointers.pixelIndex[list] = pixelIndexStorage_[list].data();
  }
  pointers.geometry = geometryStorage_.data();
  pointers.texels4x4 = texels4x4Storage_.data();
  pointers.texels2x2 = texels2x2Storage_.data();
  pointers.colours = colourStorage_.data();
  PointArrays(pointers, lengths);
  return true;
}

void RTMRQPImage::PointArrays(const Pointers& pointers, const Lengths& lengths) {
  rowStart_ = pointers.rowStart;
  pixelIndex_ = pointers.pixelIndex;
  geometry_ = pointers.geometry;
  texels4x4_ = pointers.texels4x4;
  texels2x2_ = pointers.texels2x2;
  colours_ = pointers.colours;
  lengths_ = lengths;
}

// Stream order is each indexed list's row starts followed by its pixel offsets, list by list, then
// the four sample lists.
bool RTMRQPImage::ReadBody(InputStream& in) {
  BodyLayout layout;
  std::string reason;
  if (!BodyLayoutFor(header, layout, reason)) return in.Fail(reason);
  // The stream must hold the whole body the header implies before anything is allocated, so a
  // short file with large sizes fails without taking memory.
  if (!in.Expect(layout.indexBytes + layout.sampleBytes, "index and list arrays")) return false;
  // The arrays are not cleared here because the reads below set every element; on a failed read
  // the image is discarded.
  if (!AllocateFromHeaderForRead()) return in.Fail("out of memory");
  const auto h = static_cast<std::size_t>(header.height);
  const auto w = static_cast<std::size_t>(header.width);
  for (int list = 0; list < kIndexedLists; ++list) {
    if (!in.Read(rowStart_[list], 4 * (h + 1)) || !in.Read(pixelIndex_[list], 2 * h * (w + 1)))
      return false;
  }
  // The lists are as long as the row-start totals say; they must be the lengths allocated.
  for (int list = 0; list < kIndexedLists; ++list) {
    if (!CheckRowStarts(rowStart_[list], header.height, lengths_[list], kListNames[list], reason))
      return in.Fail(reason);
  }
  return in.Read(geometry_, 8 * static_cast<std::size_t>(lengths_[0])) &&
         in.Read(texels4x4_, 4 * static_cast<std::size_t>(lengths_[1])) &&
         in.Read(texels2x2_, 4 * static_cast<std::size_t>(lengths_[2])) &&
         in.Read(colours_, 4 * static_cast<std::size_t>(lengths_[3]));
}

bool RTMRQPImage::WriteBody(OutputStream& out) const {
  // An image without arrays writes nothing and fails rather than writing a body that disagrees
  // with its header.
  if (rowStart_[0] == nullptr) return false;
  const auto h = static_cast<std::size_t>(header.height);
  const auto w = static_cast<std::size_t>(header.width);
  for (int list = 0; list < kIndexedLists; ++list) {
    if (!out.Write(rowStart_[list], 4 * (h + 1)) || !out.Write(pixelIndex_[list], 2 * h * (w + 1)))
      return false;
  }
  return out.Write(geometry_, 8 * static_cast<std::size_t>(lengths_[0])) &&
         out.Write(texels4x4_, 4 * static_cast<std::size_t>(lengths_[1])) &&
         out.Write(texels2x2_, 4 * static_cast<std::size_t>(lengths_[2])) &&
         out.Write(colours_, 4 * static_cast<std::size_t>(lengths_[3]));
}

// A pixel's count is the difference of neighbouring offsets in its row; offsets {0, 2, 2, 5} give
// columns 0, 1 and 2 two, zero and three records. Outside the image or without arrays the answer
// is 0.
int RTMRQPImage::SampleCount(int row, int column) const {
  if (pixelIndex_[0] == nullptr || row < 0 || row >= header.height || column < 0 ||
      column >= header.width)
    return 0;
  const std::int16_t* p = pixelIndex_[0] + static_cast<std::int64_t>(row) * (header.width + 1);
  return p[column + 1] - p[column];
}

bool RTMRQPImage::PixelDepthRange(int row, int column, float& near, float& far) const {
  const int count = SampleCount(row, column);
  if (count <= 0) return false;
  const MRQPGeometry* record = geometry_ + FirstElement(kGeometryList, row, column);
  // These starting values are always replaced, because an empty pixel has already returned.
  float lo = 1.0f, hi = -1.0f;
  for (int i = 0; i < count; ++i) {
    const float z = record[i].Depth();
    lo = std::min(lo, z);
    hi = std::max(hi, z);
  }
  near = lo;
  far = hi;
  return true;
}

void RTMRQPImage::RowDepthRanges(int row, float* near, float* far) const {
  const int width = header.width;
  // Without arrays or for a row outside the image, every pixel is marked empty with near 1 and far
  // -1, the form ScanDepthRanges expects.
  if (rowStart_[kGeometryList] == nullptr || row < 0 || row >= header.height) {
    std::fill(near, near + width, 1.0f);
    std::fill(far, far + width, -1.0f);
    return;
  }
  const std::int16_t* index =
      pixelIndex_[kGeometryList] + static_cast<std::int64_t>(row) * (width + 1);
  // The scan gets the row's own offsets and its first geometry record, so the offsets within the
  // row index from there.
  const MRQPGeometry* records = geometry_ + rowStart_[kGeometryList][row];
  ScanPixelDepthRanges(index, records, width, near, far);
}

bool RTMRQPImage::CheckArrays(std::string& reason) const {
  if (rowStart_[0] == nullptr) {
    reason = "no arrays";
    return false;
  }
  const int width = header.width;
  const int height = header.height;
  // Each indexed list's row starts must total its allocated length and its pixel offsets must fit
  // within the row, before any record is looked up through them.
  for (int list = 0; list < kIndexedLists; ++list) {
    if (!CheckRowStarts(rowStart_[list], height, lengths_[list], kListNames[list], reason) ||
        !CheckPixelOffsets(rowStart_[list], pixelIndex_[list], width, height, kListNames[list],
                           reason))
      return false;
  }
  if (lengths_[3] != lengths_[0]) {
    reason = "list D is not as long as list A";
    return false;
  }
  // Every record owns one texel per set mask bit, in the pixel's own texel runs.
  for (int row = 0; row < height; ++row) {
    for (int column = 0; column < width; ++column) {
      const MRQPGeometry* record = geometry_ + FirstElement(kGeometryList, row, column);
      const int records = SampleCount(row, column);
      std::int64_t owned4 = 0, owned2 = 0;
      for (int i = 0; i < records; ++i) {
        owned4 += record[i].Texels4x4();
        owned2 += record[i].Texels2x2();
      }
      const std::int16_t* b = pixelIndex_[1] + static_cast<std::int64_t>(row) * (width + 1);
      const std::int16_t* c = pixelIndex_[2] + static_cast<std::int64_t>(row) * (width + 1);
      const int stored4 = b[column + 1] - b[column];
      const int stored2 = c[column + 1] - c[column];
      if (owned4 != stored4 || owned2 != stored2) {
        reason = FormatString(
            "pixel (%d, %d): masks cover %lld 4x4 and %lld 2x2 texels but the pixel stores %d "
            "and %d",
            column, row, static_cast<long long>(owned4), static_cast<long long>(owned2), stored4,
            stored2);
        return false;
      }
    }
  }
  return true;
}

bool RTMRQPImage::CopyArraysFrom(const LayeredDepthImage& other) {
  if (other.Kind() != PixelType::MRQP || other.Width() != Width() || other.Height() != Height())
    return false;
  const auto& source = static_cast<const RTMRQPImage&>(other);
  // Lengths must match exactly as well as sizes, since the copies below write the full length of
  // each list.
  if (source.rowStart_[0] == nullptr || rowStart_[0] == nullptr || source.lengths_ != lengths_)
    return false;
  const auto h = static_cast<std::size_t>(header.height);
  const auto w = static_cast<std::size_t>(header.width);
  for (int list = 0; list < kIndexedLists; ++list) {
    std::memcpy(rowStart_[list], source.rowStart_[list], 4 * (h + 1));
    std::memcpy(pixelIndex_[list], source.pixelIndex_[list], 2 * h * (w + 1));
  }
  // Empty lists may have null pointers, and memcpy with a null pointer is undefined even for zero
  // bytes, so zero-length copies are skipped.
  auto copy = [](void* to, const void* from, std::size_t bytes) {
    if (bytes > 0) std::memcpy(to, from, bytes);
  };
  copy(geometry_, source.geometry_, 8 * static_cast<std::size_t>(lengths_[0]));
  copy(texels4x4_, source.texels4x4_, 4 * static_cast<std::size_t>(lengths_[1]));
  copy(texels2x2_, source.texels2x2_, 4 * static_cast<std::size_t>(lengths_[2]));
  copy(colours_, source.colours_, 4 * static_cast<std::size_t>(lengths_[3]));
  return true;
}

// The base takes header, tables and culler; the storage and pointers are moved here, and the
// pointers are taken from the source as they stand rather than derived again from storage.
void RTMRQPImage::AdoptLoaded(LayeredDepthImage&& loaded) {
  LayeredDepthImage::AdoptLoaded(std::move(loaded));
  auto& source = static_cast<RTMRQPImage&>(loaded);
  rowStartStorage_ = std::move(source.rowStartStorage_);
  pixelIndexStorage_ = std::move(source.pixelIndexStorage_);
  geometryStorage_ = std::move(source.geometryStorage_);
  texels4x4Storage_ = std::move(source.texels4x4Storage_);
  texels2x2Storage_ = std::move(source.texels2x2Storage_);
  colourStorage_ = std::move(source.colourStorage_);
  Pointers pointers{source.rowStart_,  source.pixelIndex_, source.geometry_,
                    source.texels4x4_, source.texels2x2_,  source.colours_};
  PointArrays(pointers, source.lengths_);
  // The discarded source is left with null pointers and zero lengths, so it refers to none of the
  // arrays this image now holds.
  source.PointArrays({}, {});
}

BodyLayout RTMRQPImage::LayoutOfLengths(int width, int height, const Lengths& lengths) {
  return MRQPBodyLayout(width, height, lengths[0], lengths[1], lengths[2], lengths[3]);
}

RTMRQPImage::Lengths RTMRQPImage::HeaderLengths(const DepthImageHeader& h) {
  return {h.kindParams[0], h.kindParams[1], h.kindParams[2], h.kindParams[3]};
}

// Index region: the three rowStart arrays, then the three pixelIndex arrays each 2H(W+1)
// bytes apart. Sample region: lists A, B, C, D packed in that order.
void RTMRQPImage::PointIntoBody(std::byte* index, std::byte* lists, int width, int height,
                                const Lengths& lengths) {
  const std::int64_t rowStartBytes = RowStartBytes(height);
  const std::int64_t pixelIndexBytes = PixelIndexBytes(width, height, 2);
  Pointers pointers;
  for (int list = 0; list < kIndexedLists; ++list) {
    pointers.rowStart[list] = reinterpret_cast<std::int32_t*>(index + list * rowStartBytes);
    pointers.pixelIndex[list] = reinterpret_cast<std::int16_t*>(
        index + kIndexedLists * rowStartBytes + list * pixelIndexBytes);
  }
  pointers.geometry = reinterpret_cast<MRQPGeometry*>(lists);
  pointers.texels4x4 = reinterpret_cast<std::uint32_t*>(lists + 8 * lengths[0]);
  pointers.texels2x2 = reinterpret_cast<std::uint32_t*>(lists + 8 * lengths[0] + 4 * lengths[1]);
  pointers.colours =
      reinterpret_cast<std::uint32_t*>(lists + 8 * lengths[0] + 4 * lengths[1] + 4 * lengths[2]);
  PointArrays(pointers, lengths);
}

// --- Block layout.

std::unique_ptr<LayeredDepthImage> RTFFMRQPImage::NewEmpty() const {
  // An empty image of the block layout, for loading without touching this one.
  return std::make_unique<RTFFMRQPImage>();
}

}  // namespace tav
