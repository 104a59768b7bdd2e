// Damaged files for the project's own mesh readers (PLY, OFF): each refused with a one-line
// reason that says where and why.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include "make/FileMesh.h"
#include "make/Model.h"
#include "make/PointCloud.h"

namespace tav::testing {

struct RefusedMesh {
  const char* name;
  std::string bytes;
  const char* error;  // words the reason holds
};

inline void ExpectRefused(make::MeshParser parser, std::span<const RefusedMesh> cases) {
  for (const RefusedMesh& c : cases) {
    SCOPED_TRACE(c.name);
    make::FileMesh mesh;
    std::string error;
    EXPECT_FALSE(parser(c.bytes, mesh, error, false));
    EXPECT_NE(error.find(c.error), std::string::npos) << error;
    EXPECT_EQ(error.find('\n'), std::string::npos) << error;
  }
}

// A model file that both tav make's readers refuse, the model's and the cloud's, with the same
// reason, which names the file.
inline void ExpectFileRefused(const std::filesystem::path& path, const char* reason) {
  make::Model model;
  std::string error;
  EXPECT_FALSE(make::LoadModel(path.string(), model, error));
  EXPECT_NE(error.find(reason), std::string::npos) << error;
  EXPECT_NE(error.find(path.string()), std::string::npos) << error;
  std::vector<make::SurfacePoint> points;
  std::string cloudError;
  EXPECT_FALSE(make::LoadPointCloud(path.string(), points, cloudError));
  EXPECT_EQ(cloudError, error) << "the cloud reader gives the same reason";
}

}  // namespace tav::testing
