// Depth views: a colour picture, a depth image (16-bit PNG, or a float map of depths or
// disparities) and the camera they were taken with, named by a small text file NAME.view. Their
// measured pixels become surface points, each with a normal from its neighbours in the depth image
// and the patch of surface its pixel covers.
#pragma once

#include <array>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "FileOrigin.h"
#include "SensorPose.h"
#include "SurfacePoint.h"
#include "ViewPng.h"
#include "math/ViewCamera.h"

namespace tav::make {

enum class DepthKind {
  Axial,      // distance along the view direction, as depth cameras store it
  Radial,     // distance from the eye along the pixel's ray
  Disparity,  // stereo disparity d in pixels: axial depth fx * baseline / (d + offset)
};

// A pinhole camera in pixels: pixel centres on integers, (0, 0) the centre of the top-left
// pixel, rows downwards.
struct Intrinsics {
  float fx = 0.0f, fy = 0.0f, cx = 0.0f, cy = 0.0f;
};

// What a .view file says, with its file names made relative to the current folder.
struct ViewFile {
  std::filesystem::path colour;
  std::filesystem::path depth;
  float depthScale = 0.001f;  // scene units per depth unit (1 for a float map unless given)
  std::optional<Intrinsics> intrinsics;
  std::optional<float> fov;  // full horizontal angle in radians, square pixels, centred
  // Which picture's pixels the intrinsics count, where the colour picture and the depth image
  // are of different sizes (`intrinsics-for colour` or `depth`); unset, the view must say.
  std::optional<bool> intrinsicsOfDepth;
  Vec3 eye, lookAt, up{0.0f, 1.0f, 0.0f};
  DepthKind kind = DepthKind::Axial;
  float baseline = 0.0f;         // disparities: the stereo baseline in scene units
  float disparityOffset = 0.0f;  // disparities: added to each before dividing, in pixels
  // Disparities: the stored value per pixel of disparity (256 where a 16-bit PNG holds
  // disparity x 256, as stereo benchmarks store it); 1 for a float map unless given.
  float disparityScale = 1.0f;
  // The EXR channel that holds the depth, when the file's names do not show it (ViewExr.h).
  std::string depthChannel;
  // The layer of an EXR colour picture, when the file's names do not show it (ExrColour.h).
  std::string colourLayer;
  // A dataset's pose (`camera-to-world`): the rotation's rows, turned into lookAt and up once
  // the file is read, in the camera axes `camera-axes` names (x right, y down and z ahead by
  // default, as depth cameras and vision datasets have them; or y up and z behind).
  std::optional<std::array<double, 9>> poseRotation;
  bool yUpAxes = false;
  // Whether the file gave depth-scale and disparity-scale: an NPY array's defaults depend on
  // whether its elements are floats or whole numbers, which only its header says.
  bool depthScaleGiven = false, disparityScaleGiven = false;

  // The pinhole camera for a width x height picture.
  [[nodiscard]] Intrinsics CameraFor(int width, int height) const;
};

// Reads and checks a .view file; false with a one-line reason naming the file (and the line).
// The eye and look-at are taken relative to `origin` (see FileOrigin), which the first place
// read chooses; views that are merged share one. Without one, the view's own is used.
bool ReadViewFile(const std::filesystem::path& path, ViewFile& out, std::string& error,
                  FileOrigin* origin = nullptr);

// The rotation matrix, row by row, of the quaternion w + xi + yj + zk, taken to length 1.
[[nodiscard]] std::array<double, 9> QuaternionRotation(double w, double x, double y, double z);

// Turns the view's camera-to-world rotation (poseRotation, in the axes yUpAxes names) and its
// eye into its look-at point and up, once the rotation is checked to be one (rows of length 1
// at right angles within 1e-3, no mirror); answers the problem, empty when there is none.
[[nodiscard]] std::string TakeCameraToWorld(ViewFile& view);

// The text of a .view file; file names are written as given.
[[nodiscard]] std::string FormatViewFile(const ViewFile& view);

// A view with its pictures loaded.
struct DepthView {
  ViewFile file;
  ColourPicture colour;
  DepthPicture depth;
};

// Reads the .view file and both pictures (the depth image by its name: a float map when it
// ends in .pfm, an OpenEXR file in .exr, a NumPy array in .npy, a TIFF file in .tif or .tiff,
// else a 16-bit grey PNG, or for disparities an 8- or 16-bit one; the colour picture an OpenEXR
// file in .exr, a JPEG in .jpg or .jpeg, a TIFF file in .tif or .tiff, else a PNG; one EXR file
// may be both, read once), and checks that they agree. The depth image's values are then depths
// (disparities turned into them, depth-scale 1) with 0 wherever nothing was
// measured.
bool LoadDepthView(const std::filesystem::path& path, DepthView& out, std::string& error,
                   FileOrigin* origin = nullptr);

// The last steps of loading a view whose file and pictures are read: a colour picture of
// another size taken onto the depth image's grid, unmeasured values set to 0 (`wholeNumbers`:
// the depth image's values are whole numbers, where 0 is the only mark of none), and the
// points' reach and patch sizes checked. False with a one-line reason, naming the view `name`.
bool FinishDepthView(const std::string& name, bool wholeNumbers, DepthView& view,
                     std::string& error);

// The camera of a view as the pose of the sensor that took its pictures: at the eye, looking
// towards the look-at point, its up on the picture's up, its pixels those of its lens k.
[[nodiscard]] SensorPose ViewSensor(const ViewFile& view, const Intrinsics& k);

// Appends a surface point for every measured pixel (depth above 0, colour not fully
// transparent) of the view.
void AppendViewPoints(const DepthView& view, std::vector<SurfacePoint>& points);

// The view of a picture (0x00RRGGBB) and the eye-space depths of its pixels (0 where nothing
// was hit), both with row 0 at the bottom, as seen by camera (whose frustum is centred). The
// depth scale is chosen so that the farthest depth fits 16 bits. The file names are left
// empty. False (with the reason) when the sizes do not agree.
bool MakeDepthView(const ViewCamera& camera, int width, int height,
                   const std::vector<uint32_t>& pixels, const std::vector<float>& depths,
                   DepthView& out, std::string& error);

// Writes the view as NAME.png, NAME-depth.png and NAME.view (its file names become those).
// Either all three files are written or none.
bool WriteDepthView(const std::filesystem::path& name, DepthView& view, std::string& error);

}  // namespace tav::make
