/*
 * Parses the arguments that `tav make` and `tav import` share into SceneArguments, and prints the
 * one-line reports that follow a make. ParseSceneArguments walks argv once. Non-option words
 * become positional, value-less flags are handled inline, and every other option goes with its
 * value to ParseValued, which sets MakeOptions or leaves a one-line error. Only after the loop are
 * --format vox, --quad and --pyramid/--set checked against each other and turned into the scene
 * kind. Each Print function reads a MakeReport and prints nothing when there is nothing to report.
 */
#include "tav/SceneOptions.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "view/NumberOptions.h"

namespace tav::cli {

namespace {

using make::SceneKind;

// Coordinates and lengths far beyond any model, small enough that every ray cast from them
// stays within what the ray tracer accepts.
constexpr NumberRange kCoordinates{-1e12, 1e12};
constexpr NumberRange kDistances{1e-9, 1e12};
constexpr NumberRange kFieldOfView{1e-6, 3.1};
constexpr NumberRange kSizeScale{1e-6, 1e6};
// ParseNumbers checks this closed range, and ParseValued then refuses 1 itself, so the accepted
// values are 0 up to but not including 1.
constexpr NumberRange kMergeTolerance{0.0, 1.0};  // and below 1
constexpr NumberRange kOpacity{0.0, 1.0};

bool ParseInt(const char* text, int& out) {
  char* end = nullptr;
  long value = std::strtol(text, &end, 10);
  // Accepts whole numbers from 0 to 1 << 20 (1048576) with nothing after them; callers narrow the
  // range further, as --threads does to 1 to 256.
  if (end == text || *end != '\0' || value < 0 || value > 1 << 20) return false;
  out = int(value);
  return true;
}

bool ParseSize(const char* text, int& width, int& height) {
  std::string s = text;
  // A lone number means a square: "350" gives 350x350 and "640x480" gives 640x480; "x480" fails on
  // its empty width, and a 0 on either side fails at the end.
  size_t x = s.find('x');
  if (!ParseInt(s.substr(0, x).c_str(), width)) return false;
  height = width;
  if (x != std::string::npos && !ParseInt(s.substr(x + 1).c_str(), height)) return false;
  return width >= 1 && height >= 1;
}

// One option with a value: false when arg is none of the shared ones. A bad value leaves its
// one-line message in `error`.
bool ParseValued(const std::string& arg, const char* value, SceneArguments& out, bool& voxel,
                 std::optional<std::string>& error) {
  make::MakeOptions& options = out.options;
  bool ok = true;
  float f = 0.0f;
  int n = 0;
  if (arg == "--eye" || arg == "--dir" || arg == "--up") {
    float xyz[3] = {};
    error = ParseNumbers(arg, "X,Y,Z", value, kCoordinates, xyz);
    const Vec3 v{xyz[0], xyz[1], xyz[2]};
    if (arg == "--eye") options.capture.eye = v;
    if (arg == "--dir") options.capture.dir = v;
    if (arg == "--up") options.capture.up = v;
    // --eye may be the origin, but a zero --dir or --up gives no direction and is refused.
    if (!error && arg != "--eye" && !(LengthSquared(v) > 0.0f)) error = arg + " must not be zero";
  } else if (arg == "--fov" || arg == "--near" || arg == "--far" || arg == "--size-scale") {
    const NumberRange range = arg == "--fov"          ? kFieldOfView
                              : arg == "--size-scale" ? kSizeScale
                                                      : kDistances;
    error = ParseNumbers(arg, arg == "--fov" ? "RAD" : "F", value, range, {&f, 1});
    if (arg == "--fov") options.capture.fov = f;
    if (arg == "--near") options.capture.near = f;
    if (arg == "--far") options.capture.far = f;
    if (arg == "--size-scale") options.encode.sizeScale = f;
  } else if (arg == "--size") {
    ok = ParseSize(value, options.capture.width, options.capture.height);
  } else if (arg == "--kind") {
    std::string kind = value;
    ok = kind == "qp" || kind == "cp" || kind == "mrqp";
    // An unknown kind still stores QP, but ok is false, so the parse ends with an error.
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
    // --set always makes a set, while --pyramid makes a pyramid only when no --set came first, so
    // both orders of --set 4 and --pyramid 3 give a set of 4 pyramids with 3 levels.
    if (arg == "--set") options.scene = SceneKind::Set;
    if (arg == "--pyramid" && options.scene != SceneKind::Set) options.scene = SceneKind::Pyramid;
  } else if (arg == "--format") {
    std::string format = value;
    ok = format == "vox" || format == "image";
    // The voxel choice is only noted here; it becomes the scene kind after the whole line is read,
    // so that it can be checked against --quad and --pyramid/--set.
    voxel = format == "vox";
  } else if (arg == "--quad") {
    out.quadBase = value;
  } else if (arg == "--threads") {
    ok = ParseInt(value, n) && n >= 1 && n <= 256;
    options.threads = unsigned(n);
  } else if (arg == "--merge-tolerance") {
    error = ParseNumbers(arg, "T", value, kMergeTolerance, {&f, 1});
    if (!error && f >= 1.0f) error = arg + " must be below 1 (not '" + value + "')";
    options.mergeTolerance = f;
  } else {
    return false;
  }
  // Example: "--size 0" fails ParseSize with no message, so this gives "bad value '0' for --size".
  if (!ok && !error) error = "bad value '" + std::string(value) + "' for " + arg;
  return true;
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
    "                                       (of a flat model, those that would see it\n"
    "                                       edge-on are left out)\n"
    "  --format image|vox                   a single image (default) or a voxel file\n"
    "  --quad BASE                          BASE.tavquad with its top and bottom halves\n"
    "other:\n"
    "  --threads N                          worker threads (default: every core)\n"
    "  --progress-lines                     progress for a program instead of the bar:\n"
    "                                       \"progress PERCENT STAGE\" lines on standard\n"
    "                                       output, one per change of stage or whole\n"
    "                                       percent (PERCENT 0 to 100 of that stage)\n";

std::optional<std::string> ParseSceneArguments(int argc, char** argv, bool takesUnlit,
                                               SceneArguments& out) {
  bool voxel = false;
  out.options.progress = make::ProgressOutput::Terminal;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    // Any word not starting with "--" is positional, including a lone "-" or a single-dash word.
    if (arg.rfind("--", 0) != 0) {
      out.positional.push_back(arg);
      continue;
    }
    // These flags take no value; when takesUnlit is false they fall through to ParseValued, which
    // does not know them, so they are reported as unknown options.
    if (arg == "--unlit" && takesUnlit) {
      out.options.unlit = true;
      continue;
    }
    if (arg == "--progress-lines") {
      out.options.progress = make::ProgressOutput::Lines;
      continue;
    }
    if (arg == "--neighbour-search" && takesUnlit) {
      out.options.gridPatches = false;
      continue;
    }
    if (arg == "--unlit-coloured-clouds" && takesUnlit) {
      out.options.unlitColouredClouds = true;
      continue;
    }
    if (arg == "--splat-min-opacity" && takesUnlit) {
      if (i + 1 >= argc) return arg + " needs a value";
      float least = 0.0f;
      if (auto error = ParseNumbers(arg, "A", argv[++i], kOpacity, {&least, 1})) return error;
      out.options.splatMinOpacity = least;
      continue;
    }
    if (i + 1 >= argc) {
      // A flag this command does not take, last on the line, is unknown, not short of a value.
      SceneArguments scratch;
      bool scratchVoxel = false;
      std::optional<std::string> ignored;
      // The probe runs on throwaway arguments with an empty value, so out is left untouched; only
      // whether ParseValued recognises arg matters.
      if (!ParseValued(arg, "", scratch, scratchVoxel, ignored)) return "unknown option " + arg;
      return arg + " needs a value";
    }
    // The value is taken even when it starts with "--", so "--fov --near" reports a bad --fov
    // value rather than a missing one.
    const char* value = argv[++i];
    std::optional<std::string> error;
    if (!ParseValued(arg, value, out, voxel, error)) return "unknown option " + arg;
    if (error) return error;
  }
  make::MakeOptions& options = out.options;
  const bool layered = options.scene == SceneKind::Set || options.scene == SceneKind::Pyramid;
  // At most one of the three scene choices may be given; with none, options.scene keeps the value
  // it already had.
  if ((voxel ? 1 : 0) + (out.quadBase.empty() ? 0 : 1) + (layered ? 1 : 0) > 1)
    return "choose one of --pyramid/--set, --format vox and --quad";
  if (voxel) options.scene = SceneKind::Voxel;
  if (!out.quadBase.empty()) options.scene = SceneKind::Quad;
  return std::nullopt;
}

void PrintOrigin(const std::string& source, const make::MakeReport& report) {
  // Silent unless the report's origin was shifted; %.17g prints each double with enough digits to
  // read back the same value.
  if (!report.origin.Shifted()) return;
  std::printf("%s: its coordinates lie far from zero; taken relative to %.17g %.17g %.17g\n",
              source.c_str(), report.origin[0], report.origin[1], report.origin[2]);
}

void PrintSensor(const std::string& source, const make::MakeReport& report, const char* sensor) {
  if (!report.sensorCapture) return;
  const make::CaptureOptions& capture = *report.sensorCapture;
  // The capture's eye is added to report.origin in double, matching the origin PrintOrigin
  // reports; a missing eye or dir prints as zeros and a missing fov as kViewerFov.
  const Vec3 eye = capture.eye.value_or(Vec3{}), dir = capture.dir.value_or(Vec3{});
  std::printf(
      "%s: captured from %s at %.9g %.9g %.9g looking along %.6g %.6g %.6g, "
      "%.4f rad across %dx%d pixels\n",
      source.c_str(), sensor, report.origin[0] + double(eye.x), report.origin[1] + double(eye.y),
      report.origin[2] + double(eye.z), double(dir.x), double(dir.y), double(dir.z),
      double(capture.fov.value_or(make::kViewerFov)), capture.width, capture.height);
}

namespace {

// The n items named by item(i), as a sentence lists them: "1", "1 and 2", "1, 2 and 3".
template <class Item>
std::string Listed(size_t n, Item&& item) {
  std::string list;
  for (size_t i = 0; i < n; ++i) {
    // Example: three items give "1, 2 and 3", one gives just "1", and none gives an empty string.
    if (i > 0) list += i + 1 == n ? " and " : ", ";
    list += item(i);
  }
  return list;
}

}  // namespace

void PrintMembersLeftOut(const make::MakeOptions& options, const make::MakeReport& report) {
  const std::vector<int>& left = report.membersLeftOut;
  // Silent when nothing was left out or no file was written; the message names the last file in
  // the report.
  if (left.empty() || report.files.empty()) return;
  const std::string members =
      Listed(left.size(), [&](size_t i) { return std::to_string(left[i] + 1); });
  std::printf(
      "%s: the model is flat; member%s %s of %d would see it edge-on and %s left out, "
      "the set holds %d\n",
      report.files.back().string().c_str(), left.size() > 1 ? "s" : "", members.c_str(),
      options.members, left.size() > 1 ? "are" : "is",
      options.members - static_cast<int>(left.size()));
}

namespace {

const char* RefusalReason(make::GridRefusal refusal) {
  switch (refusal) {
    case make::GridRefusal::kNarrow:
      return "a single row or column";
    case make::GridRefusal::kNotRays:
      return "neighbouring places are no neighbouring rays";
    case make::GridRefusal::kEdgeOn:
      return "most points edge-on to the sensor where the file places it";
    case make::GridRefusal::kNotEveryPoint:
      return "the grids do not hold every point once";
    case make::GridRefusal::kLoose:
      return "its points carry no row and column";
    // kNone and kEmpty have no case above, so they get an empty reason.
    default:
      return "";
  }
}

}  // namespace

void PrintSplats(const std::string& source, const make::MakeReport& report) {
  const make::SplatCounts& splats = report.splats;
  if (splats.read == 0) return;
  std::printf("%s: %lld Gaussian splats, %lld below opacity %g left out", source.c_str(),
              static_cast<long long>(splats.read), static_cast<long long>(splats.faint),
              double(splats.minOpacity));
  if (splats.damaged > 0)
    std::printf(", %lld damaged left out", static_cast<long long>(splats.damaged));
  std::printf("\n");
}

void PrintSearchedGrids(const std::string& source, const make::MakeReport& report) {
  using make::GridRefusal;
  const std::vector<GridRefusal>& refusals = report.gridRefusals;
  std::vector<size_t> searched;
  bool anyFitted = false, oneReason = true;
  for (size_t g = 0; g < refusals.size(); ++g) {
    // Grids marked kNone or kEmpty are skipped and only the rest count as searched; oneReason
    // stays true while each of them shares the first searched grid's refusal.
    anyFitted |= refusals[g] == GridRefusal::kNone;
    if (refusals[g] == GridRefusal::kNone || refusals[g] == GridRefusal::kEmpty) continue;
    oneReason &= searched.empty() || refusals[g] == refusals[searched[0]];
    searched.push_back(g);
  }
  if (searched.empty()) return;
  // With a single grid, that grid must be the searched one, so the message speaks of its grid
  // rather than numbering scans.
  if (refusals.size() == 1) {
    std::printf("%s: its grid is no sensor's (%s); its patches come from neighbour searches\n",
                source.c_str(), RefusalReason(refusals[0]));
    return;
  }
  // Scans numbered from 1 in the file's order, each with its reason unless all share one.
  const std::string scans = Listed(searched.size(), [&](size_t i) {
    std::string scan = std::to_string(searched[i] + 1);
    if (!oneReason) scan += std::string(" (") + RefusalReason(refusals[searched[i]]) + ")";
    return scan;
  });
  const bool one = searched.size() == 1;
  // Example: refusals {kNone, kEdgeOn, kEmpty} give "scan 2 of 3 is no sensor's grid (most points
  // edge-on ...); its patches come from neighbour searches, the others' from their grids". The
  // temporary string behind the reason's c_str() lives until printf returns.
  std::printf(
      "%s: scan%s %s of %zu %s no sensor's grid%s%s; %s patches come from neighbour "
      "searches%s\n",
      source.c_str(), one ? "" : "s", scans.c_str(), refusals.size(), one ? "is" : "are",
      one ? "" : "s",
      oneReason ? (std::string(" (") + RefusalReason(refusals[searched[0]]) + ")").c_str() : "",
      one ? "its" : "their", anyFitted ? ", the others' from their grids" : "");
}

}  // namespace tav::cli
