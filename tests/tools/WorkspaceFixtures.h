// Dense multi-view stereo workspaces written from depth views (.view files with their pictures):
// each view's colour picture under images/, its depths as a float depth map under
// stereo/depth_maps/ and its camera and pose in the sparse model, binary or text. Shared by the
// workspace tests and the fuzz seeds.
#pragma once

#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "make/DepthViews.h"

namespace tav::testing {

// One image of a sparse model: its pinhole lens and size (the principal point counted from the
// top-left pixel's corner, as the files have it), and its world-to-camera pose.
struct WorkspaceShot {
  std::string name;
  int width = 0, height = 0;
  double fx = 0, fy = 0, cx = 0, cy = 0;
  std::array<double, 4> q{1, 0, 0, 0};  // w x y z
  std::array<double, 3> t{0, 0, 0};
};

// The world-to-camera pose of a camera at eye looking towards lookAt with up on the picture's
// up (camera axes x right, y down, z ahead).
inline void PoseFromLookAt(const Vec3& eye, const Vec3& lookAt, const Vec3& up,
                           WorkspaceShot& shot) {
  const Vec3 z = Normalized(lookAt - eye);
  const Vec3 x = Normalized(Cross(z, up));
  const Vec3 y = Cross(z, x);
  const double r[3][3] = {{x.x, x.y, x.z}, {y.x, y.y, y.z}, {z.x, z.y, z.z}};
  // The quaternion of a rotation matrix, from its largest diagonal term for accuracy.
  const double trace = r[0][0] + r[1][1] + r[2][2];
  double w, qx, qy, qz;
  if (trace > 0) {
    const double s = 2 * std::sqrt(1 + trace);
    w = s / 4, qx = (r[2][1] - r[1][2]) / s, qy = (r[0][2] - r[2][0]) / s,
    qz = (r[1][0] - r[0][1]) / s;
  } else if (r[0][0] > r[1][1] && r[0][0] > r[2][2]) {
    const double s = 2 * std::sqrt(1 + r[0][0] - r[1][1] - r[2][2]);
    w = (r[2][1] - r[1][2]) / s, qx = s / 4, qy = (r[0][1] + r[1][0]) / s,
    qz = (r[0][2] + r[2][0]) / s;
  } else if (r[1][1] > r[2][2]) {
    const double s = 2 * std::sqrt(1 + r[1][1] - r[0][0] - r[2][2]);
    w = (r[0][2] - r[2][0]) / s, qx = (r[0][1] + r[1][0]) / s, qy = s / 4,
    qz = (r[1][2] + r[2][1]) / s;
  } else {
    const double s = 2 * std::sqrt(1 + r[2][2] - r[0][0] - r[1][1]);
    w = (r[1][0] - r[0][1]) / s, qx = (r[0][2] + r[2][0]) / s, qy = (r[1][2] + r[2][1]) / s,
    qz = s / 4;
  }
  shot.q = {w, qx, qy, qz};
  for (int i = 0; i < 3; ++i) shot.t[i] = -(r[i][0] * eye.x + r[i][1] * eye.y + r[i][2] * eye.z);
}

template <class T>
void Put(std::string& bytes, T value) {
  bytes.append(reinterpret_cast<const char*>(&value), sizeof value);
}

// cameras.bin: one PINHOLE camera (model 1) per shot, ids from 1.
inline std::string CamerasBinary(const std::vector<WorkspaceShot>& shots) {
  std::string bytes;
  Put(bytes, std::uint64_t(shots.size()));
  for (std::size_t i = 0; i < shots.size(); ++i) {
    const WorkspaceShot& s = shots[i];
    Put(bytes, std::int32_t(i + 1));
    Put(bytes, std::int32_t(1));
    Put(bytes, std::uint64_t(s.width));
    Put(bytes, std::uint64_t(s.height));
    for (double p : {s.fx, s.fy, s.cx, s.cy}) Put(bytes, p);
  }
  return bytes;
}

// images.bin: each shot with its camera and two 2D points (which the reader skips).
inline std::string ImagesBinary(const std::vector<WorkspaceShot>& shots) {
  std::string bytes;
  Put(bytes, std::uint64_t(shots.size()));
  for (std::size_t i = 0; i < shots.size(); ++i) {
    const WorkspaceShot& s = shots[i];
    Put(bytes, std::int32_t(i + 1));
    for (double v : s.q) Put(bytes, v);
    for (double v : s.t) Put(bytes, v);
    Put(bytes, std::int32_t(i + 1));
    bytes.append(s.name).push_back('\0');
    Put(bytes, std::uint64_t(2));
    for (int p = 0; p < 2; ++p) {
      Put(bytes, 10.5 * p);
      Put(bytes, 3.25 * p);
      Put(bytes, std::int64_t(p ? -1 : 7));
    }
  }
  return bytes;
}

inline std::string Number(double v) {
  char text[40];
  std::snprintf(text, sizeof text, "%.17g", v);
  return text;
}

inline std::string CamerasText(const std::vector<WorkspaceShot>& shots) {
  std::string text =
      "# Camera list with one line of data per camera:\n"
      "#   CAMERA_ID, MODEL, WIDTH, HEIGHT, PARAMS[]\n";
  for (std::size_t i = 0; i < shots.size(); ++i) {
    const WorkspaceShot& s = shots[i];
    text.append(std::to_string(i + 1)).append(" PINHOLE ").append(std::to_string(s.width));
    text.append(" ").append(std::to_string(s.height));
    for (double p : {s.fx, s.fy, s.cx, s.cy}) text.append(" ").append(Number(p));
    text += "\n";
  }
  return text;
}

// Every other image's 2D points line is empty, as for an image that sees no 3D point.
inline std::string ImagesText(const std::vector<WorkspaceShot>& shots) {
  std::string text =
      "# Image list with two lines of data per image:\n"
      "#   IMAGE_ID, QW, QX, QY, QZ, TX, TY, TZ, CAMERA_ID, NAME\n"
      "#   POINTS2D[] as (X, Y, POINT3D_ID)\n";
  for (std::size_t i = 0; i < shots.size(); ++i) {
    const WorkspaceShot& s = shots[i];
    text += std::to_string(i + 1);
    for (double v : s.q) text.append(" ").append(Number(v));
    for (double v : s.t) text.append(" ").append(Number(v));
    text.append(" ").append(std::to_string(i + 1)).append(" ").append(s.name).append("\n");
    text += i % 2 ? "\n" : "10.5 3.25 -1 2.5 8 7\n";
  }
  return text;
}

// A depth map file's bytes: the header, then the values row by row.
inline std::string DepthMapBytes(int width, int height, const std::vector<float>& values,
                                 int channels = 1) {
  std::string bytes =
      std::to_string(width) + "&" + std::to_string(height) + "&" + std::to_string(channels) + "&";
  for (int c = 0; c < channels; ++c)
    for (float v : values) Put(bytes, v);
  return bytes;
}

inline void WriteBytes(const std::filesystem::path& path, const std::string& bytes) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary).write(bytes.data(), std::streamsize(bytes.size()));
}

