#include "image/VoxelScene.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdio>
#include <limits>
#include <optional>
#include <string>

#include "platform/Clock.h"
#include "platform/Debug.h"
#include "platform/RegularFile.h"

namespace tav {

std::int32_t VoxelView::SampleCount(std::int32_t row, std::int32_t column) const {
  std::size_t at = static_cast<std::size_t>(row) * (width + 1) + column;
  return pixelIndex[at + 1] - pixelIndex[at];
}

std::span<const VoxelSample> VoxelView::PixelSamples(std::int32_t row, std::int32_t column) const {
  std::size_t at = static_cast<std::size_t>(row) * (width + 1) + column;
  std::size_t first = static_cast<std::size_t>(rowStart[row]) + pixelIndex[at];
  return {samples.data() + first, static_cast<std::size_t>(pixelIndex[at + 1] - pixelIndex[at])};
}

namespace {

// Sequential big-endian reads from a voxel file that know how much of the file is left, so
// that every count can be checked against the file's length before it is used.
class BigEndianFile {
 public:
  explicit BigEndianFile(const std::filesystem::path& path)
      : file_(OpenRegularFileStream(path, reason_)) {
    if (file_)
      remaining_ = static_cast<std::uint64_t>(
          std::max<std::int64_t>(DescriptorLength(fileno(file_.get())), 0));
  }

  [[nodiscard]] bool IsOpen() const { return file_ != nullptr; }
  // Why the file could not be opened.
  [[nodiscard]] const std::string& Reason() const { return reason_; }
  [[nodiscard]] std::uint64_t Remaining() const { return remaining_; }

  bool ReadBytes(std::uint8_t* out, std::size_t count) {
    if (count > remaining_ || std::fread(out, 1, count, file_.get()) != count) return false;
    remaining_ -= count;
    return true;
  }
  bool ReadInt32(std::int32_t& value) {
    std::uint8_t b[4];
    if (!ReadBytes(b, 4)) return false;
    value = static_cast<std::int32_t>(DecodeWord(b));
    return true;
  }
  bool ReadFloat(float& value) {
    std::uint8_t b[4];
    if (!ReadBytes(b, 4)) return false;
    value = std::bit_cast<float>(DecodeWord(b));
    return true;
  }

  static std::uint32_t DecodeWord(const std::uint8_t* b) {
    return static_cast<std::uint32_t>(b[0]) << 24 | static_cast<std::uint32_t>(b[1]) << 16 |
           static_cast<std::uint32_t>(b[2]) << 8 | b[3];
  }

 private:
  std::string reason_;
  StdioFile file_;
  std::uint64_t remaining_ = 0;
};

constexpr std::size_t kRecordBytes = 7;      // float depth, red, green, blue
constexpr std::size_t kRunHeaderBytes = 12;  // x, y, count
constexpr std::int32_t kMaxRowSamples = 65535;

// A record as a sample: the colour bytes packed as 0x00RRGGBB and the depth mapped to
// 2 - 6 / (d + 2). Answers false for d = -2, which the mapping cannot take.
bool DecodeRecord(const std::uint8_t* record, VoxelSample& sample) {
  float d = std::bit_cast<float>(BigEndianFile::DecodeWord(record));
  if (d == -2.0f) return false;
  sample.colour = static_cast<std::uint32_t>(record[4]) << 16 |
                  static_cast<std::uint32_t>(record[5]) << 8 | record[6];
  sample.reserved = 0;
  sample.depth = 2.0f - 6.0f / (d + 2.0f);
  return true;
}

struct RunHeader {
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::int32_t count = 0;
};

// The whole conversion of one file, with what the first pass learns.
class VoxelConversion {
 public:
  explicit VoxelConversion(const std::filesystem::path& path) : path_(path) {}

