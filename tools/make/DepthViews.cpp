#include "DepthViews.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <set>
#include <sstream>
#include <type_traits>

#include "ExrColour.h"
#include "ReaderText.h"
#include "ViewColour.h"
#include "ViewExr.h"
#include "ViewNpy.h"
#include "ViewPfm.h"
#include "ViewResample.h"
#include "ViewTiff.h"
#include "image/Png.h"
#include "platform/Debug.h"
#include "platform/RegularFile.h"
#include "platform/SafeFile.h"

namespace tav::make {

namespace fs = std::filesystem;

namespace {

// A .view file is a few lines; anything much longer is not one.
constexpr std::uintmax_t kMaxViewFileBytes = 1 << 16;

// Coordinates, focal lengths and scales far beyond any capture: larger ones would overflow
// the arithmetic that places the points.
constexpr float kLargest = 1e12f;

// Parses exactly `count` numbers, none larger than kLargest, from the rest of a line: floats,
// or doubles for places (which may be map coordinates).
template <class Number>
bool ParseNumbers(const std::string& text, int count, Number* out) {
  std::istringstream in(text);
  std::string token;
  for (int i = 0; i < count; ++i) {
    if (!(in >> token)) return false;
    char* end = nullptr;
    if constexpr (std::is_same_v<Number, float>) {
      out[i] = std::strtof(token.c_str(), &end);
    } else {
      out[i] = std::strtod(token.c_str(), &end);
    }
    if (end == token.c_str() || *end != '\0' || !(std::fabs(out[i]) <= Number(kLargest)))
      return false;
  }
  return !(in >> token);
}

std::string Trim(const std::string& text) {
  const char* space = " \t\r\v\f";
  size_t first = text.find_first_not_of(space);
  if (first == std::string::npos) return {};
  return text.substr(first, text.find_last_not_of(space) - first + 1);
}

// Checks one `key value...` line into view; answers the problem, empty when there is none.
std::string ParseLine(const std::string& key, const std::string& rest, const fs::path& folder,
                      FileOrigin& origin, ViewFile& view) {
  float v[4];
  if (key == "colour" || key == "depth") {
    if (rest.empty()) return key + " needs a file name";
    (key == "colour" ? view.colour : view.depth) = folder / rest;
  } else if (key == "depth-scale") {
    if (!ParseNumbers(rest, 1, v) || !(v[0] > 0.0f))
      return "depth-scale must be one positive number (scene units per depth unit)";
    view.depthScale = v[0];
  } else if (key == "intrinsics") {
    if (!ParseNumbers(rest, 4, v) || !(v[0] > 0.0f) || !(v[1] > 0.0f))
      return "intrinsics need FX FY CX CY in pixels, with positive focal lengths FX and FY";
    view.intrinsics = Intrinsics{v[0], v[1], v[2], v[3]};
  } else if (key == "intrinsics-for") {
    if (rest != "colour" && rest != "depth")
      return "intrinsics-for is colour or depth: the picture whose pixels the intrinsics count";
    view.intrinsicsOfDepth = rest == "depth";
  } else if (key == "fov") {
    if (!ParseNumbers(rest, 1, v) || !(v[0] > 0.0f && v[0] < 3.1f))
      return "fov must be one angle in radians between 0 and 3.1";
    view.fov = v[0];
  } else if (key == "eye" || key == "look-at") {
    // Places, read in double and taken relative to the views' origin (they may be map
    // coordinates, where a float keeps a quarter of a unit).
    double p[3];
    if (!ParseNumbers(rest, 3, p)) return key + " needs three numbers X Y Z (at most 1e12)";
    (key == "eye" ? view.eye : view.lookAt) = origin.Place(p[0], p[1], p[2]);
  } else if (key == "camera-to-world") {
    // A 3x4 or 4x4 matrix, row by row, as datasets write a frame's pose; its translation is the
    // eye, a place like any other.
    double m[16];
    const bool square = ParseNumbers(rest, 16, m);
    if (!square && !ParseNumbers(rest, 12, m))
      return "camera-to-world needs a 3x4 or 4x4 matrix, 12 or 16 numbers row by row (at most "
             "1e12)";
    if (square && !(m[12] == 0.0 && m[13] == 0.0 && m[14] == 0.0 && m[15] == 1.0))
      return "camera-to-world's last row must be 0 0 0 1";
    view.eye = origin.Place(m[3], m[7], m[11]);
    view.poseRotation =
        std::array<double, 9>{m[0], m[1], m[2], m[4], m[5], m[6], m[8], m[9], m[10]};
  } else if (key == "camera-to-world-quaternion") {
    // The eye and the rotation as trajectory files of RGB-D benchmarks write them: TX TY TZ,
    // then the unit quaternion QX QY QZ QW (w last).
    double q[7];
    if (!ParseNumbers(rest, 7, q))
      return "camera-to-world-quaternion needs TX TY TZ QX QY QZ QW (at most 1e12)";
    const double length = std::sqrt(q[3] * q[3] + q[4] * q[4] + q[5] * q[5] + q[6] * q[6]);
    if (!(std::fabs(length - 1.0) <= 1e-2))
      return "camera-to-world-quaternion's QX QY QZ QW must be of length 1 (it is " +
             FormatString("%.6g", length) + ")";
    view.eye = origin.Place(q[0], q[1], q[2]);
    view.poseRotation = QuaternionRotation(q[6], q[3], q[4], q[5]);
  } else if (key == "camera-axes") {
    if (rest != "opencv" && rest != "opengl")
      return "camera-axes is opencv (x right, y down, z ahead) or opengl (x right, y up, z "
             "behind)";
    view.yUpAxes = rest == "opengl";
  } else if (key == "up") {
    if (!ParseNumbers(rest, 3, v)) return key + " needs three numbers X Y Z (at most 1e12)";
    view.up = {v[0], v[1], v[2]};
  } else if (key == "depth-channel") {
    if (rest.empty()) return "depth-channel needs the name of a channel of the EXR depth image";
    view.depthChannel = rest;
  } else if (key == "colour-layer") {
    if (rest.empty()) return "colour-layer needs the name of a layer of the EXR colour picture";
    view.colourLayer = rest;
  } else if (key == "depth-kind") {
    if (rest != "axial" && rest != "radial" && rest != "disparity")
      return "depth-kind is axial, radial or disparity";
    view.kind = rest == "axial"    ? DepthKind::Axial
                : rest == "radial" ? DepthKind::Radial
                                   : DepthKind::Disparity;
  } else if (key == "baseline") {
    if (!ParseNumbers(rest, 1, v) || !(v[0] > 0.0f))
      return "baseline must be one positive number (scene units between the stereo cameras)";
    view.baseline = v[0];
  } else if (key == "disparity-offset") {
    if (!ParseNumbers(rest, 1, v)) return "disparity-offset must be one number (pixels)";
    view.disparityOffset = v[0];
  } else if (key == "disparity-scale") {
    if (!ParseNumbers(rest, 1, v) || !(v[0] > 0.0f))
      return "disparity-scale must be one positive number (stored value per pixel of disparity)";
    view.disparityScale = v[0];
  } else {
    return "unknown key '" + key + "'";
  }
  return {};
}

// Whether a depth image's name says it holds floats (a PFM or EXR file): its values are scene
// units unless depth-scale says otherwise, and a disparity of 0 may be a measurement.
bool IsFloatMapName(const fs::path& depth) {
  return IsPfmFile(depth) || IsExrFile(depth);
}

// Turns a camera-to-world pose into the view's look-at point and up, once its rotation is
// checked to be one (orthonormal within 1e-3, no mirror); answers the problem, empty when there
// is none.
std::string ResolvePose(ViewFile& view, const std::set<std::string>& seen) {
  if (!view.poseRotation) {
    if (seen.count("camera-axes")) return "camera-axes goes with camera-to-world";
    return {};
  }
  if (seen.count("camera-to-world") && seen.count("camera-to-world-quaternion"))
    return "give camera-to-world or camera-to-world-quaternion, not both";
  if (seen.count("eye") || seen.count("look-at") || seen.count("up"))
    return "give camera-to-world or eye, look-at and up, not both";
  return TakeCameraToWorld(view);
}

// What a complete view file must say; answers the problem, empty when there is none.
std::string CheckView(const ViewFile& view, const std::set<std::string>& seen) {
  if (!seen.count("colour")) return "no colour picture (colour FILE)";
  if (!seen.count("depth")) return "no depth image (depth FILE)";
  if (!view.poseRotation && (!seen.count("eye") || !seen.count("look-at")))
    return "no camera pose (eye X Y Z, look-at X Y Z; or camera-to-world)";
  if (seen.count("depth-channel") && !IsExrFile(view.depth))
    return "depth-channel names a channel of an EXR depth image (FILE.exr)";
  if (seen.count("colour-layer") && !IsExrFile(view.colour))
    return "colour-layer names a layer of an EXR colour picture (FILE.exr)";
  if (view.intrinsics && view.fov) return "give intrinsics or fov, not both";
  if (view.intrinsicsOfDepth && !view.intrinsics) return "intrinsics-for goes with intrinsics";
  if (!view.intrinsics && !view.fov)
    return "no camera lens (intrinsics FX FY CX CY, or fov RADIANS)";
  Vec3 forward = view.lookAt - view.eye;
  if (!(Length(forward) > 0.0f)) return "eye and look-at are the same point";
  if (!(Length(Cross(Normalized(forward), view.up)) > 1e-4f))
    return "up is parallel to the view direction";
  if (view.kind != DepthKind::Disparity) {
    if (seen.count("baseline") || seen.count("disparity-offset") || seen.count("disparity-scale"))
      return "baseline, disparity-offset and disparity-scale are for depth-kind disparity";
    return {};
  }
  if (!seen.count("baseline"))
    return "depth-kind disparity needs baseline B (scene units between the stereo cameras)";
  if (seen.count("depth-scale"))
    return "depth-scale does not apply to disparities (in pixels; baseline gives the units)";
  // A PNG holds whole numbers, disparities times some factor: which one, the view must say.
  if (!IsFloatMapName(view.depth) && !IsNpyFile(view.depth) && !IsTiffFile(view.depth) &&
      !seen.count("disparity-scale"))
    return "depth-kind disparity with a PNG depth image needs disparity-scale S (its values are "
           "disparity x S: 256 in most stereo benchmarks)";
  return {};
}

std::string FormatNumbers(std::initializer_list<float> values) {
  std::string text;
  char number[32];
  for (float v : values) {
    std::snprintf(number, sizeof number, " %.9g", double(v));
    text += number;
  }
  return text;
}

// Whether the measured pixels of a loaded view become points within reach whose patches are of
// a size the projection handles (SurfacePoint.h); answers the problem, empty when there is
// none.
std::string CheckScale(const DepthView& view) {
  float nearest = std::numeric_limits<float>::max(), farthest = 0.0f;
  for (float value : view.depth.values) {
    if (value == 0.0f) continue;
    nearest = std::min(nearest, value);
    farthest = std::max(farthest, value);
  }
  if (farthest == 0.0f) return {};
  const ViewFile& file = view.file;
  const Intrinsics k = file.CameraFor(view.depth.width, view.depth.height);
  // The steepest pixel ray, through a corner of the picture, per unit of depth along the view.
  const double slopeX = std::max(std::fabs(k.cx), std::fabs(view.depth.width - 1 - k.cx)) / k.fx;
  const double slopeY = std::max(std::fabs(k.cy), std::fabs(view.depth.height - 1 - k.cy)) / k.fy;
  const double steepest = std::sqrt(1.0 + slopeX * slopeX + slopeY * slopeY);
  const bool radial = file.kind == DepthKind::Radial;
  const double scale = file.depthScale;
  const double reach = double(Length(file.eye)) + scale * farthest * (radial ? 1.0 : steepest);
  const double finest = scale * nearest / (radial ? steepest : 1.0) / std::max(k.fx, k.fy);
  // A neighbour on the same surface may lie up to a few pixels deeper, along the pixel's ray:
  // the steeper the ray, the farther away that is.
  const double coarsest = scale * farthest * steepest / std::min(k.fx, k.fy);
  const std::string why =
      file.kind == DepthKind::Disparity
          ? "its depths (from the disparities and baseline) seen through its lens "
          : "its depths (depth-scale) seen through its lens ";
  if (!(reach <= kFarthestPoint))
    return why + "reach " + FormatString("%.3g", reach) + " from the origin, beyond 1e15";
  if (!(finest >= kSmallestPatch))
    return why + "make pixels " + FormatString("%.3g", finest) +
           " across, less than 1e-6 (use larger units)";
  if (!(coarsest <= kLargestPatch))
    return why + "make a pixel's patch up to " + FormatString("%.3g", coarsest) +
           " across, more than 1e6 (use smaller units)";
  return {};
}

// Stored values from here on are a renderer's background, where nothing was hit (some write
// 1e10 there), in a float map of any format.
constexpr float kBackgroundValue = 1e9f;

// The depth image's values as depths, 0 wherever nothing was measured: depths that are not a
// number, zero, negative or a background; disparities d (the stored value over disparity-scale)
// that are not a number, a background or whose d + offset is not above 0. In a float map, with an
// offset, a disparity of 0 is a measurement; a PNG has no value but 0 to mark the pixels it has
// none for, so there 0 stays no measurement whatever the offset.
void MeasuredDepths(const ViewFile& file, bool zeroUnmeasured, DepthPicture& depth) {
  if (file.kind != DepthKind::Disparity) {
    for (float& v : depth.values) v = v > 0.0f && v < kBackgroundValue ? v : 0.0f;
    return;
  }
  const double focalBaseline = double(file.CameraFor(depth.width, depth.height).fx) * file.baseline;
  const double scale = file.disparityScale;
  for (float& v : depth.values) {
    const double sum = double(v) / scale + file.disparityOffset;
    v = std::fabs(v) < kBackgroundValue && sum > 0.0 && !(zeroUnmeasured && v == 0.0f)
            ? ToFloat(focalBaseline / sum)
            : 0.0f;
  }
}

}  // namespace

Intrinsics ViewFile::CameraFor(int width, int height) const {
  if (intrinsics) return *intrinsics;
  float focal = 0.5f * float(width) / std::tan(0.5f * fov.value_or(1.0f));
  return {focal, focal, 0.5f * float(width - 1), 0.5f * float(height - 1)};
}

std::array<double, 9> QuaternionRotation(double w, double x, double y, double z) {
  const double length = std::sqrt(w * w + x * x + y * y + z * z);
  w /= length;
  x /= length;
  y /= length;
  z /= length;
  return {1 - 2 * (y * y + z * z), 2 * (x * y - w * z),     2 * (x * z + w * y),
          2 * (x * y + w * z),     1 - 2 * (x * x + z * z), 2 * (y * z - w * x),
          2 * (x * z - w * y),     2 * (y * z + w * x),     1 - 2 * (x * x + y * y)};
}

std::string TakeCameraToWorld(ViewFile& view) {
  const std::array<double, 9>& r = *view.poseRotation;
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) {
      const double dot =
          r[3 * i] * r[3 * j] + r[3 * i + 1] * r[3 * j + 1] + r[3 * i + 2] * r[3 * j + 2];
      if (!(std::fabs(dot - (i == j ? 1.0 : 0.0)) <= 1e-3))
        return "camera-to-world's rotation is no rotation (its rows are not of length 1 at right "
               "angles; scale the scene with depth-scale)";
    }
  const double determinant = r[0] * (r[4] * r[8] - r[5] * r[7]) -
                             r[1] * (r[3] * r[8] - r[5] * r[6]) +
                             r[2] * (r[3] * r[7] - r[4] * r[6]);
  if (!(determinant > 0.0)) return "camera-to-world mirrors the camera (its determinant is -1)";
  // The camera's z axis (third column) is ahead or behind, its y axis (second) down or up.
  const double sign = view.yUpAxes ? -1.0 : 1.0;
  const Vec3 ahead{float(sign * r[2]), float(sign * r[5]), float(sign * r[8])};
  view.up = {float(-sign * r[1]), float(-sign * r[4]), float(-sign * r[7])};
  view.lookAt = view.eye + ahead;
  return {};
}

