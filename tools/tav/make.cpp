// `tav make`: sample a 3D model into layered depth images.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "make/Scenes.h"
#include "tav/Command.h"

namespace tav::cli {

namespace {

using make::MakeOptions;
using make::SceneKind;

const char kUsage[] =
    "usage: tav make MODEL OUT [options]\n"
    "       tav make MODEL --quad BASE [options]\n\n"
    "Samples a 3D model (any format assimp reads: OBJ, PLY, glTF/GLB, Collada, FBX, STL, 3DS,\n"
    "OFF) into a layered depth image: one ray through every pixel, keeping every surface it\n"
    "crosses up to the far plane.\n\n"
    "capture camera (default: fitted to the model, looking along -z, with the viewer's start\n"
    "view, so that the viewer opens a fresh image exactly as it was captured):\n"
    "  --eye X,Y,Z --dir X,Y,Z --up X,Y,Z   camera frame\n"
    "  --fov RAD                            full field of view across the larger side\n"
    "                                       (default 0.7854, the viewer's)\n"
    "  --near N --far F                     clipping distances\n"
    "  --size W[xH]                         resolution (default 350, the viewer's picture)\n"
    "samples:\n"
    "  --kind qp|cp|mrqp                    pixel kind (default qp)\n"
    "  --layout stream|block                file layout (default stream)\n"
    "  --unlit                              keep the base colours, no baked lighting\n"
    "  --size-scale F                       splat size per unit of distance (default 0.95)\n"
    "scene:\n"
    "  --pyramid N                          OUT.tavpyr with N levels at halving resolutions\n"
    "  --set N                              OUT.tavset of N pyramids from around the model\n"
    "  --format image|vox                   a single image (default) or a voxel file\n"
    "  --quad BASE                          BASE.tavquad with its top and bottom halves\n"
    "other:\n"
    "  --threads N                          worker threads (default: every core)\n";

bool ParseFloat(const char* text, float& out) {
  char* end = nullptr;
  out = std::strtof(text, &end);
  return end != text && *end == '\0' && std::isfinite(out);
}

bool ParseInt(const char* text, int& out) {
  char* end = nullptr;
  long value = std::strtol(text, &end, 10);
  if (end == text || *end != '\0' || value < 0 || value > 1 << 20) return false;
  out = int(value);
  return true;
}

bool ParseVector(const char* text, Vec3& out) {
  float v[3];
  const char* p = text;
  for (int i = 0; i < 3; ++i) {
    char* end = nullptr;
    v[i] = std::strtof(p, &end);
    if (end == p || !std::isfinite(v[i])) return false;
    p = end;
    if (i < 2) {
      if (*p != ',') return false;
      ++p;
    }
  }
  if (*p != '\0') return false;
  out = {v[0], v[1], v[2]};
  return true;
}

bool ParseSize(const char* text, int& width, int& height) {
  std::string s = text;
  size_t x = s.find('x');
  if (!ParseInt(s.substr(0, x).c_str(), width)) return false;
  height = width;
  if (x != std::string::npos && !ParseInt(s.substr(x + 1).c_str(), height)) return false;
  return width >= 1 && height >= 1;
}

int Run(int argc, char** argv) {
  MakeOptions options;
  std::string positional[2];
  int positionals = 0;
  std::string quadBase;
  bool voxel = false;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg.rfind("--", 0) != 0) {
      if (positionals == 2) return Fail("make", "unexpected argument '" + arg + "'");
      positional[positionals++] = arg;
      continue;
    }
    if (arg == "--unlit") {
      options.unlit = true;
      continue;
    }
    if (i + 1 >= argc) return Fail("make", arg + " needs a value");
    const char* value = argv[++i];
    bool ok = true;
    float f = 0.0f;
    Vec3 v;
    int n = 0;
    if (arg == "--eye" || arg == "--dir" || arg == "--up") {
      ok = ParseVector(value, v);
      if (arg == "--eye") options.capture.eye = v;
      if (arg == "--dir") options.capture.dir = v;
      if (arg == "--up") options.capture.up = v;
      if (ok && arg != "--eye" && Length(v) == 0.0f) ok = false;
    } else if (arg == "--fov" || arg == "--near" || arg == "--far" || arg == "--size-scale") {
      ok = ParseFloat(value, f) && f > 0.0f;
      if (arg == "--fov") options.capture.fov = f;
      if (arg == "--near") options.capture.near = f;
      if (arg == "--far") options.capture.far = f;
      if (arg == "--size-scale") options.encode.sizeScale = f;
    } else if (arg == "--size") {
      ok = ParseSize(value, options.capture.width, options.capture.height);
    } else if (arg == "--kind") {
      std::string kind = value;
      ok = kind == "qp" || kind == "cp" || kind == "mrqp";
      options.encode.kind = kind == "cp"     ? PixelType::CP
                            : kind == "mrqp" ? PixelType::MRQP
                                             : PixelType::QP;
    } else if (arg == "--layout") {
      std::string layout = value;
      ok = layout == "stream" || layout == "block";
      options.encode.layout = layout == "block" ? ContainerType::RTFF : ContainerType::RT;
    } else if (arg == "--pyramid" || arg == "--set") {
      ok = ParseInt(value, n) && n >= 1 && n <= 64;
      if (arg == "--pyramid") options.levels = n;
      if (arg == "--set") options.members = n;
      if (arg == "--set") options.scene = SceneKind::Set;
      if (arg == "--pyramid" && options.scene != SceneKind::Set) options.scene = SceneKind::Pyramid;
    } else if (arg == "--format") {
      std::string format = value;
      ok = format == "vox" || format == "image";
      voxel = format == "vox";
    } else if (arg == "--quad") {
      quadBase = value;
    } else if (arg == "--threads") {
      ok = ParseInt(value, n) && n >= 1 && n <= 256;
      options.threads = unsigned(n);
    } else {
      return Fail("make", "unknown option " + arg + " (see tav make --help)");
    }
    if (!ok) return Fail("make", "bad value '" + std::string(value) + "' for " + arg);
  }
  if (voxel) options.scene = SceneKind::Voxel;
  if (!quadBase.empty()) options.scene = SceneKind::Quad;
  const int wanted = quadBase.empty() ? 2 : 1;
  if (positionals != wanted)
    return Fail("make", quadBase.empty() ? "needs a MODEL and an OUT file (see tav make --help)"
                                         : "with --quad BASE give only the MODEL");
  int kinds = (voxel ? 1 : 0) + (quadBase.empty() ? 0 : 1) +
              (options.scene == SceneKind::Set || options.scene == SceneKind::Pyramid ? 1 : 0);
  if (kinds > 1) return Fail("make", "choose one of --pyramid/--set, --format vox and --quad");
  options.progress = true;

  make::MakeReport report;
  std::string error;
  std::string out = quadBase.empty() ? positional[1] : quadBase;
  if (!make::MakeScene(positional[0], out, options, report, error)) return Fail("make", error);
  double rate = report.sampleSeconds > 0.0 ? double(report.samples) / report.sampleSeconds : 0.0;
  std::printf("%s: %lld samples from %lld rays in %.2f s (%.0f samples/s)\n",
              report.files.back().string().c_str(), static_cast<long long>(report.samples),
              static_cast<long long>(report.rays), report.sampleSeconds, rate);
  return 0;
}

const Registrar registrar({"make", "sample a 3D model into layered depth images", kUsage, Run});

}  // namespace

}  // namespace tav::cli
