// The synthetic image of each warp kind, for tests that hold for every kind alike.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "image/SyntheticImages.h"

namespace tav::testing {

struct KindCase {
  std::string kind;
  std::function<std::unique_ptr<LayeredDepthImage>()> make;
};

// A side x side image of each kind with samplesPerPixel samples in every pixel.
inline std::vector<KindCase> EveryKind(int side = 32, int samplesPerPixel = 2) {
  return {{"QP", [=] { return MakeTestQPImage(side, side, samplesPerPixel); }},
          {"CP", [=] { return MakeTestCPImage(side, side, samplesPerPixel); }},
          {"MRQP", [=] { return MakeTestMRQPImage(side, side, samplesPerPixel); }}};
}

}  // namespace tav::testing
