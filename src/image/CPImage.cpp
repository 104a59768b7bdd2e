#include "image/CPImage.h"

#include <cstring>

#include "image/ImageStream.h"
#include "image/IndexChecks.h"

namespace tav {

std::unique_ptr<LayeredDepthImage> RTCPImage::NewEmpty() const {
  return std::make_unique<RTCPImage>();
}

bool RTCPImage::BodyLayoutFor(const DepthImageHeader& h, BodyLayout& layout,
                              std::string& reason) const {
  if (!CheckCommonHeader(h, PixelType::CP, reason)) return false;
  if (h.sampleCount < 0) {
    reason = FormatString("sample count %d is negative", h.sampleCount);
    return false;
  }
  layout = CPBodyLayout(h.width, h.height, h.sampleCount);
  return true;
}

bool RTCPImage::Allocate(int width, int height, int listCount, const std::int32_t* counts) {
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

bool RTCPImage::AllocateFromHeader() {
  return Allocate(header.width, header.height, 1, &header.sampleCount);
}

bool RTCPImage::AllocateArrays(int width, int height, std::int64_t samples) {
  try {
    rowStartStorage_.assign(static_cast<std::size_t>(height) + 1, 0);
    pixelIndexStorage_.assign(static_cast<std::size_t>(height) * (width + 1), 0);
    sampleStorage_.assign(static_cast<std::size_t>(samples), CPSample{});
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

void RTCPImage::PointArrays(std::int32_t* rowStart, std::uint8_t* pixelIndex, CPSample* samples,
                            std::int64_t count) {
  rowStart_ = rowStart;
  pixelIndex_ = pixelIndex;
  samples_ = samples;
  sampleTotal_ = count;
}

bool RTCPImage::ReadBody(InputStream& in) {
  BodyLayout layout;
  std::string reason;
  if (!BodyLayoutFor(header, layout, reason)) return in.Fail(reason);
  if (!in.Expect(layout.indexBytes + layout.sampleBytes, "index and sample arrays")) return false;
  if (!AllocateFromHeader()) return in.Fail("out of memory");
  const auto h = static_cast<std::size_t>(header.height);
  const auto w = static_cast<std::size_t>(header.width);
  return in.Read(rowStart_, 4 * (h + 1)) && in.Read(pixelIndex_, h * (w + 1)) &&
         in.Read(samples_, 4 * static_cast<std::size_t>(sampleTotal_));
}

bool RTCPImage::WriteBody(OutputStream& out) const {
  if (rowStart_ == nullptr) return false;
  const auto h = static_cast<std::size_t>(header.height);
  const auto w = static_cast<std::size_t>(header.width);
  return out.Write(rowStart_, 4 * (h + 1)) && out.Write(pixelIndex_, h * (w + 1)) &&
         out.Write(samples_, 4 * static_cast<std::size_t>(sampleTotal_));
}

int RTCPImage::SampleCount(int row, int column) const {
  if (pixelIndex_ == nullptr || row < 0 || row >= header.height || column < 0 ||
      column >= header.width)
    return 0;
  return pixelIndex_[static_cast<std::int64_t>(row) * (header.width + 1) + column];
}

std::int64_t RTCPImage::FirstSample(int row, int column) const {
  const std::uint8_t* counts = pixelIndex_ + static_cast<std::int64_t>(row) * (header.width + 1);
  std::int64_t first = rowStart_[row];
  for (int c = 0; c < column; ++c) first += counts[c];
  return first;
}

bool RTCPImage::PixelDepthRange(int row, int column, float& near, float& far) const {
  const int count = SampleCount(row, column);
  if (count <= 0) return false;
  const CPSample* sample = samples_ + FirstSample(row, column);
  float lo = 1.0f, hi = -1.0f;
  for (int i = 0; i < count; ++i) {
    const float z = binMidpoints[sample[i].Bin()];
    lo = std::min(lo, z);
    hi = std::max(hi, z);
  }
  near = lo;
  far = hi;
  return true;
}

void RTCPImage::ComputeBinMidpoints() {
  LayeredDepthImage::ComputeBinMidpoints();
  const int count = std::clamp(header.binCount, 0, kBinTableSize);
  for (int i = 0; i < count; ++i) binMidpoints[i] -= 1.0f;
}

void RTCPImage::ComputeBinTable() {
  const float n = header.captureCamera.near;
  const float f = header.captureCamera.far;
  const int count = std::clamp(header.binCount, 0, kBinTableSize);
  for (int i = 0; i < count; ++i) binTable[i] = NdcToPerspectiveDepth(binMidpoints[i], n, f);
}

void RTCPImage::Prepare() {
  SetUpReferenceViewport();
  ComputeBinMidpoints();
  ComputeBinTable();
  FillScanlineCuller();
}

bool RTCPImage::CheckArrays(std::string& reason) const {
  if (rowStart_ == nullptr) {
    reason = "no arrays";
    return false;
  }
  if (!CheckRowStarts(rowStart_, header.height, sampleTotal_, "", reason)) return false;
  const int width = header.width;
  for (int row = 0; row < header.height; ++row) {
    const std::uint8_t* counts = pixelIndex_ + static_cast<std::int64_t>(row) * (width + 1);
    std::int64_t sum = 0;
    for (int c = 0; c < width; ++c) sum += counts[c];
    const std::int64_t rowTotal = std::int64_t{rowStart_[row + 1]} - rowStart_[row];
    if (sum != rowTotal) {
      reason = FormatString("pixel counts of row %d add up to %lld, not the row's %lld samples",
                            row, static_cast<long long>(sum), static_cast<long long>(rowTotal));
      return false;
    }
  }
  const auto bins = static_cast<std::uint32_t>(header.binCount);
  for (std::int64_t i = 0; i < sampleTotal_; ++i) {
    if (samples_[i].Bin() >= bins) {
      reason = FormatString("sample %lld has bin %u but the image has %u bins",
                            static_cast<long long>(i), samples_[i].Bin(), bins);
      return false;
    }
  }
  return true;
}

bool RTCPImage::CopyArraysFrom(const LayeredDepthImage& other) {
  if (other.Kind() != PixelType::CP || other.Width() != Width() || other.Height() != Height())
    return false;
  const auto& source = static_cast<const RTCPImage&>(other);
  if (source.rowStart_ == nullptr || rowStart_ == nullptr || source.sampleTotal_ != sampleTotal_)
    return false;
  const auto h = static_cast<std::size_t>(header.height);
  const auto w = static_cast<std::size_t>(header.width);
  std::memcpy(rowStart_, source.rowStart_, 4 * (h + 1));
  std::memcpy(pixelIndex_, source.pixelIndex_, h * (w + 1));
  if (sampleTotal_ > 0)
    std::memcpy(samples_, source.samples_, 4 * static_cast<std::size_t>(sampleTotal_));
  return true;
}

void RTCPImage::AdoptLoaded(LayeredDepthImage&& loaded) {
  LayeredDepthImage::AdoptLoaded(std::move(loaded));
  auto& source = static_cast<RTCPImage&>(loaded);
  rowStartStorage_ = std::move(source.rowStartStorage_);
  pixelIndexStorage_ = std::move(source.pixelIndexStorage_);
  sampleStorage_ = std::move(source.sampleStorage_);
  PointArrays(source.rowStart_, source.pixelIndex_, source.samples_, source.sampleTotal_);
  source.PointArrays(nullptr, nullptr, nullptr, 0);
}

// --- Block layout.

std::unique_ptr<LayeredDepthImage> RTFFCPImage::NewEmpty() const {
  return std::make_unique<RTFFCPImage>();
}

bool RTFFCPImage::AllocateArrays(int width, int height, std::int64_t samples) {
  if (!blocks_.Allocate(CPBodyLayout(width, height, samples))) return false;
  PointIntoBody(width, height, samples);
  return true;
}

void RTFFCPImage::PointIntoBody(int width, int height, std::int64_t samples) {
  (void)width;
  std::byte* index = blocks_.IndexRegion();
  PointArrays(reinterpret_cast<std::int32_t*>(index),
              reinterpret_cast<std::uint8_t*>(index + RowStartBytes(height)),
              reinterpret_cast<CPSample*>(blocks_.SampleRegion()), samples);
}

bool RTFFCPImage::LoadFresh(const std::filesystem::path& path, std::string& reason) {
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

bool RTFFCPImage::Save(const std::filesystem::path& path) const {
  return WriteBlockFile(path, header, blocks_);
}

void RTFFCPImage::AdoptLoaded(LayeredDepthImage&& loaded) {
  blocks_ = std::move(static_cast<RTFFCPImage&>(loaded).blocks_);
  RTCPImage::AdoptLoaded(std::move(loaded));
}

}  // namespace tav