  // The first pass: header, grid and every run checked, per-pixel counts gathered.
  bool Survey(BigEndianFile& file) {
    if (!ReadHeader(file)) return false;
    DebugPrintf("number of lines in file: %d\n", lineCount_);
    DebugPrintf("pixel width: %f\n", static_cast<double>(pixelWidth_));
    if (lineCount_ < 0) return Refuse("line count " + std::to_string(lineCount_) + " is negative");
    if (static_cast<std::uint64_t>(lineCount_) > file.Remaining() / kRunHeaderBytes) {
      return Refuse("line count " + std::to_string(lineCount_) + " is more than the file holds");
    }
    if (!ComputeResolution()) return false;
    DebugPrintf("resolution: %d\n", resolution_);

    // The counts go straight into the index array, one place to the right of their pixel, and
    // become cumulative offsets once every run is known.
    view_.pixelIndex.assign(static_cast<std::size_t>(resolution_) * (resolution_ + 1), 0);
    std::int64_t previousPixel = -1;
    std::vector<std::uint8_t> records;
    for (std::int32_t run = 0; run < lineCount_; ++run) {
      RunHeader header;
      if (!ReadRunHeader(file, header)) return Refuse("run " + std::to_string(run) + " is cut off");
      std::int64_t pixel = 0;
      if (!CheckRun(run, header, previousPixel, pixel)) return false;
      previousPixel = pixel;
      std::size_t bytes = static_cast<std::size_t>(header.count) * kRecordBytes;
      records.resize(bytes);
      if (!file.ReadBytes(records.data(), bytes)) {
        return Refuse("the records of run " + std::to_string(run) + " are cut off");
      }
      VoxelSample ignored;
      for (std::size_t k = 0; k < bytes; k += kRecordBytes) {
        if (!DecodeRecord(&records[k], ignored)) {
          return Refuse("run " + std::to_string(run) + " holds a depth of -2");
        }
      }
      view_.pixelIndex[static_cast<std::size_t>(pixel)] = static_cast<std::uint16_t>(header.count);
      pointTotal_ += header.count;
    }
    return BuildIndex();
  }

  // The second pass: the samples, each run stored in reverse order.
  bool Fill(BigEndianFile& file) {
    std::int32_t lineCount = 0;
    float pixelWidth = 0.0f;
    if (!file.ReadInt32(lineCount) || !file.ReadFloat(pixelWidth) || lineCount != lineCount_) {
      return Refuse("the file changed while it was read");
    }
    DebugPrintf("tnp: %d\t total: %d\n", static_cast<int>(pointTotal_), view_.rowStart.back());
    view_.samples.resize(static_cast<std::size_t>(view_.rowStart.back()));
    std::vector<std::uint8_t> records;
    std::size_t p = 0;
    for (std::int32_t run = 0; run < lineCount_; ++run) {
      RunHeader header;
      if (!ReadRunHeader(file, header) || header.count < 0 ||
          p + static_cast<std::size_t>(header.count) > view_.samples.size()) {
        return Refuse("the file changed while it was read");
      }
      std::size_t count = static_cast<std::size_t>(header.count);
      records.resize(count * kRecordBytes);
      if (!file.ReadBytes(records.data(), records.size())) {
        return Refuse("the file changed while it was read");
      }
      for (std::size_t k = 0; k < count; ++k) {
        if (!DecodeRecord(&records[k * kRecordBytes], view_.samples[p + count - 1 - k])) {
          return Refuse("the file changed while it was read");
        }
      }
      p += count;
    }
    return true;
  }

  [[nodiscard]] bool HasSamples() const { return view_.rowStart.back() > 0; }

  // A path that names no readable file gets the plain message on standard error; one that
  // names something other than a regular file (a named pipe, a directory) is refused with
  // what it is.
  bool CannotOpen(const BigEndianFile& file) const {
    std::error_code error;
    const auto status = std::filesystem::status(path_, error);
    if (!error && std::filesystem::exists(status) && !std::filesystem::is_regular_file(status)) {
      return Refuse(file.Reason());
    }
    std::fprintf(stderr, "Cannot open %s for reading.\n", path_.string().c_str());
    return false;
  }
  VoxelView TakeView() { return std::move(view_); }

 private:
  bool Refuse(const std::string& reason) const {
    DebugPrintf("Voxel file %s refused: %s\n", path_.string().c_str(), reason.c_str());
    return false;
  }

  bool ReadHeader(BigEndianFile& file) {
    if (!file.ReadInt32(lineCount_) || !file.ReadFloat(pixelWidth_)) {
      return Refuse("the header is cut off");
    }
    return true;
  }

  static bool ReadRunHeader(BigEndianFile& file, RunHeader& header) {
    return file.ReadInt32(header.x) && file.ReadInt32(header.y) && file.ReadInt32(header.count);
  }

  bool ComputeResolution() {
    if (!std::isfinite(pixelWidth_) || pixelWidth_ <= 0.0f) {
      return Refuse("pixel width is not a positive number");
    }
    // In single precision, as the format's writers compute it: pixel width 0.8 gives
    // 2.5 + 1.5 = 4, where double arithmetic gives 3.9999999 and a grid of 3.
    const float resolution = 2.0f / pixelWidth_ + 1.5f;
    if (!(resolution < static_cast<float>(kMaxVoxelResolution + 1))) {
      return Refuse("pixel width " + std::to_string(pixelWidth_) + " gives a grid larger than " +
                    std::to_string(kMaxVoxelResolution) + " pixels a side");
    }
    resolution_ = static_cast<std::int32_t>(resolution);
    centre_ = (resolution_ - 1) / 2;
    // The grid's index is allocated whole; a few bytes of header must not claim a huge empty
    // one. Beyond a grid that costs little, each run may stand for a bounded number of pixels.
    const std::int64_t pixels = std::int64_t{resolution_} * resolution_;
    if (pixels > kFreeVoxelGridPixels && pixels > kVoxelPixelsPerRun * std::int64_t{lineCount_}) {
      return Refuse("pixel width " + std::to_string(pixelWidth_) + " gives a grid of " +
                    std::to_string(resolution_) + " x " + std::to_string(resolution_) +
                    " pixels, more than the file's " + std::to_string(lineCount_) +
                    " runs can fill");
    }
    return true;
  }

