// Packing sampled layers into the depth-image kinds: quantised depth, size and normal
// classes, bins, and the per-pixel index arrays.
#pragma once

#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Sampler.h"
#include "image/ImageTypes.h"
#include "image/LayeredDepthImage.h"

namespace tav::make {

// A sample's size class stands for its distance from the capture camera (along its ray) times
// this factor. The viewer scales a class by the target's pixel ratio, divides by the target
// depth along the axis and, with depth correction on (its default), by the secant of the
// capture pixel's angle off the axis, and corrects for foreshortening itself; a distance along
// the ray is the axial depth times that secant, so a size follows the ratio of the two axial
// depths, as the spacing of a surface's samples does. A surface seen from its capture camera
// at the capture resolution then gets a size just under one pixel and draws each sample as
// one pixel; any magnification past that switches to the larger footprints before holes open.
inline constexpr float kDefaultSizeScale = 0.95f;

// Size classes of the QP and MRQP kinds, and depth bins of the CP kind.
inline constexpr int kSizeBins = 32;
inline constexpr int kDepthBins = 256;
inline constexpr int kMaxCPSamplesPerPixel = 255;

struct EncodeOptions {
  PixelType kind = PixelType::QP;
  ContainerType layout = ContainerType::RT;
  float sizeScale = kDefaultSizeScale;
  unsigned threads = 0;  // threads that encode; 0: every processor thread
  // The image opens with its whole capture in view (DepthImageHeader::OpensWhole): a capture
  // widened past the viewer's lens to hold a sensor's scan.
  bool opensWhole = false;
};

// The 20-bit quantised normalised depth of an eye-space depth for the camera's near and far.
[[nodiscard]] uint32_t QuantiseDepth(float depth, float near, float far);
// Distance along its ray from the capture camera of every sample, in sample order: the axial
// depth times the secant of its pixel's angle off the axis (any frustum, centred or not).
[[nodiscard]] std::vector<float> RayDistances(const SampledImage& sampled);

// Whether a sample covering these cells of the 4x4 sub-pixel grid is smaller than a pixel:
// its cells span at most half the pixel across and half up. Only such samples carry the MRQP
// unit-size flag; a partly covered one that spans the pixel keeps its size class, and its
// coverage mask draws its part of the footprint.
[[nodiscard]] bool SmallerThanAPixel(uint16_t mask4x4);

// The index of the table normal nearest to a unit normal turned toward the capture camera,
// among those facing the camera (against captureDir) by at least kMinFacing: surfaces seen
// more obliquely keep a bounded splat size.
inline constexpr float kMinFacing = 0.25f;
[[nodiscard]] uint32_t NearestNormalClass(const Vec3& normal, const Vec3& captureDir);

// One row of a capture as the sampler gives it (a SampledRow, or a row of a SampledImage).
struct RowSamples {
  const uint32_t* counts = nullptr;  // samples of each pixel
  const SurfaceSample* samples = nullptr;
  const uint32_t* texels4x4 = nullptr;  // 16 per sample (MRQP only)
  const uint32_t* texels2x2 = nullptr;  // 4 per sample (MRQP only)
};

// Encodes a capture row by row as the rows are sampled: each row is reduced at once, on the
// thread that sampled it, to what the image stores (its index entries, its samples with the
// normal class looked up, and the distance its size class or depth its bin is found from once
// the whole capture's range is known), a row too full for the kind's index keeping its
// nearest samples as KeepNearestInFullRows does. Finish then builds the image, copying the
// rows in on every thread and releasing each as it goes, so memory stays near the size of the
// image itself.
class ImageEncoder {
 public:
  ImageEncoder(const EncodeOptions& options, const ViewCamera& camera, const Lighting& lighting,
               int width, int height);
  ~ImageEncoder();
  ImageEncoder(const ImageEncoder&) = delete;
  ImageEncoder& operator=(const ImageEncoder&) = delete;

  // Adds row `row` (each row once, from any thread). False with a one-line reason when the
  // kind cannot be encoded.
  bool AddRow(int row, const RowSamples& samples, std::string& error);
  // The image, once every row is in; rays is how many rays the capture cast. Nothing (with
  // the reason in error) when the image is too large for memory or for the file format.
  std::unique_ptr<LayeredDepthImage> Finish(int64_t rays, std::string& error);

 private:
  struct Row;
  bool CheckKind(std::string& error) const;
  void Fill(LayeredDepthImage& image, int row, Row& data) const;

  EncodeOptions options_;
  ViewCamera camera_;
  Lighting lighting_;
  int width_;
  int height_;
  std::vector<std::unique_ptr<Row>> rows_;
  std::unique_ptr<class NormalLookup> normals_;
  Matrix4 toEye_;  // capture pixel (column, row, 0) to eye space, for the pixels' secants
};

// The index arrays of the QP and MRQP kinds count at most 65,535 and 32,767 entries per row
// and list: a copy of the samples in which every pixel of a row that holds more keeps only
// its nearest samples, as many as the row can hold (deep layers of a complex model are the
// least likely to be seen); nothing when every row fits.
[[nodiscard]] std::optional<SampledImage> KeepNearestInFullRows(const SampledImage& sampled,
                                                                PixelType kind);

// The most samples an image may hold: its 4x4 texels (16 a sample) must still be counted by
// the file's 32-bit lists.
inline constexpr int64_t kMaxImageSamples = std::numeric_limits<int32_t>::max() / 16;
// Why an image with more cannot be made.
inline constexpr char kTooManySamples[] =
    "the image is too large for memory or for the file format";

// A ready-to-render image of the chosen kind and layout, rows too full for the kind's index
// arrays keeping their nearest samples; nothing (with the reason in error) when it cannot be
// made.
std::unique_ptr<LayeredDepthImage> EncodeImage(const SampledImage& sampled,
                                               const EncodeOptions& options, std::string& error);

}  // namespace tav::make
