/*
 * Holds the load, save and preparation steps shared by every image kind, with the kind-specific
 * parts reached through ReadBody, CheckArrays, WriteBody, Allocate and RowDepthRanges. A load
 * reads the header, then the body, then checks the arrays. Prepare then derives the reference
 * viewport, the bin midpoints, the per-row depth spans for the culler and the world-space sample
 * bounds. Load reads into a fresh empty image and adopts it only on success. Save writes into a
 * ReplacementFile and commits it only after the whole write.
 */
#include "image/LayeredDepthImage.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "image/BoxScan.h"
#include "image/ImageStream.h"
#include "math/Scalar.h"
#include "platform/Debug.h"
#include "platform/RegularFile.h"
#include "platform/SafeFile.h"
#include "platform/WorkerPool.h"

namespace tav {

bool LayeredDepthImage::Create(int width, int height, int listCount, const std::int32_t* counts) {
  MarkHeaderPresent();
  return Allocate(width, height, listCount, counts);
}

bool LayeredDepthImage::CreateForFill(int width, int height, int listCount,
                                      const std::int32_t* counts) {
  // Create runs with zeroArrays_ false, and it is set back to true afterwards even when Create
  // fails, so later allocations zero their arrays again.
  zeroArrays_ = false;
  const bool created = Create(width, height, listCount, counts);
  zeroArrays_ = true;
  return created;
}

bool LayeredDepthImage::AllocateFromHeaderForRead() {
  // The same switch as CreateForFill, for a body that is about to be read over the arrays.
  zeroArrays_ = false;
  const bool allocated = AllocateFromHeader();
  zeroArrays_ = true;
  return allocated;
}

bool LayeredDepthImage::ReadHeader(InputStream& in) {
  std::array<std::byte, DepthImageHeader::kStoredSize> bytes;
  if (!in.Expect(static_cast<std::int64_t>(bytes.size()), "header:")) return false;
  if (!in.Read(bytes.data(), bytes.size())) return false;
  header = DecodeHeader(bytes);
  MarkHeaderPresent();
  return true;
}

bool LayeredDepthImage::ReadAfterHeader(InputStream& in) {
  if (!ReadBody(in)) return false;
  std::string reason;
  // The checks come before Prepare because Prepare's depth scan reads records at the index ranges.
  // A failure is recorded on the stream so that callers get it from Reason().
  if (!CheckArrays(reason)) return in.Fail(reason);
  Prepare();
  return true;
}

bool LayeredDepthImage::ReadFrom(InputStream& in) {
  return ReadHeader(in) && ReadAfterHeader(in);
}

bool LayeredDepthImage::LoadStream(const std::filesystem::path& path, std::string& reason) {
  StdioFile file = OpenRegularFileStream(path, reason);
  if (!file) return false;
  InputStream in(file.get());
  // The RTFF test runs only when the header was read. A header that says RT passes both branches;
  // any other container fails with its own reason.
  if (ReadHeader(in) && header.Container() == ContainerType::RTFF) {
    in.Fail("the header says block layout (RTFF) but the file is read as a stream");
  } else if (!in.Failed() && header.Container() != ContainerType::RT) {
    in.Fail(FormatString("container type %d (%s) is not the stream layout (RT)",
                         header.containerType,
                         std::string(ContainerTypeName(header.Container())).c_str()));
  }
  // The layout fixes the file's length, as the block layout's exact length check does.
  if (!in.Failed() && ReadAfterHeader(in) && in.Remaining() == 0) return true;
  if (!in.Failed()) {
    const auto extra = static_cast<long long>(in.Remaining());
    in.Fail(
        FormatString("the file has %lld byte%s after the samples", extra, extra == 1 ? "" : "s"));
  }
  reason = in.Reason();
  return false;
}

// This is the hook Load calls to read a file into an empty image; here it reads the stream layout.
bool LayeredDepthImage::LoadFresh(const std::filesystem::path& path, std::string& reason) {
  return LoadStream(path, reason);
}

bool LayeredDepthImage::Load(const std::filesystem::path& path) {
  // Reading into a new object means a failed load leaves this image's header and state as they
  // were.
  auto fresh = NewEmpty();
  std::string reason;
  if (!fresh->LoadFresh(path, reason)) {
    DebugPrintf("Cannot load %s: %s\n", path.c_str(), reason.c_str());
    return false;
  }
  AdoptLoaded(std::move(*fresh));
  return true;
}

bool LayeredDepthImage::WriteHeader(OutputStream& out) const {
  DepthImageHeader stored = header;
  // The magic is forced, so a saved file carries kMagic whatever the header in memory holds.
  stored.magic = DepthImageHeader::kMagic;
  std::array<std::byte, DepthImageHeader::kStoredSize> bytes;
  EncodeHeader(stored, bytes);
  return out.Write(bytes.data(), bytes.size());
}

bool LayeredDepthImage::WriteTo(OutputStream& out) const {
  return WriteHeader(out) && WriteBody(out);
}

bool LayeredDepthImage::WriteFile(ReplacementFile& file) const {
  std::FILE* stream = file.Stream();
  if (stream == nullptr) return false;
  OutputStream out(stream);
  return WriteTo(out) || file.WriteFailed();
}

bool LayeredDepthImage::Save(const std::filesystem::path& path) const {
  ReplacementFile replacement(path);
  // The file is committed only after a complete write. On failure, the replacement's error text is
  // appended when it is not empty.
  if (WriteFile(replacement) && replacement.Commit()) return true;
  const std::string& why = replacement.Error();
  DebugPrintf("Cannot save %s%s%s\n", path.c_str(), why.empty() ? "" : ": ", why.c_str());
  return false;
}

void LayeredDepthImage::ComputeBinMidpoints() {
  binMidpoints.fill(0.0f);
  // Entry i is the middle of bounds i and i+1. For example, binCount 3 fills midpoints 0..2 from
  // bounds 0..3. The clamp keeps count within 0..kBinTableSize, and entries past count stay 0.
  const int count = std::clamp(header.binCount, 0, kBinTableSize);
  for (int i = 0; i < count; ++i)
    binMidpoints[i] = (header.binBounds[i] + header.binBounds[i + 1]) * 0.5f;
}

void LayeredDepthImage::ComputeBinTable() {
  // 2^unitTableLog2 entries, never more than the table holds.
  const int log2 = std::clamp(header.unitTableLog2, -1, 10);
  const int count = log2 < 0 ? 0 : 1 << log2;
  std::fill(binTable.begin(), binTable.begin() + count, 1.0f);
}

// The reference view covers the whole image and uses the capture camera's projection, viewport and
// matrices.
void LayeredDepthImage::SetUpReferenceViewport() {
  const ViewCamera& camera = header.captureCamera;
  reference.width = header.width;
  reference.height = header.height;
  reference.x0 = 0;
  reference.x1 = header.width;
  reference.y0 = 0;
  reference.y1 = header.height;
  reference.projection = camera.projection;
  reference.viewport = camera.viewport;
  reference.view = camera.ViewMatrix();
  reference.fullMatrix = camera.FullMatrix();
}

void LayeredDepthImage::ScanDepthRanges() {
  const int height = std::max(header.height, 0);
  const int width = std::max(header.width, 0);
  // Rows are allocated before the empty-image return, so the culler always has one row per image
  // row.
  culler.AllocateRows(static_cast<std::uint32_t>(height));
  sampleBounds = EmptyBox();
  if (height == 0 || width == 0) return;
  // Maps each pixel's depth range back into world space for the sample bounding box.
  const Matrix4 toWorld = Inverse(reference.fullMatrix);
  // Bands of rows, a few per thread so that rows of different costs even out.
  const int bands = std::min(height, 8 * WorkerPool::Shared().Threads());
  std::vector<Box> boxes(static_cast<std::size_t>(bands), EmptyBox());
  WorkerPool::Shared().Run(bands, [&](int band) {
    std::vector<float> near(static_cast<std::size_t>(width));
    std::vector<float> far(static_cast<std::size_t>(width));
    Box box = EmptyBox();
    // Computed in 64 bits, so the bands tile the rows with no gaps. For example, height 10 with 4
    // bands gives rows [0,2), [2,5), [5,7) and [7,10).
    const int first = static_cast<int>(std::int64_t{height} * band / bands);
    const int end = static_cast<int>(std::int64_t{height} * (band + 1) / bands);
    for (int row = first; row < end; ++row) {
      RowDepthRanges(row, near.data(), far.data());
      // An empty pixel's 1 and -1 change neither end of the row's span.
      float rowNear = 1.0f;
      float rowFar = -1.0f;
      RowDepthSpan(near.data(), far.data(), width, rowNear, rowFar);
      // Each band writes only its own rows of the culler and its own slot of boxes, so the bands
      // need no lock.
      culler.SetRow(static_cast<std::uint32_t>(row), rowNear, rowFar);
      IncludeRowEnds(toWorld, row, near.data(), far.data(), width, box);
    }
    boxes[static_cast<std::size_t>(band)] = box;
  });
  // The per-band boxes are merged on this thread after Run returns.
  for (const Box& box : boxes) sampleBounds = Union(sampleBounds, box);
}

void LayeredDepthImage::Prepare() {
  SetUpReferenceViewport();
  ComputeBinMidpoints();
  ScanDepthRanges();
}

void LayeredDepthImage::AdoptLoaded(LayeredDepthImage&& loaded) {
  header = loaded.header;
  reference = loaded.reference;
  binMidpoints = loaded.binMidpoints;
  binTable = loaded.binTable;
  culler = std::move(loaded.culler);
  sampleBounds = loaded.sampleBounds;
  headerPresent = loaded.headerPresent;
  arraysAllocated = loaded.arraysAllocated;
  // Scratch and counters belong to the old content, so they are cleared rather than taken from the
  // loaded image.
  renderScratch.reset();
  stats.Reset();
}

bool LayeredDepthImage::CheckCommonHeader(const DepthImageHeader& h, PixelType kind,
                                          std::string& reason) {
  // The checks run in order, and the reason names only the first fault.
  if (h.Pixel() != kind) {
    reason = FormatString("pixel type %d (%s) where %s was expected", h.pixelType,
                          std::string(PixelTypeName(h.Pixel())).c_str(),
                          std::string(PixelTypeName(kind)).c_str());
    return false;
  }
  if (h.width <= 0 || h.height <= 0) {
    reason = FormatString("width %d or height %d is not positive", h.width, h.height);
    return false;
  }
  // Far beyond any real image, and small enough that no size computed from it overflows.
  constexpr std::int64_t kMaxIndexEntries = std::int64_t{1} << 40;
  // For example, width and height of 2^20 give 2^20 × (2^20 + 1) entries, just over 2^40, and are
  // rejected.
  if (std::int64_t{h.height} * (std::int64_t{h.width} + 1) > kMaxIndexEntries) {
    reason = FormatString("width %d and height %d are too large", h.width, h.height);
    return false;
  }
  if (h.binCount < 0 || h.binCount > DepthImageHeader::kMaxBins) {
    reason = FormatString("bin count %d is outside 0..%d", h.binCount, DepthImageHeader::kMaxBins);
    return false;
  }
  return CheckCaptureCamera(h.captureCamera, reason);
}

bool LayeredDepthImage::CheckCaptureCamera(const ViewCamera& camera, std::string& reason) {
  // The camera is read as sizeof(ViewCamera)/sizeof(float) consecutive floats, and every one of
  // them must be finite.
  const auto* values = reinterpret_cast<const float*>(&camera);
  for (std::size_t i = 0; i < sizeof(ViewCamera) / sizeof(float); ++i) {
    if (!std::isfinite(values[i])) {
      reason = "the capture camera holds a number that is not finite";
      return false;
    }
  }
  // Every view placed from this camera normalises its direction and the right vector
  // dir x up; both must survive that in float.
  const float dirLength = LengthSquared(camera.dir);
  // Written as !(x > 0) so that a NaN length fails too; an infinite length squared is also
  // rejected.
  if (!(dirLength > 0.0f) || !std::isfinite(dirLength)) {
    reason = "the capture camera's direction is zero or too long to normalise";
    return false;
  }
  const Vec3 right = Cross(Normalized(camera.dir), camera.up);
  const float rightLength = LengthSquared(right);
  // unit dir × up has length |up|·sinθ, so this test asks for sin²θ above 1e-12, which means the
  // angle between dir and up must exceed about 1e-6 radians.
  if (!(rightLength > 1e-12f * LengthSquared(camera.up)) || !std::isfinite(rightLength)) {
    reason = "the capture camera's up is zero or parallel to its direction";
    return false;
  }
  return true;
}

}  // namespace tav
