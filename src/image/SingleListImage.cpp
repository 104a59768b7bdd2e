/*
 * Storage and body I/O for the single-list kinds, instantiated at the end for QP and CP. An image
 * gets its arrays in one of four ways: Allocate fills owned storage, MapInPlace points them into a
 * mapped read-only file, ReadBody allocates and then reads a stream body, and PointIntoBody aims
 * them into a block layout's buffer. The four array fields change only through PointArrays, so
 * they stay consistent with one another. Reading, writing, copying and mapping all use one order:
 * rowStart (height + 1 int32), then pixelIndex (height rows of width + 1 entries), then the
 * samples.
 */
#include "image/SingleListImage.h"

#include <algorithm>
#include <cstring>
#include <exception>
#include <utility>

#include "image/ImageStream.h"
#include "platform/Debug.h"
#include "platform/WorkerPool.h"

namespace tav {

template <typename Sample, typename Index, PixelType kKind, BodyLayoutOfSizes kLayoutOf>
bool SingleListImage<Sample, Index, kKind, kLayoutOf>::BodyLayoutFor(const DepthImageHeader& h,
                                                                     BodyLayout& layout,
                                                                     std::string& reason) const {
  // The sample count is the only size specific to the kind. A negative count would hand the layout
  // function a negative length.
  if (!CheckCommonHeader(h, kKind, reason)) return false;
  if (h.sampleCount < 0) {
    reason = FormatString("sample count %d is negative", h.sampleCount);
    return false;
  }
  layout = kLayoutOf(h.width, h.height, h.sampleCount);
  return true;
}

template <typename Sample, typename Index, PixelType kKind, BodyLayoutOfSizes kLayoutOf>
bool SingleListImage<Sample, Index, kKind, kLayoutOf>::Allocate(int width, int height,
                                                                int listCount,
                                                                const std::int32_t* counts) {
  // Single-list kinds use only counts[0], so listCount just has to be at least 1. A sample count
  // of zero is accepted.
  if (width <= 0 || height <= 0 || listCount < 1 || counts == nullptr || counts[0] < 0)
    return false;
  // The arrays are allocated before the header is touched, so a failed allocation leaves the
  // header as it was.
  if (!AllocateArrays(width, height, counts[0])) return false;
  header.containerType = static_cast<std::int32_t>(Container());
  header.pixelType = static_cast<std::int32_t>(Kind());
  header.width = width;
  header.height = height;
  header.sampleCount = counts[0];
  arraysAllocated = true;
  return true;
}

template <typename Sample, typename Index, PixelType kKind, BodyLayoutOfSizes kLayoutOf>
bool SingleListImage<Sample, Index, kKind, kLayoutOf>::AllocateFromHeader() {
  // The header's own sampleCount serves as the one-entry counts array.
  return Allocate(header.width, header.height, 1, &header.sampleCount);
}

template <typename Sample, typename Index, PixelType kKind, BodyLayoutOfSizes kLayoutOf>
bool SingleListImage<Sample, Index, kKind, kLayoutOf>::AllocateArrays(int width, int height,
                                                                      Lengths samples) {
  try {
    // Whether the new storage is zero-filled is left to ZeroesArrays().
    const bool zeroed = ZeroesArrays();
    // Example: a 4x3 image with 10 samples gets 4 row starts, 15 pixelIndex entries and 10
    // samples.
    rowStartStorage_.Allocate(static_cast<std::size_t>(height) + 1, zeroed);
    pixelIndexStorage_.Allocate(static_cast<std::size_t>(height) * (width + 1), zeroed);
    sampleStorage_.Allocate(static_cast<std::size_t>(samples), zeroed);
  } catch (const std::exception&) {
    // Any allocation failure releases all three arrays, so none is left at a new size while the
    // others keep old ones. The image is left with no arrays.
    rowStartStorage_.Release();
    pixelIndexStorage_.Release();
    sampleStorage_.Release();
    PointArrays(nullptr, nullptr, nullptr, 0);
    return false;
  }
  // The mapping is let go only after every allocation has succeeded, because the arrays now point
  // into owned storage instead.
  mapped_.Release();
  PointArrays(rowStartStorage_.data(), pixelIndexStorage_.data(), sampleStorage_.data(), samples);
  return true;
}

template <typename Sample, typename Index, PixelType kKind, BodyLayoutOfSizes kLayoutOf>
void SingleListImage<Sample, Index, kKind, kLayoutOf>::PointArrays(std::int32_t* rowStart,
                                                                   Index* pixelIndex,
                                                                   Sample* samples,
                                                                   std::int64_t count) {
  rowStart_ = rowStart;
  pixelIndex_ = pixelIndex;
  samples_ = samples;
  sampleTotal_ = count;
}

template <typename Sample, typename Index, PixelType kKind, BodyLayoutOfSizes kLayoutOf>
void SingleListImage<Sample, Index, kKind, kLayoutOf>::PointIntoBody(std::byte* index,
                                                                     std::byte* samples, int width,
                                                                     int height, Lengths count) {
  (void)width;
  // rowStart sits at the front of the index region, and pixelIndex follows right after it. That
  // placement needs only the height.
  PointArrays(reinterpret_cast<std::int32_t*>(index),
              reinterpret_cast<Index*>(index + RowStartBytes(height)),
              reinterpret_cast<Sample*>(samples), count);
}

template <typename Sample, typename Index, PixelType kKind, BodyLayoutOfSizes kLayoutOf>
bool SingleListImage<Sample, Index, kKind, kLayoutOf>::LoadFresh(const std::filesystem::path& path,
                                                                 std::string& reason) {
  // A file that cannot be used in place falls through to the stream reader. MapInPlace never fills
  // reason; the stream reader supplies it.
  if (MapInPlace(path)) return true;
  return LoadStream(path, reason);
}

template <typename Sample, typename Index, PixelType kKind, BodyLayoutOfSizes kLayoutOf>
bool SingleListImage<Sample, Index, kKind, kLayoutOf>::MapInPlace(
    const std::filesystem::path& path) {
  MappedFile file = MappedFile::MapRegularFile(path.c_str());
  constexpr auto kHeaderBytes = static_cast<std::int64_t>(DepthImageHeader::kStoredSize);
  // Too short to hold a header: the stream reader deals with it and reports why.
  if (file.empty() || static_cast<std::int64_t>(file.size()) < kHeaderBytes) return false;
  const DepthImageHeader read =
      DecodeHeader(std::span<const std::byte, DepthImageHeader::kStoredSize>(
          file.data(), DepthImageHeader::kStoredSize));
  BodyLayout layout;
  std::string unused;
  // Only a stream-layout header is used in place. BodyLayoutFor's reason is dropped because the
  // stream reader will give its own.
  if (read.Container() != ContainerType::RT || !BodyLayoutFor(read, layout, unused)) return false;
  // Exactly the arrays, and each where its type may be read.
  const std::int64_t indexAt = kHeaderBytes + RowStartBytes(read.height);
  const std::int64_t samplesAt = kHeaderBytes + layout.indexBytes;
  // Trailing or missing bytes send the file to the stream reader. Only the samples may lie
  // misaligned, because they alone can be copied out below.
  if (samplesAt + layout.sampleBytes != static_cast<std::int64_t>(file.size()) ||
      kHeaderBytes % alignof(std::int32_t) != 0 || indexAt % alignof(Index) != 0) {
    return false;
  }
  file.Populate();
  auto* bytes = const_cast<std::byte*>(file.data());
  Sample* samples = reinterpret_cast<Sample*>(bytes + samplesAt);
  // Misaligned samples are copied into owned storage, while both index arrays stay in the mapping.
  if (samplesAt % alignof(Sample) != 0) {
    samples = CopySamples(bytes + samplesAt, read.sampleCount);
    if (samples == nullptr) return false;
  }
  // The header is taken over before CheckArrays runs, because the checks read the width, the
  // height and the sample total from it.
  header = read;
  MarkHeaderPresent();
  PointArrays(reinterpret_cast<std::int32_t*>(bytes + kHeaderBytes),
              reinterpret_cast<Index*>(bytes + indexAt), samples, read.sampleCount);
  arraysAllocated = true;
  if (!CheckArrays(unused)) {
    // A failed check drops the pointers and any copied samples. The mapping is not kept, so the
    // image ends up empty.
    PointArrays(nullptr, nullptr, nullptr, 0);
    sampleStorage_.Release();
    arraysAllocated = false;
    return false;
  }
  // Held in mapped_ so that the arrays stay valid. MappedInPlace is true only while no samples
  // were copied.
  mapped_ = std::move(file);
  Prepare();
  return true;
}

template <typename Sample, typename Index, PixelType kKind, BodyLayoutOfSizes kLayoutOf>
Sample* SingleListImage<Sample, Index, kKind, kLayoutOf>::CopySamples(const std::byte* from,
                                                                      std::int64_t count) {
  Sample* to = nullptr;
  try {
    // Not zero-filled, since the copy overwrites every byte.
    to = sampleStorage_.Allocate(static_cast<std::size_t>(count), false);
  } catch (const std::exception&) {
    return nullptr;
  }
  // In parts on the worker threads: the copy's new pages cost the kernel as much as the copy.
  constexpr std::size_t kPartBytes = std::size_t{16} << 20;
  const std::size_t bytes = sizeof(Sample) * static_cast<std::size_t>(count);
  // Rounded up: 40 MiB of samples gives 3 parts, the last one 8 MiB long.
  const auto parts = static_cast<int>((bytes + kPartBytes - 1) / kPartBytes);
  auto* target = reinterpret_cast<std::byte*>(to);
  WorkerPool::Shared().Run(parts, [&](int part) {
    const std::size_t offset = static_cast<std::size_t>(part) * kPartBytes;
    // The min shortens the last part to the bytes that remain.
    std::memcpy(target + offset, from + offset, std::min(kPartBytes, bytes - offset));
  });
  return to;
}

template <typename Sample, typename Index, PixelType kKind, BodyLayoutOfSizes kLayoutOf>
bool SingleListImage<Sample, Index, kKind, kLayoutOf>::ReadBody(InputStream& in) {
  BodyLayout layout;
  std::string reason;
  // The header's sizes are checked, and the stream is asked for both regions, before any memory is
  // reserved.
  if (!BodyLayoutFor(header, layout, reason)) return in.Fail(reason);
  if (!in.Expect(layout.indexBytes + layout.sampleBytes, "index and sample arrays")) return false;
  if (!AllocateFromHeaderForRead()) return in.Fail("out of memory");
  const auto h = static_cast<std::size_t>(header.height);
  const auto w = static_cast<std::size_t>(header.width);
  // Read in file order; the && chain stops at the first read that fails.
  return in.Read(rowStart_, 4 * (h + 1)) && in.Read(pixelIndex_, sizeof(Index) * h * (w + 1)) &&
         in.Read(samples_, sizeof(Sample) * static_cast<std::size_t>(sampleTotal_));
}

template <typename Sample, typename Index, PixelType kKind, BodyLayoutOfSizes kLayoutOf>
bool SingleListImage<Sample, Index, kKind, kLayoutOf>::WriteBody(OutputStream& out) const {
  // An image without arrays has no body to write.
  if (rowStart_ == nullptr) return false;
  const auto h = static_cast<std::size_t>(header.height);
  const auto w = static_cast<std::size_t>(header.width);
  return out.Write(rowStart_, 4 * (h + 1)) && out.Write(pixelIndex_, sizeof(Index) * h * (w + 1)) &&
         out.Write(samples_, sizeof(Sample) * static_cast<std::size_t>(sampleTotal_));
}

template <typename Sample, typename Index, PixelType kKind, BodyLayoutOfSizes kLayoutOf>
bool SingleListImage<Sample, Index, kKind, kLayoutOf>::CopyArraysFrom(
    const LayeredDepthImage& other) {
  // The source must be the same kind and size, which is what makes the cast below valid.
  if (other.Kind() != kKind || other.Width() != Width() || other.Height() != Height()) return false;
  const auto& source = static_cast<const SingleListImage&>(other);
  // Nothing is reallocated. Both images must already hold arrays of the same sample total.
  if (source.rowStart_ == nullptr || rowStart_ == nullptr || source.sampleTotal_ != sampleTotal_)
    return false;
  const auto h = static_cast<std::size_t>(header.height);
  const auto w = static_cast<std::size_t>(header.width);
  std::memcpy(rowStart_, source.rowStart_, 4 * (h + 1));
  std::memcpy(pixelIndex_, source.pixelIndex_, sizeof(Index) * h * (w + 1));
  // A zero-length copy is skipped, so a null sample pointer never reaches memcpy.
  if (sampleTotal_ > 0)
    std::memcpy(samples_, source.samples_, sizeof(Sample) * static_cast<std::size_t>(sampleTotal_));
  return true;
}

template <typename Sample, typename Index, PixelType kKind, BodyLayoutOfSizes kLayoutOf>
void SingleListImage<Sample, Index, kKind, kLayoutOf>::AdoptLoaded(LayeredDepthImage&& loaded) {
  // The base part moves first, then the storage.
  LayeredDepthImage::AdoptLoaded(std::move(loaded));
  auto& source = static_cast<SingleListImage&>(loaded);
  // Moving a vector keeps its memory, so the array pointers stay valid.
  rowStartStorage_ = std::move(source.rowStartStorage_);
  pixelIndexStorage_ = std::move(source.pixelIndexStorage_);
  sampleStorage_ = std::move(source.sampleStorage_);
  mapped_ = std::move(source.mapped_);
  // The pointers are taken from the source after its storage has moved, and the source is left
  // with none, so only this image refers to the arrays.
  PointArrays(source.rowStart_, source.pixelIndex_, source.samples_, source.sampleTotal_);
  source.PointArrays(nullptr, nullptr, nullptr, 0);
}

// QP uses 16-bit pixelIndex entries, CP 8-bit ones.
template class SingleListImage<QPSample, std::uint16_t, PixelType::QP, QPBodyLayout>;
template class SingleListImage<CPSample, std::uint8_t, PixelType::CP, CPBodyLayout>;

}  // namespace tav
