/*
 * Reads a structure-from-motion workspace's sparse model, its cameras and its images, from either
 * the binary or the text form of its two files. Bytes walks the binary files and Lines the text
 * ones. Both forms pass each record through TakeCamera or CheckImage, so the two forms refuse the
 * same things, and UniqueIds runs last on each whole list. ReadSparseModel picks the form by
 * whether cameras.bin exists, reads cameras before images, and then ties each image to a camera.
 * Each reader builds a local vector and moves it into out only on success, so out keeps its
 * earlier contents when reading fails.
 */
#include "SparseModel.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <set>

#include "ModelFiles.h"
#include "ReaderText.h"
#include "image/Png.h"
#include "platform/Debug.h"

namespace tav::make {

namespace {

namespace fs = std::filesystem;

// The camera models of the sparse model by id and name, with how many parameters each holds.
// The first ones are the lens (one focal length or two, then cx, cy); the rest a distortion,
// which the dense workspace's undistorted pictures no longer have: a model whose distortion is
// all 0 is a pinhole. Fisheye lenses are no pinhole whatever their parameters.
struct CameraModel {
  const char* name;
  int parameters;
  int focalLengths;  // 0: no pinhole
};

// The position in this table is the model number that the binary file writes: the binary reader
// indexes the table by that number, and the text reader finds the name and turns its place back
// into that index.
constexpr CameraModel kCameraModels[] = {
    {"SIMPLE_PINHOLE", 3, 1},
    {"PINHOLE", 4, 2},
    {"SIMPLE_RADIAL", 4, 1},
    {"RADIAL", 5, 1},
    {"OPENCV", 8, 2},
    {"OPENCV_FISHEYE", 8, 0},
    {"FULL_OPENCV", 12, 2},
    {"FOV", 5, 0},
    {"SIMPLE_RADIAL_FISHEYE", 4, 0},
    {"RADIAL_FISHEYE", 5, 0},
    {"THIN_PRISM_FISHEYE", 12, 0},
    {"RAD_TAN_THIN_PRISM_FISHEYE", 16, 0},
};
constexpr int kCameraModelCount = int(std::size(kCameraModels));
// This must be at least the largest parameter count in the table (16 here), because the p arrays
// of both camera readers are sized by it.
constexpr int kMostParameters = 16;

// Numbers beyond any capture's, as the view files bound theirs.
constexpr double kLargest = 1e12;

// Picture sides beyond what any picture reader takes.
constexpr std::uint64_t kLargestSide = std::uint64_t{1} << 20;

// A single comparison refuses NaN (every comparison with NaN is false), both infinities, and
// anything beyond 1e12.
bool Finite(double value) {
  return std::fabs(value) <= kLargest;
}

// Checks a camera's model, size and parameters into out; answers the problem, empty when there
// is none.
std::string TakeCamera(int model, std::uint64_t width, std::uint64_t height, const double* p,
                       SparseCamera& out) {
  // The model must already be a valid index into kCameraModels; both callers check this first.
  const CameraModel& kind = kCameraModels[model];
  if (kind.focalLengths == 0)
    return std::string("camera model ") + kind.name +
           " is a fisheye lens (undistort the images into a dense workspace first)";
  // The sides are bounded to 2^20 before they are multiplied, so the product is at most 2^40 and
  // cannot overflow.
  if (width == 0 || height == 0 || width > kLargestSide || height > kLargestSide ||
      std::int64_t(width * height) > kMaxPngPixels)
    return "a picture size of " + std::to_string(width) + "x" + std::to_string(height) +
           " pixels (at most " + std::to_string(kMaxPngPixels) + " pixels)";
  for (int i = 0; i < kind.parameters; ++i)
    if (!Finite(p[i])) return "a camera parameter that is not finite or beyond 1e12";
  // This is the index of the first distortion parameter. For SIMPLE_RADIAL (4 parameters, 1 focal
  // length), lens is 3: p[0] is f, p[1] and p[2] are cx and cy, and p[3] must be 0. For PINHOLE,
  // lens is 4, so no parameter is checked.
  const int lens = 2 + kind.focalLengths;
  for (int i = lens; i < kind.parameters; ++i)
    if (p[i] != 0.0)
      return std::string("camera model ") + kind.name +
             " with a distortion (undistort the images into a dense workspace first)";
  // The file counts from the top-left pixel's corner, its centre at (0.5, 0.5); the lens from
  // that centre. Checked as the floats the lens keeps: a positive double may round to 0.
  const Intrinsics k{ToFloat(p[0]), ToFloat(p[kind.focalLengths - 1]), ToFloat(p[lens - 2] - 0.5),
                     ToFloat(p[lens - 1] - 0.5)};
  if (!(k.fx > 0.0f && k.fy > 0.0f)) return "a focal length that is not positive";
  // The int casts cannot overflow, because both sides are at most 2^20.
  out.width = int(width);
  out.height = int(height);
  out.lens = k;
  return {};
}

// Checks an image's pose and name; answers the problem, empty when there is none.
std::string CheckImage(const SparseImage& image) {
  for (double v : image.q)
    if (!Finite(v)) return "a quaternion that is not finite";
  for (double v : image.t)
    if (!Finite(v)) return "a translation that is not finite or beyond 1e12";
  const auto& q = image.q;
  const double length = std::sqrt(q[0] * q[0] + q[1] * q[1] + q[2] * q[2] + q[3] * q[3]);
  // The tolerance applies to the length, not to its square: 1.005 passes and 0.98 fails. The
  // negated form would also refuse a NaN length.
  if (!(std::fabs(length - 1.0) <= 1e-2))
    return "a quaternion QW QX QY QZ not of length 1 (it is " + FormatString("%.6g", length) + ")";
  // The message quotes at most 64 bytes of the name, passed through Printable.
  if (!IsNameInside(image.name))
    return "name \"" + Printable(image.name.substr(0, 64)) +
           "\" is not a path inside the images folder";
  return {};
}

// Little-endian values read one after the other, never past the end.
class Bytes {
 public:
  // Holds only a view, so the bytes must outlive the reader. The invariant at_ <= size keeps the
  // subtraction in Take and Left from wrapping around.
  explicit Bytes(std::string_view bytes) : bytes_(bytes) {}

