// Where the sensor that scanned a cloud stood and how it was turned, as the file gives it (a
// PCD file's VIEWPOINT, an organised cloud's camera frame). A depth camera writes its points in
// its own frame: x right, y down, z forward, the points in front of it.
#pragma once

#include "math/Vec.h"

namespace tav::make {

struct SensorPose {
  Vec3 position;  // in the points' coordinates (relative to their FileOrigin)
  Vec3 right{1.0f, 0.0f, 0.0f};
  Vec3 down{0.0f, 1.0f, 0.0f};
  Vec3 forward{0.0f, 0.0f, 1.0f};
  // The sensor's own pixel at the middle of its view, as the tangent of the angle it spans
  // (1 / focal length in pixels), where the file tells it (a depth view's camera); 0 unknown.
  // A capture widened to hold the sensor's view takes no finer pixels than these.
  float pixelTangent = 0.0f;
};

}  // namespace tav::make