bool ReadViewFile(const fs::path& path, ViewFile& out, std::string& error, FileOrigin* origin) {
  FileOrigin own;
  FileOrigin& places = origin ? *origin : own;
  std::string reason;
  StdioFile file = OpenRegularFileStream(path, reason);
  if (!file) {
    error = "cannot read " + path.string() + ": " + reason;
    return false;
  }
  std::string text(kMaxViewFileBytes + 1, '\0');
  text.resize(std::fread(text.data(), 1, text.size(), file.get()));
  if (std::ferror(file.get())) {
    error = "cannot read " + path.string() + ": " + std::strerror(errno);
    return false;
  }
  if (text.size() > kMaxViewFileBytes) {
    error = path.string() + " is too long for a view file";
    return false;
  }
  // A NUL would end a number or a file name early, silently: the file is no text.
  if (size_t nul = text.find('\0'); nul != std::string::npos) {
    error = path.string() + " line " +
            std::to_string(1 + std::count(text.begin(), text.begin() + ptrdiff_t(nul), '\n')) +
            ": a NUL byte (a view file is text)";
    return false;
  }
  std::istringstream in(text);
  ViewFile view;
  std::set<std::string> seen;
  std::string line;
  for (int number = 1; std::getline(in, line); ++number) {
    line = Trim(line);
    if (line.empty() || line[0] == '#') continue;
    size_t split = line.find_first_of(" \t");
    std::string key = line.substr(0, split);
    std::string rest = split == std::string::npos ? std::string() : Trim(line.substr(split));
    std::string problem = seen.insert(key).second
                              ? ParseLine(key, rest, path.parent_path(), places, view)
                              : key + " is given twice";
    if (!problem.empty()) {
      error = path.string() + " line " + std::to_string(number) + ": " + problem;
      return false;
    }
  }
  if (std::string problem = ResolvePose(view, seen); !problem.empty()) {
    error = path.string() + ": " + problem;
    return false;
  }
  if (std::string problem = CheckView(view, seen); !problem.empty()) {
    error = path.string() + ": " + problem;
    return false;
  }
  // A float map's values are scene units unless it says otherwise; disparities become depths
  // in the baseline's units, whatever the map.
  view.depthScaleGiven = seen.count("depth-scale");
  view.disparityScaleGiven = seen.count("disparity-scale");
  if (!view.depthScaleGiven && (IsFloatMapName(view.depth) || view.kind == DepthKind::Disparity))
    view.depthScale = 1.0f;
  out = std::move(view);
  return true;
}

