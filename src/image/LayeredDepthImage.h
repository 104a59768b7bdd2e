// The abstract layered depth image: a grid of pixels seen from one capture camera, each pixel
// holding a list of depth samples. Concrete kinds (QP, CP, MRQP in the stream and block
// layouts) own their index and sample arrays. This folder holds data and files only; drawing
// lives in render/, which reads the arrays through the kinds' accessors and keeps its
// per-frame working state in `renderScratch`.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

#include "image/BlockLayout.h"
#include "image/DepthImageHeader.h"
#include "image/FrameBuffer.h"
#include "image/ImageTypes.h"
#include "image/RenderOptions.h"
#include "math/Box.h"
#include "math/Matrix4.h"
#include "math/ScanlineCuller.h"
#include "math/ViewCamera.h"

namespace tav {

class InputStream;
class OutputStream;
class ReplacementFile;

// Per-frame working state of a renderer, created by render/ on the first render of an image
// and kept with it (normal table, depth-correction table, ray cameras, ...).
struct RenderScratch {
  virtual ~RenderScratch() = default;
};

// The capture camera's side of a warp, set up on every load.
struct ReferenceViewport {
  std::int32_t width = 0;
  std::int32_t height = 0;
  // Source clip rectangle: columns [x0, x1) and rows [y0, y1); the whole image after a load.
  std::int32_t x0 = 0;
  std::int32_t x1 = 0;
  std::int32_t y0 = 0;
  std::int32_t y1 = 0;
  Matrix4 projection;  // the capture camera's transforms
  Matrix4 viewport;
  Matrix4 view;        // world to eye
  Matrix4 fullMatrix;  // viewport * projection * view: world to (pixel x, y, depth)
};

class LayeredDepthImage {
 public:
  static constexpr int kBinTableSize = DepthImageHeader::kMaxBins;

  LayeredDepthImage() = default;
  virtual ~LayeredDepthImage() = default;
  LayeredDepthImage(const LayeredDepthImage&) = delete;
  LayeredDepthImage& operator=(const LayeredDepthImage&) = delete;

  // --- Operations in slot order. The three rendering slots (WarpToView, RenderClipped,
  // Render) are free functions in render/ that dispatch on Kind().

  // Slot 0: marks the header present and allocates arrays for width x height with the given
  // per-list counts (QP/CP: one count; MRQP: four). False when the sizes are invalid or the
  // memory cannot be had.
  virtual bool Create(int width, int height, int listCount, const std::int32_t* counts);
  // Create for an image its caller fills element by element: the arrays start with
  // unspecified contents (nothing is written to them first), so every element must be set.
  bool CreateForFill(int width, int height, int listCount, const std::int32_t* counts);
  // Slot 1: no effect in any kind.
  virtual void Hook() {}
  // Slot 2: reads a whole image in the stream layout from the stream's position and prepares
  // it for rendering. On failure the stream carries the reason and this image must be
  // discarded (Load reads into a fresh image for that reason).
  virtual bool ReadFrom(InputStream& in);
  // Slot 3: loads a file. On any failure answers false, writes one diagnostic line naming the
  // file and the reason, and leaves this image exactly as it was.
  virtual bool Load(const std::filesystem::path& path);
  // Slot 4: writes header and body in the stream layout.
  virtual bool WriteTo(OutputStream& out) const;
  // Slot 5: saves to a file through a temporary file renamed over the target; false (and any
  // earlier file intact, one diagnostic line with the system's reason) on failure.
  virtual bool Save(const std::filesystem::path& path) const;
  // The whole file in this image's own layout, written into an open replacement file that the
  // caller commits (so that several files can appear together). False on a write failure.
  virtual bool WriteFile(ReplacementFile& file) const;
  // Slot 6: reads the 12,988-byte header.
  virtual bool ReadHeader(InputStream& in);
  // Slot 7: allocates the arrays from the header and reads and checks them.
  virtual bool ReadBody(InputStream& in) = 0;
  // Slot 8: writes the header with magic 255.
  virtual bool WriteHeader(OutputStream& out) const;
  // Slot 9: writes the arrays.
  virtual bool WriteBody(OutputStream& out) const = 0;
  // Slot 13: samples of pixel (row, column) (list A for MRQP).
  [[nodiscard]] virtual int SampleCount(int row, int column) const = 0;
  // Slot 14: answers 0 in every kind.
  [[nodiscard]] virtual int Query(int, int, int) const { return 0; }
  // Slot 15.
  virtual void MarkHeaderPresent() { headerPresent = true; }
  // Slot 16: allocates rowStart, pixelIndex and the sample arrays and records the sizes in
  // the header (width, height, and sampleCount or the MRQP list lengths).
  virtual bool Allocate(int width, int height, int listCount, const std::int32_t* counts) = 0;
  // Slot 17: Allocate with the header's sizes.
  virtual bool AllocateFromHeader() = 0;
  // Slot 18: the smallest and largest normalised depth of the pixel's samples; answers false
  // and leaves near and far untouched for an empty pixel.
  virtual bool PixelDepthRange(int row, int column, float& near, float& far) const = 0;
  // Slot 19: binMidpoints[i] = (binBounds[i] + binBounds[i+1]) / 2 for i < binCount.
  virtual void ComputeBinMidpoints();
  // Slot 20: sets the first 2^unitTableLog2 entries of binTable to 1.0.
  virtual void ComputeBinTable();

