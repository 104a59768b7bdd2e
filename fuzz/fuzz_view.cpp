// Depth view files (.view), as tav import reads them. The fuzzed text names pictures among the
// fixtures (a colour picture and its depth image) or any other file.
//
// A refused view says why in one line naming the view file or the picture at fault. An
// accepted view file says everything a camera needs, within the limits the reader keeps, and
// writes as text that reads back as the same view. A view whose pictures load gives a point
// for every measured pixel, at a finite place with a finite patch.
#include <cmath>

#include "FuzzSupport.h"
#include "SurfacePointChecks.h"
#include "make/DepthViews.h"

namespace {

using namespace tav;
using namespace tav::fuzz;
using namespace tav::make;

bool Within(float v, float limit) {
  return std::isfinite(v) && std::fabs(v) <= limit;
}

void RequireOneLine(const std::string& error, const std::filesystem::path& a,
                    const std::filesystem::path& b = {}, const std::filesystem::path& c = {}) {
  Require(!error.empty() && error.find('\n') == std::string::npos, "a refusal is one line", error);
  bool names = error.find(a.string()) != std::string::npos;
  for (const auto* other : {&b, &c})
    names = names || (!other->empty() && error.find(other->string()) != std::string::npos);
  Require(names, "a refusal names the file at fault", error);
}

void CheckCamera(const ViewFile& view) {
  constexpr float kLargest = 1e12f;
  Require(view.depthScale > 0.0f && Within(view.depthScale, kLargest),
          "an accepted depth scale is positive and finite");
  Require(view.intrinsics.has_value() != view.fov.has_value(), "an accepted view has one lens");
  if (view.intrinsics) {
    const Intrinsics& k = *view.intrinsics;
    Require(k.fx > 0.0f && k.fy > 0.0f && Within(k.fx, kLargest) && Within(k.fy, kLargest) &&
                Within(k.cx, kLargest) && Within(k.cy, kLargest),
            "accepted intrinsics are finite with positive focal lengths");
  } else {
    Require(*view.fov > 0.0f && *view.fov < 3.1f, "an accepted fov lies in (0, 3.1)");
  }
  for (const Vec3& v : {view.eye, view.lookAt, view.up})
    Require(Within(v.x, kLargest) && Within(v.y, kLargest) && Within(v.z, kLargest),
            "an accepted pose is finite");
  Require(Length(view.lookAt - view.eye) > 0.0f, "an accepted view looks somewhere");
}

bool SameView(const ViewFile& a, const ViewFile& b) {
  auto sameK = [](const std::optional<Intrinsics>& p, const std::optional<Intrinsics>& q) {
    return p.has_value() == q.has_value() &&
           (!p || (p->fx == q->fx && p->fy == q->fy && p->cx == q->cx && p->cy == q->cy));
  };
  return a.colour == b.colour && a.depth == b.depth && a.depthScale == b.depthScale &&
         sameK(a.intrinsics, b.intrinsics) && a.fov == b.fov && a.eye == b.eye &&
         a.lookAt == b.lookAt && a.up == b.up && a.kind == b.kind && a.baseline == b.baseline &&
         a.disparityOffset == b.disparityOffset && a.disparityScale == b.disparityScale;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::filesystem::path input = WriteInput("input.view", data, size);
  ViewFile file;
  std::string error;
  if (!ReadViewFile(input, file, error)) {
    RequireOneLine(error, input);
    return 0;
  }
  CheckCamera(file);
  // The text written for it reads back as the same view (its names are absolute already).
  const std::filesystem::path copy = WorkPath("copy.view");
  const std::string text = FormatViewFile(file);
  WriteInput("copy.view", reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
  ViewFile again;
  Require(ReadViewFile(copy, again, error), "a written view file reads", error + "\n" + text);
  Require(SameView(file, again), "a written view file reads as the same view", text);

  DepthView view;
  if (!LoadDepthView(input, view, error)) {
    RequireOneLine(error, input, file.colour, file.depth);
    return 0;
  }
  Require(view.colour.width == view.depth.width && view.colour.height == view.depth.height &&
              view.depth.width > 0 && view.depth.height > 0,
          "the pictures of a loaded view have one size");
  RequireViewPoints(view);
  return 0;
}