std::string FormatViewFile(const ViewFile& view) {
  std::string text = "colour " + view.colour.string() + "\ndepth " + view.depth.string() + "\n";
  const bool disparity = view.kind == DepthKind::Disparity;
  if (!disparity) text += "depth-scale" + FormatNumbers({view.depthScale}) + "\n";
  if (view.intrinsics) {
    const Intrinsics& k = *view.intrinsics;
    text += "intrinsics" + FormatNumbers({k.fx, k.fy, k.cx, k.cy}) + "\n";
  } else {
    text += "fov" + FormatNumbers({view.fov.value_or(1.0f)}) + "\n";
  }
  text += "eye" + FormatNumbers({view.eye.x, view.eye.y, view.eye.z}) + "\n";
  text += "look-at" + FormatNumbers({view.lookAt.x, view.lookAt.y, view.lookAt.z}) + "\n";
  text += "up" + FormatNumbers({view.up.x, view.up.y, view.up.z}) + "\n";
  if (view.intrinsics && view.intrinsicsOfDepth)
    text += std::string("intrinsics-for ") + (*view.intrinsicsOfDepth ? "depth" : "colour") + "\n";
  if (!view.depthChannel.empty()) text += "depth-channel " + view.depthChannel + "\n";
  if (!view.colourLayer.empty()) text += "colour-layer " + view.colourLayer + "\n";
  text += std::string("depth-kind ") +
          (disparity                       ? "disparity"
           : view.kind == DepthKind::Axial ? "axial"
                                           : "radial") +
          "\n";
  if (disparity) {
    text += "baseline" + FormatNumbers({view.baseline}) + "\n";
    text += "disparity-offset" + FormatNumbers({view.disparityOffset}) + "\n";
    text += "disparity-scale" + FormatNumbers({view.disparityScale}) + "\n";
  }
  return text;
}

