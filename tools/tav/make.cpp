// `tav make`: sample a 3D model into layered depth images.
#include <cstdio>
#include <string>

#include "make/Scenes.h"
#include "tav/Command.h"
#include "tav/SceneOptions.h"

namespace tav::cli {

namespace {

// The head of the help text, followed in Usage() by the capture, sample and scene option texts.
const char kUsageHead[] =
    "usage: tav make MODEL OUT [options]\n"
    "       tav make MODEL --quad BASE [options]\n\n"
    "Samples a 3D model (any format assimp reads: OBJ, PLY, glTF/GLB, Collada, FBX, STL, 3DS,\n"
    "OFF) into a layered depth image: one ray through every pixel, keeping every surface it\n"
    "crosses up to the far plane. A file of vertices without faces (PLY, OFF, OBJ), a text\n"
    "cloud (.xyz, .pts, .txt, .csv: x y z and intensity, colour or normal columns), a PCD\n"
    "file, a LAS file (.las, uncompressed), a PTX or an E57 file of scans is a point cloud:\n"
    "colours from its points, normals from the file or from the nearest neighbours, and every\n"
    "point projected as a small disc that reaches its neighbours; the points of an organised\n"
    "cloud (a PTX scan, an E57 scan with row and column indices, a PCD file of more than one\n"
    "row) take theirs from their neighbours on the sensor's grid instead, as a depth view's\n"
    "pixels do. A file of Gaussian splats (a PLY file of f_dc, opacity, scale and rot\n"
    "properties, or a .splat file) gives every point its own patch: an ellipse of the\n"
    "Gaussian's two largest axes, coloured as the Gaussian is seen from every side.\n"
    "Coordinates far from zero (map coordinates) are taken relative to the first point, which\n"
    "tav make prints.\n\n"
    "capture camera (default: fitted to the model, looking along -z, or face-on at a flat model\n"
    "that -z would see edge-on, with the viewer's start view, so that the viewer opens a fresh\n"
    "image exactly as it was captured; a PCD cloud whose file gives its sensor, organised or by\n"
    "VIEWPOINT, is captured from that sensor when nearly all its points lie in front of it,\n"
    "widened with more pixels where the viewer's view cannot hold them):\n";

// Built once on the first call and kept for the program's life, so the pointer the registrar takes
// from c_str() stays valid.
const std::string& Usage() {
  static const std::string usage =
      std::string(kUsageHead) + kCaptureOptionsUsage +
      "samples:\n"
      "  --unlit                              keep the base colours, no baked lighting\n"
      "  --unlit-coloured-clouds              the same for a point cloud whose points carry\n"
      "                                       colours (scans: they hold their own light)\n"
      "  --neighbour-search                   organised clouds (PTX, E57 grids, PCD of more\n"
      "                                       than one row): patches from neighbour searches,\n"
      "                                       as loose clouds take them (default: from the\n"
      "                                       sensor's grid)\n"
      "  --splat-min-opacity A                Gaussian splats: leave out those fainter than A\n"
      "                                       (0..1, default 0.1)\n" +
      kSampleOptionsUsage + kSceneOptionsUsage;
  return usage;
}

// Parses the arguments, samples the model through make::MakeScene, then prints what the report
// holds. It answers 0 on success or Fail's 1 with one line on standard error.
int RunHere(int argc, char** argv) {
  SceneArguments arguments;
  // An answered message means the arguments were refused; it is passed on with a pointer to the
  // help.
  if (auto error = ParseSceneArguments(argc, argv, true, arguments))
    return Fail("make", *error + " (see tav make --help)");
  make::MakeOptions& options = arguments.options;
  const std::string& quadBase = arguments.quadBase;
  // With --quad BASE the output names come from BASE, so only MODEL is positional; otherwise MODEL
  // and OUT are both needed. For example, `tav make a.obj b` has two.
  const size_t wanted = quadBase.empty() ? 2 : 1;
  if (arguments.positional.size() != wanted)
    return Fail("make", quadBase.empty() ? "needs a MODEL and an OUT file (see tav make --help)"
                                         : "with --quad BASE give only the MODEL");

  make::MakeReport report;
  std::string error;
  // The output name passed on is either OUT or BASE, whichever mode was chosen.
  std::string out = quadBase.empty() ? arguments.positional[1] : quadBase;
  if (!make::MakeScene(arguments.positional[0], out, options, report, error))
    return Fail("make", error);
  // The report lines are printed only after a successful make, each with the model's path for
  // context.
  PrintOrigin(arguments.positional[0], report);
  PrintSensor(arguments.positional[0], report);
  PrintSplats(arguments.positional[0], report);
  PrintSearchedGrids(arguments.positional[0], report);
  PrintMembersLeftOut(options, report);
  // The rate is guarded against a zero time. For example, 1,000,000 samples in 0.5 s give
  // 2,000,000 samples/s, and 0 s gives 0 rather than a division by zero.
  double rate = report.sampleSeconds > 0.0 ? double(report.samples) / report.sampleSeconds : 0.0;
  // A report that counts points is from a point cloud, so the summary counts points there and rays
  // otherwise.
  const bool points = report.points > 0;
  // Names the last file in report.files, so a successful MakeScene is relied on to have listed at
  // least one.
  std::printf("%s: %lld samples from %lld %s in %.2f s (%.0f samples/s)\n",
              report.files.back().string().c_str(), static_cast<long long>(report.samples),
              static_cast<long long>(points ? report.points : report.rays),
              points ? "points" : "rays", report.sampleSeconds, rate);
  return 0;
}

// Runs the work through RunReadingModels, so a signal that ends it while a model is read becomes a
// one-line failure naming the stage.
int Run(int argc, char** argv) {
  return RunReadingModels("make", [&] { return RunHere(argc, argv); });
}

// Registers `make` during static initialisation by its name, summary, help text and entry point.
const Registrar registrar({"make", "sample a 3D model into layered depth images", Usage().c_str(),
                           Run});

}  // namespace

}  // namespace tav::cli