  template <class T>
  bool Take(T& value) {
    if (bytes_.size() - at_ < sizeof(T)) return false;
    std::memcpy(&value, bytes_.data() + at_, sizeof(T));
    // The files are little-endian; memcpy reads a value at any alignment, and on big-endian hosts
    // the value's bytes are then reversed.
    if constexpr (std::endian::native == std::endian::big) value = ByteSwapped(value);
    at_ += sizeof(T);
    return true;
  }

  bool TakeName(std::string& name) {
    // A name with no NUL before the end of the bytes fails, and at_ is left where it was.
    const std::size_t end = bytes_.find('\0', at_);
    if (end == std::string_view::npos) return false;
    name.assign(bytes_.substr(at_, end - at_));
    at_ = end + 1;
    return true;
  }

  [[nodiscard]] std::uint64_t Left() const { return bytes_.size() - at_; }
  // Skip does not check its count; the images reader keeps at_ within the bytes by checking the
  // count against Left() first.
  void Skip(std::uint64_t count) { at_ += count; }
  [[nodiscard]] std::size_t At() const { return at_; }

 private:
  template <class T>
  static T ByteSwapped(T value) {
    auto raw = std::bit_cast<std::array<unsigned char, sizeof(T)>>(value);
    std::reverse(raw.begin(), raw.end());
    return std::bit_cast<T>(raw);
  }

  std::string_view bytes_;
  std::size_t at_ = 0;
};

// A record count at the start of a binary file, checked against the records' least size.
bool TakeCount(Bytes& in, std::uint64_t leastRecord, const std::string& name, const char* what,
               std::uint64_t& count, std::string& error) {
  if (!in.Take(count)) {
    error = name + ": too short for the count of " + what;
    return false;
  }
  // Dividing Left() by the smallest record size, instead of multiplying count by it, cannot
  // overflow. It also bounds the reserve the caller makes before any record is read: with 100
  // bytes left and 48-byte cameras, at most 2 cameras are allowed.
  if (count > in.Left() / leastRecord) {
    error = name + ": " + std::to_string(count) + " " + what + " cannot fit in its " +
            std::to_string(in.Left()) + " bytes";
    return false;
  }
  return true;
}

template <class Record>
bool UniqueIds(const std::vector<Record>& records, const std::string& name, const char* what,
               std::string& error) {
  // Reports only the first id that appears twice, in file order.
  std::set<std::uint32_t> ids;
  for (const Record& record : records) {
    if (!ids.insert(record.id).second) {
      error = name + ": " + what + " id " + std::to_string(record.id) + " is given twice";
      return false;
    }
  }
  return true;
}

// The meaningful lines of a text file (not empty, not a '#' comment), with their numbers,
// trimmed; `takeNext` hands a meaningful line's follower whatever it holds.
class Lines {
 public:
  explicit Lines(std::string_view text) : text_(text) {}