namespace {

// Reads the depth image in the format its name gives; `wholeNumbers` says whether its values
// are whole numbers (a PNG's, an integer NPY array's or TIFF's), which keep 0 as their one mark of
// no measurement.
bool ReadDepthImage(const ViewFile& file, DepthPicture& depth, bool& wholeNumbers,
                    std::string& error) {
  wholeNumbers = false;
  if (IsPfmFile(file.depth)) return ReadPfmFile(file.depth, depth, error);
  if (IsExrFile(file.depth)) return ReadExrFile(file.depth, file.depthChannel, depth, error);
  if (IsNpyFile(file.depth)) {
    NpyElements elements = NpyElements::Floats;
    if (!ReadNpyFile(file.depth, depth, elements, error)) return false;
    wholeNumbers = elements == NpyElements::WholeNumbers;
    return true;
  }
  if (IsTiffFile(file.depth)) return ReadTiffFile(file.depth, depth, wholeNumbers, error);
  wholeNumbers = true;
  // 8-bit disparity maps are common (disparity x 4, say); 8 bits of depth are too coarse.
  return ReadDepthPng(
      file.depth, depth, error,
      file.kind == DepthKind::Disparity ? DepthBits::EightOrSixteen : DepthBits::Sixteen);
}

bool SameFile(const fs::path& a, const fs::path& b) {
  std::error_code failed;
  return a == b || (fs::equivalent(a, b, failed) && !failed);
}

// Reads the depth image and the colour picture, each in the format its name gives; an EXR file
// that is both is read once.
bool ReadPictures(const ViewFile& file, DepthView& view, bool& wholeNumbers, std::string& error) {
  if (IsExrFile(file.colour) && IsExrFile(file.depth) && SameFile(file.colour, file.depth)) {
    wholeNumbers = false;
    return ReadExrDepthAndColourFile(file.depth, file.depthChannel, file.colourLayer, view.depth,
                                     view.colour, error);
  }
  if (!ReadDepthImage(file, view.depth, wholeNumbers, error)) return false;
  return ReadColourPicture(file.colour, file.colourLayer, view.colour, error);
}

// Takes a colour picture of another size than the depth image onto the depth image's grid,
// with the lens in the depth image's pixels, where both show the same view (their sides in
// proportion) and the view says which picture its intrinsics count; answers the problem,
// empty when there is none.
std::string FitColourToDepth(DepthView& view) {
  const int cw = view.colour.width, ch = view.colour.height;
  const int dw = view.depth.width, dh = view.depth.height;
  if (cw == dw && ch == dh) return {};
  ViewFile& file = view.file;
  const std::string sizes = "colour picture " + file.colour.string() + " is " + std::to_string(cw) +
                            "x" + std::to_string(ch) + " but depth image " + file.depth.string() +
                            " is " + std::to_string(dw) + "x" + std::to_string(dh);
  if (!SameShape(cw, ch, dw, dh))
    return sizes + ", another shape (pictures of different sizes must show the same view)";
  if (file.intrinsics && !file.intrinsicsOfDepth)
    return sizes +
           ": give intrinsics-for colour or depth, the picture whose pixels the "
           "intrinsics count";
  if (file.intrinsics && !*file.intrinsicsOfDepth) {
    // Pixel centres lie on whole numbers: a pixel's edge at -0.5 stays the picture's edge.
    const float sx = float(dw) / float(cw), sy = float(dh) / float(ch);
    Intrinsics& k = *file.intrinsics;
    k = {k.fx * sx, k.fy * sy, (k.cx + 0.5f) * sx - 0.5f, (k.cy + 0.5f) * sy - 0.5f};
  }
  view.colour = ResampledColour(view.colour, dw, dh);
  return {};
}

}  // namespace