  // Inside the grid, after the previous run in raster order, and a count the file can hold.
  bool CheckRun(std::int32_t run, const RunHeader& header, std::int64_t previousPixel,
                std::int64_t& pixel) const {
    std::string which = "run " + std::to_string(run);
    std::int64_t row = static_cast<std::int64_t>(centre_) + header.x;
    std::int64_t column = static_cast<std::int64_t>(centre_) + header.y;
    if (row < 0 || row >= resolution_ || column < 0 || column >= resolution_) {
      return Refuse(which + " at (" + std::to_string(header.x) + ", " + std::to_string(header.y) +
                    ") lies outside the grid");
    }
    pixel = row * (resolution_ + 1) + column + 1;
    if (pixel <= previousPixel) {
      return Refuse(which + " at (" + std::to_string(header.x) + ", " + std::to_string(header.y) +
                    ") repeats a pixel or is out of raster order");
    }
    if (header.count < 0) return Refuse(which + " has a negative count");
    if (header.count > kMaxRowSamples) {
      return Refuse(which + " holds more samples than a row can index");
    }
    return true;
  }

  // Cumulative per-row offsets from the gathered counts; refused when a row's total does not
  // fit the 16-bit offsets.
  bool BuildIndex() {
    std::int32_t n = resolution_;
    view_.width = n;
    view_.height = n;
    view_.rowStart.assign(static_cast<std::size_t>(n) + 1, 0);
    for (std::int32_t r = 0; r < n; ++r) {
      std::uint16_t* index = &view_.pixelIndex[static_cast<std::size_t>(r) * (n + 1)];
      std::int32_t rowTotal = 0;
      for (std::int32_t k = 0; k < n; ++k) {
        rowTotal += index[k + 1];
        if (rowTotal > kMaxRowSamples) {
          return Refuse("row " + std::to_string(r - centre_) + " holds more than " +
                        std::to_string(kMaxRowSamples) + " samples");
        }
        index[k + 1] = static_cast<std::uint16_t>(rowTotal);
      }
      view_.rowStart[r + 1] = view_.rowStart[r] + rowTotal;
    }
    view_.camera = ViewCamera::Reference(n, n);
    return true;
  }

  const std::filesystem::path& path_;
  std::int32_t lineCount_ = 0;
  float pixelWidth_ = 0.0f;
  std::int32_t resolution_ = 0;
  std::int32_t centre_ = 0;
  std::int64_t pointTotal_ = 0;
  VoxelView view_;
};

}  // namespace

VoxelScene::VoxelScene() : views_(1), timerFrequency_(HighResolutionFrequency()) {}

bool VoxelScene::ConvertVoxelFile(const std::filesystem::path& path) {
  DebugOutput("------------------------\n");
  DebugPrintf("Converting voxel file: %s\n", path.string().c_str());
  VoxelConversion conversion(path);
  {
    BigEndianFile file(path);
    if (!file.IsOpen()) return conversion.CannotOpen(file);
    if (!conversion.Survey(file)) return false;
  }
  if (conversion.HasSamples()) {
    BigEndianFile file(path);
    if (!file.IsOpen()) return conversion.CannotOpen(file);
    if (!conversion.Fill(file)) return false;
  }
  bool hasSamples = conversion.HasSamples();
  views_[currentView_] = conversion.TakeView();
  renderScratch.reset();  // it may describe the old view
  // An empty grid ends the conversion before the closing line.
  if (hasSamples) DebugOutput("------------------------\n");
  return true;
}

bool VoxelScene::SelectView(std::int32_t index) {
  if (index < 0 || index >= ViewCount()) return false;
  if (index != currentView_) renderScratch.reset();
  currentView_ = index;
  return true;
}

std::unique_ptr<VoxelScene> OpenVoxelScene(const std::filesystem::path& path) {
  auto scene = std::make_unique<VoxelScene>();
  if (!scene->ConvertVoxelFile(path)) return nullptr;
  return scene;
}

}  // namespace tav