// Writes the workspace of the .view files into folder (images/viewN.png and so on), its sparse
// model in binary or text; answers its shots, empty with the error when a view cannot be read.
inline std::vector<WorkspaceShot> WriteWorkspace(const std::filesystem::path& folder,
                                                 const std::vector<std::filesystem::path>& views,
                                                 bool binary, std::string& error) {
  std::vector<WorkspaceShot> shots;
  for (std::size_t i = 0; i < views.size(); ++i) {
    make::DepthView view;
    if (!make::LoadDepthView(views[i], view, error)) return {};
    WorkspaceShot shot;
    shot.name = "view" + std::to_string(i) + ".png";
    shot.width = view.depth.width;
    shot.height = view.depth.height;
    const make::Intrinsics k = view.file.CameraFor(shot.width, shot.height);
    shot.fx = k.fx, shot.fy = k.fy, shot.cx = k.cx + 0.5, shot.cy = k.cy + 0.5;
    PoseFromLookAt(view.file.eye, view.file.lookAt, view.file.up, shot);
    std::filesystem::create_directories(folder / "images");
    std::filesystem::copy_file(view.file.colour, folder / "images" / shot.name,
                               std::filesystem::copy_options::overwrite_existing);
    std::vector<float> depths = view.depth.values;
    for (float& d : depths) d *= view.file.depthScale;
    WriteBytes(folder / "stereo" / "depth_maps" / (shot.name + ".geometric.bin"),
               DepthMapBytes(shot.width, shot.height, depths));
    shots.push_back(shot);
  }
  const std::filesystem::path sparse = folder / "sparse";
  if (binary) {
    WriteBytes(sparse / "cameras.bin", CamerasBinary(shots));
    WriteBytes(sparse / "images.bin", ImagesBinary(shots));
  } else {
    WriteBytes(sparse / "cameras.txt", CamerasText(shots));
    WriteBytes(sparse / "images.txt", ImagesText(shots));
  }
  return shots;
}

}  // namespace tav::testing