bool LoadDepthView(const fs::path& path, DepthView& out, std::string& error, FileOrigin* origin) {
  DepthView view;
  if (!ReadViewFile(path, view.file, error, origin)) return false;
  bool wholeNumbers = false;
  if (!ReadPictures(view.file, view, wholeNumbers, error)) return false;
  if (IsNpyFile(view.file.depth) || IsTiffFile(view.file.depth)) {
    // An array's or a TIFF's header says what its elements are: whole numbers are depth units
    // (scaled as a PNG's) or disparities times a factor the view must give; floats are scene
    // units.
    if (wholeNumbers && view.file.kind == DepthKind::Disparity && !view.file.disparityScaleGiven) {
      error = path.string() + ": depth-kind disparity with whole numbers in " +
              view.file.depth.string() + " needs disparity-scale S (its values are disparity x S)";
      return false;
    }
    if (!wholeNumbers && !view.file.depthScaleGiven) view.file.depthScale = 1.0f;
  }
  if (!FinishDepthView(path.string(), wholeNumbers, view, error)) return false;
  out = std::move(view);
  return true;
}

bool FinishDepthView(const std::string& name, bool wholeNumbers, DepthView& view,
                     std::string& error) {
  if (std::string problem = FitColourToDepth(view); !problem.empty()) {
    error = problem;
    return false;
  }
  MeasuredDepths(view.file, wholeNumbers, view.depth);
  if (std::string problem = CheckScale(view); !problem.empty()) {
    error = name + ": " + problem;
    return false;
  }
  return true;
}

