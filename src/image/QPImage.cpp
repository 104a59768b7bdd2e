#include "image/QPImage.h"

#include <cstring>
#include <new>

#include "image/ImageStream.h"
#include "image/IndexChecks.h"

namespace tav {

std::unique_ptr<LayeredDepthImage> RTQPImage::NewEmpty() const {
  return std::make_unique<RTQPImage>();
}

bool RTQPImage::BodyLayoutFor(const DepthImageHeader& h, BodyLayout& layout,
                              std::string& reason) const {
  if (!CheckCommonHeader(h, PixelType::QP, reason)) return false;
  if (h.sampleCount < 0) {
    reason = FormatString("sample count %d is negative", h.sampleCount);
    return false;
  }
  layout = QPBodyLayout(h.width, h.height, h.sampleCount);
  return true;
}

bool RTQPImage::Allocate(int width, int height, int listCount, const std::int32_t* counts) {
  if (width <= 0 || height <= 0 || listCount < 1 || counts == nullptr || counts[0] < 0)
    return false;
  if (!AllocateArrays(width, height, counts[0])) return false;
  header.containerType = static_cast<std::int32_t>(Container());
  header.pixelType = static_cast<std::int32_t>(Kind());
  header.width = width;
  header.height = height;
  header.sampleCount = counts[0];
  arraysAllocated = true;
  return true;
}

bool RTQPImage::AllocateFromHeader() {
  return Allocate(header.width, header.height, 1, &header.sampleCount);
}

bool RTQPImage::AllocateArrays(int width, int height, std::int64_t samples) {
  try {
    rowStartStorage_.assign(static_cast<std::size_t>(height) + 1, 0);
    pixelIndexStorage_.assign(static_cast<std::size_t>(height) * (width + 1), 0);
    sampleStorage_.assign(static_cast<std::size_t>(samples), QPSample{});
  } catch (const std::exception&) {
    rowStartStorage_ = {};
    pixelIndexStorage_ = {};
    sampleStorage_ = {};
    PointArrays(nullptr, nullptr, nullptr, 0);
    return false;
  }
  PointArrays(rowStartStorage_.data(), pixelIndexStorage_.data(), sampleStorage_.data(), samples);
  return true;
}

void RTQPImage::PointArrays(std::int32_t* rowStart, std::uint16_t* pixelIndex, QPSample* samples,
                            std::int64_t count) {
  rowStart_ = rowStart;
  pixelIndex_ = pixelIndex;
  samples_ = samples;
  sampleTotal_ = count;
}

bool RTQPImage::ReadBody(InputStream& in) {
  BodyLayout layout;
  std::string reason;
  if (!BodyLayoutFor(header, layout, reason)) return in.Fail(reason);
  if (!in.Expect(layout.indexBytes + layout.sampleBytes, "index and sample arrays")) return false;
  if (!AllocateFromHeader()) return in.Fail("out of memory");
  const auto h = static_cast<std::size_t>(header.height);
  const auto w = static_cast<std::size_t>(header.width);
  return in.Read(rowStart_, 4 * (h + 1)) && in.Read(pixelIndex_, 2 * h * (w + 1)) &&
         in.Read(samples_, 8 * static_cast<std::size_t>(sampleTotal_));
}

bool RTQPImage::WriteBody(OutputStream& out) const {
  if (rowStart_ == nullptr) return false;
  const auto h = static_cast<std::size_t>(header.height);
  const auto w = static_cast<std::size_t>(header.width);
  return out.Write(rowStart_, 4 * (h + 1)) && out.Write(pixelIndex_, 2 * h * (w + 1)) &&
         out.Write(samples_, 8 * static_cast<std::size_t>(sampleTotal_));
}

int RTQPImage::SampleCount(int row, int column) const {
  if (pixelIndex_ == nullptr || row < 0 || row >= header.height || column < 0 ||
      column >= header.width)
    return 0;
  const std::uint16_t* p = pixelIndex_ + static_cast<std::int64_t>(row) * (header.width + 1);
  return p[column + 1] - p[column];
}

bool RTQPImage::PixelDepthRange(int row, int column, float& near, float& far) const {
  const int count = SampleCount(row, column);
  if (count <= 0) return false;
  const QPSample* sample = samples_ + FirstSample(row, column);
  float lo = 1.0f, hi = -1.0f;
  for (int i = 0; i < count; ++i) {
    const float z = sample[i].Depth();
    lo = std::min(lo, z);
    hi = std::max(hi, z);
  }
  near = lo;
  far = hi;
  return true;
}

bool RTQPImage::CheckArrays(std::string& reason) const {
  if (rowStart_ == nullptr) {
    reason = "no arrays";
    return false;
  }
  return CheckRowStarts(rowStart_, header.height, sampleTotal_, "", reason) &&
         CheckPixelOffsets(rowStart_, pixelIndex_, header.width, header.height, "", reason);
}

bool RTQPImage::CopyArraysFrom(const LayeredDepthImage& other) {
  if (other.Kind() != PixelType::QP || other.Width() != Width() || other.Height() != Height())
    return false;
  const auto& source = static_cast<const RTQPImage&>(other);
  if (source.rowStart_ == nullptr || rowStart_ == nullptr || source.sampleTotal_ != sampleTotal_)
    return false;
  const auto h = static_cast<std::size_t>(header.height);
  const auto w = static_cast<std::size_t>(header.width);
  std::memcpy(rowStart_, source.rowStart_, 4 * (h + 1));
  std::memcpy(pixelIndex_, source.pixelIndex_, 2 * h * (w + 1));
  if (sampleTotal_ > 0)
    std::memcpy(samples_, source.samples_, 8 * static_cast<std::size_t>(sampleTotal_));
  return true;
}

void RTQPImage::AdoptLoaded(LayeredDepthImage&& loaded) {
  LayeredDepthImage::AdoptLoaded(std::move(loaded));
  auto& source = static_cast<RTQPImage&>(loaded);
  // Moving a vector keeps its memory, so the array pointers stay valid.
  rowStartStorage_ = std::move(source.rowStartStorage_);
  pixelIndexStorage_ = std::move(source.pixelIndexStorage_);
  sampleStorage_ = std::move(source.sampleStorage_);
  PointArrays(source.rowStart_, source.pixelIndex_, source.samples_, source.sampleTotal_);
  source.PointArrays(nullptr, nullptr, nullptr, 0);
}

// --- Block layout.

std::unique_ptr<LayeredDepthImage> RTFFQPImage::NewEmpty() const {
  return std::make_unique<RTFFQPImage>();
}

bool RTFFQPImage::AllocateArrays(int width, int height, std::int64_t samples) {
  if (!blocks_.Allocate(QPBodyLayout(width, height, samples))) return false;
  PointIntoBody(width, height, samples);
  return true;
}

// rowStart and pixelIndex packed from the start of the index region, samples at the start of
// the sample region.
void RTFFQPImage::PointIntoBody(int width, int height, std::int64_t samples) {
  (void)width;
  std::byte* index = blocks_.IndexRegion();
  PointArrays(reinterpret_cast<std::int32_t*>(index),
              reinterpret_cast<std::uint16_t*>(index + RowStartBytes(height)),
              reinterpret_cast<QPSample*>(blocks_.SampleRegion()), samples);
}

bool RTFFQPImage::LoadFresh(const std::filesystem::path& path, std::string& reason) {
  auto layoutOf = [this](const DepthImageHeader& h, BodyLayout& layout, std::string& why) {
    if (h.Container() != ContainerType::RTFF) {
      why = FormatString("container type %d is not the block layout (RTFF)", h.containerType);
      return false;
    }
    return BodyLayoutFor(h, layout, why);
  };
  if (!ReadBlockFile(path, layoutOf, header, blocks_, reason)) return false;
  MarkHeaderPresent();
  PointIntoBody(header.width, header.height, header.sampleCount);
  arraysAllocated = true;
  if (!CheckArrays(reason)) return false;
  Prepare();
  return true;
}

bool RTFFQPImage::Save(const std::filesystem::path& path) const {
  return WriteBlockFile(path, header, blocks_);
}

void RTFFQPImage::AdoptLoaded(LayeredDepthImage&& loaded) {
  // The array pointers taken over by the base point into the buffers moved here.
  blocks_ = std::move(static_cast<RTFFQPImage&>(loaded).blocks_);
  RTQPImage::AdoptLoaded(std::move(loaded));
}

}  // namespace tav
