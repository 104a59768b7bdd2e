#include "tav/SceneOptions.h"

#include <cmath>
#include <cstdlib>

namespace tav::cli {

namespace {

using make::SceneKind;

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

// One option with a value; answers nothing when arg is none of the shared ones, else whether
// the value was good.
std::optional<bool> ParseValued(const std::string& arg, const char* value, SceneArguments& out,
                                bool& voxel) {
  make::MakeOptions& options = out.options;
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
    out.quadBase = value;
  } else if (arg == "--threads") {
    ok = ParseInt(value, n) && n >= 1 && n <= 256;
    options.threads = unsigned(n);
  } else if (arg == "--merge-tolerance") {
    ok = ParseFloat(value, f) && f >= 0.0f && f < 1.0f;
    options.mergeTolerance = f;
  } else {
    return std::nullopt;
  }
  return ok;
}

}  // namespace

const char kCaptureOptionsUsage[] =
    "  --eye X,Y,Z --dir X,Y,Z --up X,Y,Z   camera frame\n"
    "  --fov RAD                            full field of view across the larger side\n"
    "                                       (default 0.7854, the viewer's)\n"
    "  --near N --far F                     clipping distances\n"
    "  --size W[xH]                         resolution (default 350, the viewer's picture)\n";

const char kSampleOptionsUsage[] =
    "  --kind qp|cp|mrqp                    pixel kind (default qp)\n"
    "  --layout stream|block                file layout (default stream)\n"
    "  --size-scale F                       splat size per unit of distance (default 0.95)\n"
    "  --merge-tolerance T                  points: depths within this share of each other\n"
    "                                       in one pixel are one surface (default 0.01)\n";

const char kSceneOptionsUsage[] =
    "scene:\n"
    "  --pyramid N                          OUT.tavpyr with N levels at halving resolutions\n"
    "  --set N                              OUT.tavset of N pyramids from around the model\n"
    "  --format image|vox                   a single image (default) or a voxel file\n"
    "  --quad BASE                          BASE.tavquad with its top and bottom halves\n"
    "other:\n"
    "  --threads N                          worker threads (default: every core)\n";

std::optional<std::string> ParseSceneArguments(int argc, char** argv, bool takesUnlit,
                                               SceneArguments& out) {
  bool voxel = false;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg.rfind("--", 0) != 0) {
      out.positional.push_back(arg);
      continue;
    }
    if (arg == "--unlit" && takesUnlit) {
      out.options.unlit = true;
      continue;
    }
    if (i + 1 >= argc) return arg + " needs a value";
    const char* value = argv[++i];
    std::optional<bool> ok = ParseValued(arg, value, out, voxel);
    if (!ok) return "unknown option " + arg;
    if (!*ok) return "bad value '" + std::string(value) + "' for " + arg;
  }
  make::MakeOptions& options = out.options;
  const bool layered = options.scene == SceneKind::Set || options.scene == SceneKind::Pyramid;
  if ((voxel ? 1 : 0) + (out.quadBase.empty() ? 0 : 1) + (layered ? 1 : 0) > 1)
    return "choose one of --pyramid/--set, --format vox and --quad";
  if (voxel) options.scene = SceneKind::Voxel;
  if (!out.quadBase.empty()) options.scene = SceneKind::Quad;
  return std::nullopt;
}

}  // namespace tav::cli