bool MakeDepthView(const ViewCamera& camera, int width, int height,
                   const std::vector<uint32_t>& pixels, const std::vector<float>& depths,
                   DepthView& out, std::string& error) {
  const size_t count = size_t(width) * height;
  if (width <= 0 || height <= 0 || pixels.size() != count || depths.size() != count) {
    error = "a view needs a picture and a depth for every pixel";
    return false;
  }
  // Depths to 16 bits, the farthest at the top of the range; rows top first.
  double farthest = 0.0, sum = 0.0;
  size_t hits = 0;
  for (float d : depths) {
    if (!(d > 0.0f)) continue;
    farthest = std::max(farthest, double(d));
    sum += d;
    ++hits;
  }
  const double scale = farthest > 0.0 ? farthest / 65535.0 * (1.0 + 1e-6) : 0.001;
  DepthView view;
  view.depth.width = view.colour.width = width;
  view.depth.height = view.colour.height = height;
  view.depth.values.resize(count);
  view.colour.pixels.resize(count);
  for (int row = 0; row < height; ++row) {
    const size_t from = size_t(row) * width, to = size_t(height - 1 - row) * width;
    for (int column = 0; column < width; ++column) {
      float d = depths[from + column];
      float value = 0.0f;
      if (d > 0.0f) value = float(std::clamp(std::lround(double(d) / scale), 1L, 65535L));
      view.depth.values[to + column] = value;
      view.colour.pixels[to + column] = pixels[from + column] & 0xFFFFFFu;
    }
  }
  ViewFile& file = view.file;
  file.depthScale = float(scale);
  const float tanX = 1.0f / camera.projection(0, 0), tanY = 1.0f / camera.projection(1, 1);
  file.intrinsics = Intrinsics{0.5f * float(width) / tanX, 0.5f * float(height) / tanY,
                               0.5f * float(width - 1), 0.5f * float(height - 1)};
  file.eye = camera.pos;
  file.lookAt = camera.pos + float(hits > 0 ? sum / double(hits) : 1.0) * Normalized(camera.dir);
  file.up = camera.up;
  out = std::move(view);
  return true;
}