  // Blank lines and '#' lines are skipped but still counted, so Number() is the 1-based line
  // number of the line returned last.
  bool Next(std::string_view& line) {
    while (at_ < text_.size()) {
      if (TakeAny(line) && !line.empty() && line[0] != '#') return true;
    }
    return false;
  }

  bool TakeAny(std::string_view& line) {
    if (at_ >= text_.size()) return false;
    line = NextLine(text_, at_);
    ++number_;
    // Trimming '\r' lets files with CRLF line ends read the same as files with LF line ends.
    const std::size_t first = line.find_first_not_of(" \t\r");
    line = first == std::string_view::npos
               ? std::string_view()
               : line.substr(first, line.find_last_not_of(" \t\r") - first + 1);
    return true;
  }

  [[nodiscard]] int Number() const { return number_; }

 private:
  std::string_view text_;
  std::size_t at_ = 0;
  int number_ = 0;
};

// Parsing into 64 bits first lets values outside 0..UINT32_MAX be refused instead of wrapping
// around.
bool ParseId(std::string_view word, std::uint32_t& id) {
  std::int64_t value = 0;
  if (!ParseWholeNumber(word, value) || value < 0 || value > std::int64_t(UINT32_MAX)) return false;
  id = std::uint32_t(value);
  return true;
}

// Stops at the first word that is missing or is not a number; out[i] past that point may be left
// unset.
bool ParseNumbers(Words& words, int count, double* out) {
  std::string_view word;
  for (int i = 0; i < count; ++i)
    if (!words.Next(word) || !ParseNumber(word, out[i])) return false;
  return true;
}

// A text line's problem as the one-line reason.
bool LineError(const std::string& name, int line, const std::string& problem, std::string& error) {
  error = name + " line " + std::to_string(line) + ": " + problem;
  return false;
}

}  // namespace

bool IsNameInside(std::string_view name) {
  // A leading '/' is refused explicitly because on some platforms such a path has no root name and
  // is not is_absolute.
  if (name.empty() || name.find('\0') != std::string_view::npos || name[0] == '/') return false;
  const fs::path path{std::string(name)};
  // has_root_name also catches a drive-relative name such as "C:x" on platforms that have drives.
  if (path.is_absolute() || path.has_root_name()) return false;
  return std::none_of(path.begin(), path.end(), [](const fs::path& part) { return part == ".."; });
}

bool ReadSparseCamerasBinary(std::string_view bytes, const std::string& name,
                             std::vector<SparseCamera>& out, std::string& error) {
  Bytes in(bytes);
  std::uint64_t count = 0;
  // id, model, width and height, then at least the three numbers of the smallest model.
  if (!TakeCount(in, 24 + 3 * 8, name, "cameras", count, error)) return false;
  std::vector<SparseCamera> cameras;
  cameras.reserve(count);
  for (std::uint64_t i = 0; i < count; ++i) {
    // The record's starting offset, kept for the error message.
    const std::size_t at = in.At();
    std::int32_t id = 0, model = 0;
    std::uint64_t width = 0, height = 0;
    // Only the model's own parameters are filled, and TakeCamera reads no further than these.
    double p[kMostParameters];
    if (!in.Take(id) || !in.Take(model) || !in.Take(width) || !in.Take(height)) {
      error = name + ": camera " + std::to_string(i) + " is cut short";
      return false;
    }
    // The model is range-checked before it is used as a table index, and before any parameter is
    // read.
    if (model < 0 || model >= kCameraModelCount) {
      error = name + ": camera " + std::to_string(id) + " has model " + std::to_string(model) +
              ", which is none known (0 SIMPLE_PINHOLE, 1 PINHOLE, ...)";
      return false;
    }
    for (int k = 0; k < kCameraModels[model].parameters; ++k) {
      if (!in.Take(p[k])) {
        error = name + ": camera " + std::to_string(id) + " is cut short";
        return false;
      }
    }
    SparseCamera camera;
    camera.id = std::uint32_t(id);
    if (std::string problem = TakeCamera(model, width, height, p, camera); !problem.empty()) {
      error = name + ": camera " + std::to_string(id) + " (at byte " + std::to_string(at) +
              "): " + problem;
      return false;
    }
    cameras.push_back(camera);
  }
  // Bytes left after the counted cameras make the whole file fail.
  if (in.Left() != 0) {
    error = name + ": " + std::to_string(in.Left()) + " bytes after the last camera";
    return false;
  }
  if (!UniqueIds(cameras, name, "camera", error)) return false;
  out = std::move(cameras);
  return true;
}

bool ReadSparseCamerasText(std::string_view bytes, const std::string& name,
                           std::vector<SparseCamera>& out, std::string& error) {
  Lines lines(bytes);
  std::vector<SparseCamera> cameras;
  std::string_view line;
  while (lines.Next(line)) {
    Words words(line);
    std::string_view id, model, width, height;
    std::int64_t w = 0, h = 0;
    SparseCamera camera;
    if (!words.Next(id) || !words.Next(model) || !words.Next(width) || !words.Next(height) ||
        !ParseId(id, camera.id) || !ParseWholeNumber(width, w) || !ParseWholeNumber(height, h))
      return LineError(name, lines.Number(), "expected CAMERA_ID MODEL WIDTH HEIGHT PARAMS...",
                       error);
    const auto* kind = std::find_if(std::begin(kCameraModels), std::end(kCameraModels),
                                    [&](const CameraModel& m) { return model == m.name; });
    if (kind == std::end(kCameraModels))
      return LineError(name, lines.Number(), "camera model " + QuotedWord(model) + " is none known",
                       error);
    double p[kMostParameters];
    if (!ParseNumbers(words, kind->parameters, p) || words.Left(1) != 0)
      return LineError(
          name, lines.Number(),
          std::string(kind->name) + " needs " + std::to_string(kind->parameters) + " parameters",
          error);
    // A negative side becomes 0, so TakeCamera refuses it as a size of 0 instead of letting it
    // wrap to a huge unsigned value.
    const auto side = [](std::int64_t v) { return v < 0 ? 0 : std::uint64_t(v); };
    const std::string problem =
        TakeCamera(int(kind - std::begin(kCameraModels)), side(w), side(h), p, camera);
    if (!problem.empty()) return LineError(name, lines.Number(), problem, error);
    cameras.push_back(camera);
  }
  if (!UniqueIds(cameras, name, "camera", error)) return false;
  out = std::move(cameras);
  return true;
}

bool ReadSparseImagesBinary(std::string_view bytes, const std::string& name,
                            std::vector<SparseImage>& out, std::string& error) {
  Bytes in(bytes);
  std::uint64_t count = 0;
  // id, 7 doubles, camera id, a name of at least one byte and its NUL, the 2D points' count.
  constexpr std::uint64_t kLeastImage = 4 + 7 * 8 + 4 + 2 + 8;
  if (!TakeCount(in, kLeastImage, name, "images", count, error)) return false;
  std::vector<SparseImage> images;
  images.reserve(count);
  for (std::uint64_t i = 0; i < count; ++i) {
    SparseImage image;
    std::int32_t id = 0, cameraId = 0;
    std::uint64_t points = 0;
    // Each step runs only while the ones before it have succeeded, so reading stops at the first
    // field that is cut short.
    bool whole = in.Take(id);
    for (double& v : image.q) whole = whole && in.Take(v);
    for (double& v : image.t) whole = whole && in.Take(v);
    whole = whole && in.Take(cameraId) && in.TakeName(image.name) && in.Take(points);
    if (!whole) {
      error = name + ": image " + std::to_string(i) + " is cut short";
      return false;
    }
    image.id = std::uint32_t(id);
    image.cameraId = std::uint32_t(cameraId);
    // Each 2D point is x, y and the id of its 3D point: skipped.
    if (points > in.Left() / 24) {
      error = name + ": image " + std::to_string(image.id) + "'s " + std::to_string(points) +
              " points cannot fit in the " + std::to_string(in.Left()) + " bytes left";
      return false;
    }
    in.Skip(points * 24);
    if (std::string problem = CheckImage(image); !problem.empty()) {
      error = name + ": image " + std::to_string(image.id) + ": " + problem;
      return false;
    }
    images.push_back(std::move(image));
  }
  if (in.Left() != 0) {
    error = name + ": " + std::to_string(in.Left()) + " bytes after the last image";
    return false;
  }
  if (!UniqueIds(images, name, "image", error)) return false;
  out = std::move(images);
  return true;
}

bool ReadSparseImagesText(std::string_view bytes, const std::string& name,
                          std::vector<SparseImage>& out, std::string& error) {
  Lines lines(bytes);
  std::vector<SparseImage> images;
  std::string_view line;
  while (lines.Next(line)) {
    Words words(line);
    SparseImage image;
    std::string_view id, cameraId;
    double pose[7];
    if (!words.Next(id) || !ParseId(id, image.id) || !ParseNumbers(words, 7, pose) ||
        !words.Next(cameraId) || !ParseId(cameraId, image.cameraId) || words.Left(1) == 0)
      return LineError(name, lines.Number(),
                       "expected IMAGE_ID QW QX QY QZ TX TY TZ CAMERA_ID NAME", error);
    // The name is the rest of the line, spaces and all.
    std::string_view rest =
        line.substr(std::size_t(cameraId.data() - line.data()) + cameraId.size());
    // The name keeps its inner spaces; trailing white space was already trimmed off by Lines.
    image.name = std::string(rest.substr(rest.find_first_not_of(" \t")));
    std::copy_n(pose, 4, image.q.begin());
    std::copy_n(pose + 4, 3, image.t.begin());
    if (std::string problem = CheckImage(image); !problem.empty())
      return LineError(name, lines.Number(), problem, error);
    // The next line, whatever it holds (it may be empty), lists the image's 2D points.
    lines.TakeAny(line);
    images.push_back(std::move(image));
  }
  if (!UniqueIds(images, name, "image", error)) return false;
  out = std::move(images);
  return true;
}

bool ReadSparseModel(const fs::path& folder, SparseModel& out, std::string& error) {
  std::error_code failed;
  // An error from the existence check counts as no cameras.bin, so the text files are tried.
  const bool binary = fs::exists(folder / "cameras.bin", failed);
  // The images file always takes the same form as the cameras file; images.bin is not looked for
  // separately.
  const fs::path camerasPath = folder / (binary ? "cameras.bin" : "cameras.txt");
  const fs::path imagesPath = folder / (binary ? "images.bin" : "images.txt");
  SparseModel model;
  // Each file's bytes are handed to the chosen reader, together with the file's path as the name
  // used in messages; error is shared with the reader.
  const auto read = [&](const fs::path& path, auto reader, auto& records) {
    return ParseDepthMapFile(path, error, [&](std::string_view bytes) {
      return reader(bytes, path.string(), records, error);
    });
  };
  // Cameras are read first, so that images can be checked against their ids afterwards.
  if (binary ? !read(camerasPath, ReadSparseCamerasBinary, model.cameras)
             : !read(camerasPath, ReadSparseCamerasText, model.cameras))
    return false;
  if (binary ? !read(imagesPath, ReadSparseImagesBinary, model.images)
             : !read(imagesPath, ReadSparseImagesText, model.images))
    return false;
  std::set<std::uint32_t> cameraIds;
  for (const SparseCamera& camera : model.cameras) cameraIds.insert(camera.id);
  for (const SparseImage& image : model.images) {
    // Image ids must be unique, but any number of images may name the same camera.
    if (!cameraIds.count(image.cameraId)) {
      error = imagesPath.string() + ": image " + std::to_string(image.id) + " names camera " +
              std::to_string(image.cameraId) + ", which " + camerasPath.string() + " does not hold";
      return false;
    }
  }
  out = std::move(model);
  return true;
}

}  // namespace tav::make