  // --- Kind and shape.
  [[nodiscard]] virtual PixelType Kind() const = 0;
  [[nodiscard]] virtual ContainerType Container() const = 0;
  [[nodiscard]] int Width() const { return header.width; }
  [[nodiscard]] int Height() const { return header.height; }

  // Whether the arrays are used in place in the loaded file, mapped read-only.
  [[nodiscard]] virtual bool MappedInPlace() const { return false; }

  // An empty image of the same class (used to load without touching this one).
  [[nodiscard]] virtual std::unique_ptr<LayeredDepthImage> NewEmpty() const = 0;
  // Copies the index and sample arrays of an image of the same pixel kind (any layout) into
  // this one, which must have been created with the same sizes. False on a mismatch.
  virtual bool CopyArraysFrom(const LayeredDepthImage& other) = 0;
  // Checks the index structure and samples against each other and the header; false with a
  // reason when they disagree. Loaders run it on every file.
  virtual bool CheckArrays(std::string& reason) const = 0;

  // What a load does after the arrays are in: the reference viewport, the bin tables, the
  // scanline culler's row ranges and the box of the samples. Call it after filling a
  // Create'd image by hand.
  virtual void Prepare();
  // Reference viewport from the capture camera with the whole image as clip rectangle.
  void SetUpReferenceViewport();
  // One pass over every pixel's depth range (rows shared among the worker threads): the
  // culler's per-row ranges and sampleBounds. Needs the reference viewport and bin tables.
  void ScanDepthRanges();
  // The depth ranges of the pixels of one row (width entries): for pixel c the smallest and
  // largest normalised depth of its samples, as PixelDepthRange gives them, and near[c] = 1,
  // far[c] = -1 for an empty pixel. All empty when the image has no arrays.
  virtual void RowDepthRanges(int row, float* near, float* far) const = 0;

  // --- State. Public so the renderers read it without indirection.
  DepthImageHeader header;
  RenderOptions options;
  std::unique_ptr<RenderScratch> renderScratch;
  RenderStats stats;
  ReferenceViewport reference;
  std::array<float, kBinTableSize> binMidpoints{};
  std::array<float, kBinTableSize> binTable{};
  ScanlineCuller culler;
  // The world-space box of every sample (the two ends of each pixel's depth range seen from
  // the capture camera), measured by Prepare; empty for an image without samples.
  Box sampleBounds = EmptyBox();
  bool headerPresent = false;
  bool arraysAllocated = false;
  bool constantReferenceRay = false;  // set by the view before each frame
  // The target camera of the current frame (written by the renderer).
  Matrix4 targetMatrix;
  Matrix4 targetTransform;
  ViewCamera targetCamera;
  Matrix4 warpMatrix;

 protected:
  // Whether allocation clears the arrays (always, except for CreateForFill and
  // AllocateFromHeaderForRead).
  [[nodiscard]] bool ZeroesArrays() const { return zeroArrays_; }
  // AllocateFromHeader for a reader that fills every element: the arrays are not cleared
  // first, so a large image's pages are first touched by the read itself. A failed read
  // leaves them partly unspecified, and the image is discarded then anyway.
  bool AllocateFromHeaderForRead();
  // Takes over the loaded state of a fresh image of the same class (its header, arrays,
  // tables and culler); options and render state stay this image's own, except that the
  // render scratch is dropped because it may describe the old arrays.
  virtual void AdoptLoaded(LayeredDepthImage&& loaded);
  // Loads the stream layout into this (fresh) image; reason on failure.
  bool LoadStream(const std::filesystem::path& path, std::string& reason);
  // The file-specific part of Load, run on a fresh image.
  virtual bool LoadFresh(const std::filesystem::path& path, std::string& reason);
  // Checks a header for this kind (type, sizes, counts, bin count) and answers the body
  // layout it implies; false with a reason when it cannot describe a valid image.
  virtual bool BodyLayoutFor(const DepthImageHeader& h, BodyLayout& layout,
                             std::string& reason) const = 0;
  // The checks every kind shares: pixel type, positive sizes, bin count, capture camera.
  static bool CheckCommonHeader(const DepthImageHeader& h, PixelType kind, std::string& reason);
  // A capture camera every view can be placed from: finite, with a direction and an up that
  // is not parallel to it.
  static bool CheckCaptureCamera(const ViewCamera& camera, std::string& reason);

 private:
  bool ReadAfterHeader(InputStream& in);

  bool zeroArrays_ = true;
};

}  // namespace tav