bool WriteDepthView(const fs::path& name, DepthView& view, std::string& error) {
  fs::path base = name;
  if (base.extension() == ".view") base.replace_extension();
  const fs::path colourPath = base.string() + ".png", depthPath = base.string() + "-depth.png",
                 viewPath = base.string() + ".view";
  view.file.colour = colourPath.filename();
  view.file.depth = depthPath.filename();

  // The colour picture's writer takes row 0 at the bottom.
  const int width = view.colour.width, height = view.colour.height;
  std::vector<uint32_t> bottomUp(view.colour.pixels.size());
  for (int row = 0; row < height; ++row)
    std::copy_n(view.colour.pixels.begin() + ptrdiff_t(size_t(row) * width), width,
                bottomUp.begin() + ptrdiff_t(size_t(height - 1 - row) * width));

  ReplacementFile colourFile(colourPath), depthFile(depthPath), viewFile(viewPath);
  if (!WritePng(colourFile, width, height, bottomUp.data())) {
    error = "cannot write " + colourPath.string() +
            (colourFile.Error().empty() ? "" : " (" + colourFile.Error() + ")");
    return false;
  }
  if (!WriteDepthPng(depthFile, view.depth, error)) return false;
  const std::string text = FormatViewFile(view.file);
  if (!viewFile.Write(text.data(), text.size())) {
    error = "cannot write " + viewPath.string() + " (" + viewFile.Error() + ")";
    return false;
  }
  for (ReplacementFile* file : {&colourFile, &depthFile, &viewFile}) {
    if (!file->Commit()) {
      error = "cannot write the view " + base.string() + ": " + file->Target().string() + " (" +
              file->Error() + ")";
      return false;
    }
  }
  return true;
}

}  // namespace tav::make
