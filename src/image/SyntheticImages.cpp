/*
 * Builds deterministic test images of the QP, CP and MRQP kinds, in either the stream or the block
 * layout. Each maker checks its sizes against what the kind's index entries and 32-bit totals can
 * hold, and answers null when they do not fit or creation fails. Otherwise it sizes the image
 * through Create, sets the magic, the capture camera and the depth bins, fills the arrays row by
 * row, and calls Prepare last. Depths come from LayerDepth; colours and the other per-sample
 * fields come from a seeded xorshift generator, so equal arguments give equal images.
 */
#include "image/SyntheticImages.h"

#include <bit>
#include <cmath>
#include <vector>

#include "image/ImageFactory.h"
#include "math/Matrix4.h"

namespace tav {

namespace {

// A small deterministic generator (xorshift32), so images do not depend on the library.
class Noise {
 public:
  // A zero seed is replaced by a fixed nonzero one, because xorshift started from zero stays at
  // zero.
  explicit Noise(std::uint32_t seed) : state_(seed ? seed : 0x9E3779B9u) {}
  std::uint32_t Next() {
    state_ ^= state_ << 13;
    state_ ^= state_ >> 17;
    state_ ^= state_ << 5;
    return state_;
  }

 private:
  std::uint32_t state_;
};

template <class Image>
std::unique_ptr<Image> NewImage(ContainerType layout, PixelType kind, int width, int height,
                                int samplesPerPixel) {
  // Only the stream and block layouts are accepted. A samplesPerPixel of zero is allowed.
  if ((layout != ContainerType::RT && layout != ContainerType::RTFF) || width <= 0 || height <= 0 ||
      samplesPerPixel < 0)
    return nullptr;
  auto made = CreateImage(layout, kind);
  // The cast relies on CreateImage making an Image (or a subclass of it) for this layout and kind.
  return std::unique_ptr<Image>(static_cast<Image*>(made.release()));
}

void SetCommonHeader(DepthImageHeader& header, int width, int height) {
  header.magic = DepthImageHeader::kMagic;
  // The rest of the header is left as Create set it.
  header.captureCamera = TestCaptureCamera(width, height);
}

// Depth of layer k of samplesPerPixel at pixel (x, y): far to near, a gentle slope across the
// image so that rows differ.
std::uint32_t LayerDepth(int x, int y, int k, int samplesPerPixel, int width, int height) {
  // Example with samplesPerPixel 2 at pixel (0, 0): the slope is 0, so layer 0 has t = 2/3 and
  // depth 0.6 * 1048575 = 629145, and layer 1 has t = 1/3 and depth 419430.
  const double slope = 0.1 * (double(x) / width + double(y) / height);
  const double t = (samplesPerPixel - k) / double(samplesPerPixel + 1);
  // The factor stays below 0.9 (0.2 + under 0.6 + under 0.1), so depths keep within 20 bits.
  return static_cast<std::uint32_t>((0.2 + 0.6 * t + slope * 0.5) * 1048575.0) & 0xFFFFFu;
}

}  // namespace

ViewCamera TestCaptureCamera(int width, int height) {
  return ViewCamera::Reference(width, height);
}

std::unique_ptr<RTQPImage> MakeTestQPImage(int width, int height, int samplesPerPixel,
                                           ContainerType layout, std::uint32_t seed) {
  auto image = NewImage<RTQPImage>(layout, PixelType::QP, width, height, samplesPerPixel);
  const std::int64_t total = std::int64_t{width} * height * samplesPerPixel;
  // Per-row offsets are 16-bit, and a row's last offset is width * samplesPerPixel. Width 512 with
  // 128 samples per pixel gives 65536 and is refused.
  if (!image || samplesPerPixel * std::int64_t{width} > 65535 || total > INT32_MAX) return nullptr;
  const auto count = static_cast<std::int32_t>(total);
  if (!image->Create(width, height, 1, &count)) return nullptr;
  SetCommonHeader(image->header, width, height);
  image->header.binCount = 32;
  for (int i = 0; i <= 32; ++i) image->header.binBounds[i] = 0.25f * i;

  Noise noise(seed);
  std::int32_t* rowStart = image->RowStart();
  std::uint16_t* pixelIndex = image->PixelIndex();
  QPSample* sample = image->Samples();
  for (int y = 0; y < height; ++y) {
    // Every pixel gets samplesPerPixel samples. With width 4 and 3 samples, the row starts run 0,
    // 12, 24 and so on.
    rowStart[y + 1] = rowStart[y] + width * samplesPerPixel;
    std::uint16_t* offsets = pixelIndex + static_cast<std::int64_t>(y) * (width + 1);
    for (int x = 0; x < width; ++x) {
      // The offsets within a row run 0, 3, 6, … up to width * samplesPerPixel.
      offsets[x + 1] = static_cast<std::uint16_t>(offsets[x] + samplesPerPixel);
      for (int k = 0; k < samplesPerPixel; ++k, ++sample) {
        const std::uint32_t r = noise.Next();
        sample->colour = r & 0xFFFFFFu;
        // One draw supplies the colour (its low 24 bits) and two small fields, taken from bits
        // 24–28 and 18–23.
        sample->bits = QPSample::Pack(LayerDepth(x, y, k, samplesPerPixel, width, height),
                                      (r >> 24) & 31u, (r >> 18) & 63u);
      }
    }
  }
  image->Prepare();
  return image;
}

std::unique_ptr<RTCPImage> MakeTestCPImage(int width, int height, int samplesPerPixel, int binCount,
                                           ContainerType layout, std::uint32_t seed) {
  auto image = NewImage<RTCPImage>(layout, PixelType::CP, width, height, samplesPerPixel);
  const std::int64_t total = std::int64_t{width} * height * samplesPerPixel;
  // CP pixel counts are 8-bit, and binCount has to fit 1..256.
  if (!image || samplesPerPixel > 255 || binCount < 1 || binCount > 256 || total > INT32_MAX)
    return nullptr;
  const auto count = static_cast<std::int32_t>(total);
  if (!image->Create(width, height, 1, &count)) return nullptr;
  SetCommonHeader(image->header, width, height);
  // Depth bins over normalised depth 0..2 (the CP midpoint is shifted by -1).
  image->header.binCount = binCount;
  for (int i = 0; i <= binCount; ++i) image->header.binBounds[i] = 2.0f * i / binCount;

  Noise noise(seed);
  std::int32_t* rowStart = image->RowStart();
  std::uint8_t* pixelIndex = image->PixelIndex();
  CPSample* sample = image->Samples();
  for (int y = 0; y < height; ++y) {
    rowStart[y + 1] = rowStart[y] + width * samplesPerPixel;
    std::uint8_t* counts = pixelIndex + static_cast<std::int64_t>(y) * (width + 1);
    for (int x = 0; x < width; ++x) {
      // CP pixelIndex entries hold each pixel's count rather than running offsets.
      counts[x] = static_cast<std::uint8_t>(samplesPerPixel);
      for (int k = 0; k < samplesPerPixel; ++k, ++sample) {
        const std::uint32_t depth = LayerDepth(x, y, k, samplesPerPixel, width, height);
        // Since depth is below 2^20, the bin is below binCount. For example, depth 629145 with 32
        // bins gives 19.
        const auto bin = static_cast<std::uint32_t>(std::uint64_t{depth} * binCount >> 20);
        sample->word = CPSample::Pack(noise.Next(), bin);
      }
    }
  }
  image->Prepare();
  return image;
}

std::unique_ptr<RTMRQPImage> MakeTestMRQPImage(int width, int height, int samplesPerPixel,
                                               ContainerType layout, std::uint32_t seed) {
  auto image = NewImage<RTMRQPImage>(layout, PixelType::MRQP, width, height, samplesPerPixel);
  const std::int64_t records = std::int64_t{width} * height * samplesPerPixel;
  // Up to 16 4x4 texels per record; offsets within a row are signed 16-bit.
  if (!image || std::int64_t{width} * samplesPerPixel * 16 > 32767 || records * 16 > INT32_MAX)
    return nullptr;

  // Masks first: they fix the texel list lengths.
  Noise noise(seed);
  // The masks take the first `records` draws. Below, the per-record draws continue from there.
  std::vector<std::uint32_t> masks(static_cast<std::size_t>(records));
  std::int64_t texels4 = 0, texels2 = 0;
  for (auto& mask : masks) {
    const std::uint32_t r = noise.Next();
    mask = MRQPGeometry::PackMasks(r & 0xFFFFu, (r >> 16) & 0xFu);
    texels4 += std::popcount(mask & 0xFFFFu);
    texels2 += std::popcount((mask >> 16) & 0xFu);
  }
  // Create sizes the texel lists from these popcounts. The fill below advances b and c by each
  // record's Texels4x4() and Texels2x2(), so the two counts have to agree. The fourth list has one
  // entry per record, because Colours() is filled at the record index a.
  const std::int32_t counts[4] = {
      static_cast<std::int32_t>(records), static_cast<std::int32_t>(texels4),
      static_cast<std::int32_t>(texels2), static_cast<std::int32_t>(records)};
  if (!image->Create(width, height, 4, counts)) return nullptr;
  SetCommonHeader(image->header, width, height);
  image->header.binCount = 32;
  for (int i = 0; i <= 32; ++i) image->header.binBounds[i] = 0.25f * i;

  std::int64_t a = 0, b = 0, c = 0;
  for (int y = 0; y < height; ++y) {
    std::int16_t* offsets[3];
    for (int list = 0; list < 3; ++list)
      offsets[list] = image->PixelIndex(list) + static_cast<std::int64_t>(y) * (width + 1);
    // The running totals at the start of the row, which make the offsets below relative to the
    // row.
    const std::int64_t rowA = a, rowB = b, rowC = c;
    for (int x = 0; x < width; ++x) {
      for (int k = 0; k < samplesPerPixel; ++k, ++a) {
        const std::uint32_t r = noise.Next();
        MRQPGeometry& record = image->Geometry()[a];
        record.depthBits =
            MRQPGeometry::PackDepth(LayerDepth(x, y, k, samplesPerPixel, width, height),
                                    (r >> 24) & 31u, (r >> 18) & 63u, (r & 7u) == 0);
        record.masks = masks[static_cast<std::size_t>(a)];
        image->Colours()[a] = r & 0xFFFFFFu;
        // Texel values keep the top 24 bits of a draw.
        for (int t = 0; t < record.Texels4x4(); ++t) image->Texels4x4()[b++] = noise.Next() >> 8;
        for (int t = 0; t < record.Texels2x2(); ++t) image->Texels2x2()[c++] = noise.Next() >> 8;
      }
      // Entry x + 1 closes pixel x. Entry 0 is not written here.
      offsets[0][x + 1] = static_cast<std::int16_t>(a - rowA);
      offsets[1][x + 1] = static_cast<std::int16_t>(b - rowB);
      offsets[2][x + 1] = static_cast<std::int16_t>(c - rowC);
    }
    // Unlike the pixel offsets, the row starts are absolute running totals.
    image->RowStart(0)[y + 1] = static_cast<std::int32_t>(a);
    image->RowStart(1)[y + 1] = static_cast<std::int32_t>(b);
    image->RowStart(2)[y + 1] = static_cast<std::int32_t>(c);
  }
  image->Prepare();
  return image;
}

}  // namespace tav
