/*
 * Turns a file's stored type codes into a concrete image object and loads it, and builds copies of
 * loaded images in another layout. LoadImage first peeks at the header with PeekHeader. It rejects
 * quad and other non-RT/RTFF containers with one diagnostic line, picks the class with
 * CreateImage, and then hands the path to that image's own Load. ConvertImage works from an image
 * already in memory instead. It sizes a new image from the source's list lengths (ListCounts),
 * copies the header, arrays and options, and runs Prepare so that the derived state matches the
 * copied data.
 */
#include "image/ImageFactory.h"

#include <cstdio>
#include <vector>

#include "image/CPImage.h"
#include "image/ImageStream.h"
#include "image/MRQPImage.h"
#include "image/QPImage.h"
#include "image/QuadImage.h"
#include "platform/Debug.h"
#include "platform/RegularFile.h"

namespace tav {

// Any pair without a class answers null, so callers test the result instead of checking the codes
// themselves.
std::unique_ptr<LayeredDepthImage> CreateImage(ContainerType container, PixelType pixel) {
  switch (container) {
    case ContainerType::RT:
      if (pixel == PixelType::QP) return std::make_unique<RTQPImage>();
      if (pixel == PixelType::CP) return std::make_unique<RTCPImage>();
      if (pixel == PixelType::MRQP) return std::make_unique<RTMRQPImage>();
      return nullptr;
    case ContainerType::RTFF:
      if (pixel == PixelType::QP) return std::make_unique<RTFFQPImage>();
      if (pixel == PixelType::CP) return std::make_unique<RTFFCPImage>();
      if (pixel == PixelType::MRQP) return std::make_unique<RTFFMRQPImage>();
      return nullptr;
    case ContainerType::RTQuad:
      if (pixel == PixelType::QP) return std::make_unique<RTQuadImage>();
      return nullptr;
    default:
      return nullptr;
  }
}

// Codes outside the enumerations become the error values, which fall through to a null result.
std::unique_ptr<LayeredDepthImage> CreateImage(std::int32_t containerCode, std::int32_t pixelCode) {
  return CreateImage(ContainerTypeFromCode(containerCode), PixelTypeFromCode(pixelCode));
}

// LoadImage uses this only to choose a class, so the file is opened here and then opened again by
// the full load. Expect runs before Read so that a short file reports the bytes it needs and the
// bytes it has, not just a short read.
bool PeekHeader(const std::filesystem::path& path, DepthImageHeader& header, std::string& reason) {
  StdioFile file = OpenRegularFileStream(path, reason);
  if (!file) return false;
  InputStream in(file.get());
  std::array<std::byte, DepthImageHeader::kStoredSize> bytes;
  const bool read = in.Expect(static_cast<std::int64_t>(bytes.size()), "header:") &&
                    in.Read(bytes.data(), bytes.size());
  if (!read) {
    reason = in.Reason();
    return false;
  }
  header = DecodeHeader(bytes);
  return true;
}

std::unique_ptr<LayeredDepthImage> LoadImage(const std::filesystem::path& path) {
  DepthImageHeader header;
  std::string reason;
  if (!PeekHeader(path, header, reason)) {
    DebugPrintf("Cannot load %s: %s\n", path.c_str(), reason.c_str());
    return nullptr;
  }
  const ContainerType container = header.Container();
  // A quad pair is a .tavquad text file naming two images; a binary image whose container
  // word says quad is damaged, and reading it as quad text would open its bytes as names.
  if (container == ContainerType::RTQuad) {
    DebugPrintf(
        "Cannot load %s: container type %d (RTQuad) belongs to quad pairs, which are "
        ".tavquad text files; this binary file is damaged\n",
        path.c_str(), header.containerType);
    return nullptr;
  }
  // FAT, RTPyramid, RTSet, MOVIE and the error code all stop here, each named in the message.
  if (container != ContainerType::RT && container != ContainerType::RTFF) {
    DebugPrintf("Cannot load %s: container type %d (%s) is not a loadable image\n", path.c_str(),
                header.containerType, std::string(ContainerTypeName(container)).c_str());
    return nullptr;
  }
  // With a loadable container, only QP, CP and MRQP pixels have a class; any other pixel type
  // gives null here.
  auto image = CreateImage(container, header.Pixel());
  if (!image) {
    DebugPrintf("Cannot load %s: no image class for container %s with pixel type %d (%s)\n",
                path.c_str(), std::string(ContainerTypeName(container)).c_str(), header.pixelType,
                std::string(PixelTypeName(header.Pixel())).c_str());
    return nullptr;
  }
  // The header read above only chose the class; the image is given the path, not the open stream.
  if (!image->Load(path)) return nullptr;  // Load wrote the diagnostic
  return image;
}

// QP and CP images have a single list, whose length is TotalSamples. MRQP has kListCount lists.
// Every other kind gives an empty vector, which ConvertImage treats as unsupported.
static std::vector<std::int32_t> ListCounts(const LayeredDepthImage& image) {
  switch (image.Kind()) {
    case PixelType::QP:
      return {static_cast<std::int32_t>(static_cast<const RTQPImage&>(image).TotalSamples())};
    case PixelType::CP:
      return {static_cast<std::int32_t>(static_cast<const RTCPImage&>(image).TotalSamples())};
    case PixelType::MRQP: {
      const auto& mrqp = static_cast<const RTMRQPImage&>(image);
      std::vector<std::int32_t> counts;
      for (int list = 0; list < RTMRQPImage::kListCount; ++list)
        counts.push_back(static_cast<std::int32_t>(mrqp.ListLength(list)));
      return counts;
    }
    default:
      return {};
  }
}

std::unique_ptr<LayeredDepthImage> ConvertImage(const LayeredDepthImage& image,
                                                ContainerType layout) {
  // Only the two loadable layouts can be targets; CreateImage then chooses the class from the
  // source's pixel kind.
  if (layout != ContainerType::RT && layout != ContainerType::RTFF) return nullptr;
  auto converted = CreateImage(layout, image.Kind());
  const auto counts = ListCounts(image);
  // Both results are checked together, so an unsupported pair fails whichever of the two calls
  // found it.
  if (!converted || counts.empty()) return nullptr;
  converted->header = image.header;
  if (!converted->Create(image.Width(), image.Height(), static_cast<int>(counts.size()),
                         counts.data()) ||
      !converted->CopyArraysFrom(image))
    return nullptr;
  converted->options = image.options;
  // Prepare rebuilds the derived state from the copied header and arrays instead of relying on the
  // source's. In the base class this is the reference viewport, the bin midpoints and the depth
  // ranges.
  converted->Prepare();
  return converted;
}

}  // namespace tav
