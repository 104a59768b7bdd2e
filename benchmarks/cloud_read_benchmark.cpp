// The readers of point cloud files in `tav make`: a sphere of 500 k coloured points as a
// binary PLY file, a text cloud ("x y z r g b"), a PCD file in each data form, a LAS file
// (point format 3, 16-bit colours, as airborne surveys deliver them) and a PTX scan ("x y z
// intensity r g b" in a grid of 1000 columns, placed by a turning and moving matrix), read from
// bytes held in memory into the points that the patch fitting takes. Each reader's bytes/s
// stands beside a plain streaming read of the same bytes measured in the same run
// (BM_StreamBytes); points/s is what a user waits for. BM_FitOrganised fits the patches of a
// depth camera's organised cloud of 2 M points (a ball before a room's far wall, normals
// estimated) by neighbour searches (0) and from the camera's grid (1), on every core.
// BM_ReadScan reads that camera's 2 M points as a terrestrial scan: an E57 file of coordinates
// as double floats (0) and as millimetres in 15-bit scaled integers (1), each coloured with its
// rows and columns, beside the same scan as a PTX file (2) and a LAS file (3). BM_ReadSplats
// reads 500 k Gaussian splats in the layout training writes.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "make/E57Reader.h"
#include "make/GaussianSplats.h"
#include "make/GridCloud.h"
#include "make/LasReader.h"
#include "make/LoadedPoints.h"
#include "make/PcdReader.h"
#include "make/PlyReader.h"
#include "make/PointCloud.h"
#include "make/PtxReader.h"
#include "make/TextCloudReader.h"
#include "tools/E57Fixtures.h"
#include "tools/PointCloudFixtures.h"
#include "tools/SplatFixtures.h"

namespace {

using namespace tav;
using namespace tav::make;

constexpr size_t kPoints = 500000;

enum Form : int { kPly, kXyz, kPcdAscii, kPcdBinary, kPcdCompressed, kLas, kPtx };
constexpr const char* kFormNames[] = {"ply_binary",     "xyz", "pcd_ascii", "pcd_binary",
                                      "pcd_compressed", "las", "ptx"};

std::string ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

// The cloud's file in the form, made once.
const std::string& FileBytes(Form form) {
  static const auto files = [] {
    const auto sphere = testing::SampleSphere(kPoints);
    const auto folder = std::filesystem::temp_directory_path();
    const auto ply = folder / "tav_cloud_read_bench.ply", xyz = folder / "tav_cloud_read_bench.xyz";
    testing::WritePly(ply, sphere, true, true);
    testing::WriteXyz(xyz, sphere);
    std::array<std::string, 7> bytes = {ReadFile(ply),
                                        ReadFile(xyz),
                                        testing::PcdFile(sphere, "ascii"),
                                        testing::PcdFile(sphere, "binary"),
                                        testing::PcdFile(sphere, "binary_compressed"),
                                        testing::LasFile(sphere, {}),
                                        testing::PtxScan(sphere, {0.6, 0.8, {3, -2, 1.5}}, 1000)};
    std::filesystem::remove(ply);
    std::filesystem::remove(xyz);
    return bytes;
  }();
  return files[size_t(form)];
}

void Report(benchmark::State& state, size_t points) {
  const auto bytes = double(FileBytes(Form(state.range(0))).size());
  state.SetLabel(kFormNames[state.range(0)]);
  state.counters["bytes/s"] =
      benchmark::Counter(bytes * double(state.iterations()), benchmark::Counter::kIsRate);
  state.counters["points/s"] =
      benchmark::Counter(double(points) * double(state.iterations()), benchmark::Counter::kIsRate);
}

// The scale: every byte of the file summed, eight at a time.
void BM_StreamBytes(benchmark::State& state) {
  const std::string& bytes = FileBytes(Form(state.range(0)));
  for (auto _ : state) {
    uint64_t sum = 0, word = 0;
    for (size_t i = 0; i + 8 <= bytes.size(); i += 8) {
      std::memcpy(&word, bytes.data() + i, 8);
      sum += word;
    }
    benchmark::DoNotOptimize(sum);
  }
  Report(state, kPoints);
}
BENCHMARK(BM_StreamBytes)->DenseRange(kPly, kPtx)->Unit(benchmark::kMillisecond);

void BM_ReadCloud(benchmark::State& state) {
  const auto form = Form(state.range(0));
  const std::string& bytes = FileBytes(form);
  size_t points = 0;
  for (auto _ : state) {
    LoadedPoints loaded;
    std::string reason;
    bool read = false;
    if (form == kPly) {
      // As the PLY cloud reader hands its vertices on.
      FileMesh mesh;
      read = ReadPly(bytes, mesh, reason);
      for (size_t i = 0; read && i < mesh.positions.size(); ++i) {
        const Vec3& c = mesh.colours[i];
        loaded.Add(mesh.positions[i], PackColour(c.x, c.y, c.z), &mesh.normals[i]);
      }
    } else if (form == kXyz) {
      read = ReadTextCloud(bytes, "XYZ", loaded, reason);
    } else if (form == kLas) {
      read = ReadLas(bytes, loaded, reason);
    } else if (form == kPtx) {
      read = ReadPtx(bytes, loaded, reason);
    } else {
      read = ReadPcd(bytes, loaded, reason);
    }
    if (!read) state.SkipWithError(reason.c_str());
    points = loaded.points.size();
    benchmark::DoNotOptimize(loaded.points.data());
  }
  Report(state, points);
}
BENCHMARK(BM_ReadCloud)->DenseRange(kPly, kPtx)->Unit(benchmark::kMillisecond);

// The organised cloud as its reader gives it, read once.
const LoadedPoints& OrganisedCloud() {
  static const LoadedPoints loaded = [] {
    auto scan = testing::BallInRoomScan(1632, 1224);
    for (testing::CloudPoint& p : scan) p.normal = {};
    LoadedPoints read;
    std::string reason;
    if (!ReadPcd(testing::PcdFile(scan, "binary", "0 0 0 1 0 0 0", 1224), read, reason))
      std::fprintf(stderr, "%s\n", reason.c_str());
    return read;
  }();
  return loaded;
}

void BM_FitOrganised(benchmark::State& state) {
  const LoadedPoints& cloud = OrganisedCloud();
  const bool grid = state.range(0) == 1;
  for (auto _ : state) {
    state.PauseTiming();
    std::vector<SurfacePoint> points = cloud.points;
    state.ResumeTiming();
    if (grid) {
      benchmark::DoNotOptimize(FitGridPatches(points, cloud.normals, cloud.grids));
    } else {
      benchmark::DoNotOptimize(FitPointPatches(points, cloud.normals));
    }
    benchmark::DoNotOptimize(points.data());
  }
  state.SetLabel(grid ? "grid" : "neighbour search");
  state.counters["points/s"] = benchmark::Counter(
      double(cloud.points.size()) * double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_FitOrganised)->DenseRange(0, 1)->Unit(benchmark::kMillisecond)->UseRealTime();

enum ScanForm : int { kE57Float, kE57Scaled, kScanPtx, kScanLas };
constexpr const char* kScanNames[] = {"e57_float", "e57_scaled_integer", "ptx", "las"};

// The depth camera's frame as a scan's file in each form, made once.
const std::string& ScanBytes(ScanForm form) {
  static const auto files = [] {
    constexpr int kColumns = 1632, kRows = 1224;
    const auto scan = testing::BallInRoomScan(kColumns, kRows);
    testing::E57ScanSpec floats = testing::E57GridScan(scan, kColumns);
    testing::E57ScanSpec scaled = floats;
    for (int axis = 0; axis < 3; ++axis) {
      testing::E57Column& column = scaled.columns[size_t(axis)];
      column.kind = testing::E57Column::kScaled;
      column.minimum = -10000, column.maximum = 10000, column.scale = 0.001;
    }
    testing::LasLayout las;
    las.scale[0] = las.scale[1] = las.scale[2] = 0.001;
    return std::array<std::string, 4>{testing::E57File({floats}), testing::E57File({scaled}),
                                      testing::PtxScan(scan, {}, kRows),
                                      testing::LasFile(scan, las)};
  }();
  return files[size_t(form)];
}

void BM_ReadScan(benchmark::State& state) {
  const auto form = ScanForm(state.range(0));
  const std::string& bytes = ScanBytes(form);
  size_t points = 0;
  for (auto _ : state) {
    LoadedPoints loaded;
    std::string reason;
    const bool read = form == kScanPtx   ? ReadPtx(bytes, loaded, reason)
                      : form == kScanLas ? ReadLas(bytes, loaded, reason)
                                         : ReadE57(bytes, loaded, reason);
    if (!read) state.SkipWithError(reason.c_str());
    points = loaded.points.size();
    benchmark::DoNotOptimize(loaded.points.data());
  }
  state.SetLabel(kScanNames[form]);
  state.counters["bytes/s"] = benchmark::Counter(double(bytes.size()) * double(state.iterations()),
                                                 benchmark::Counter::kIsRate);
  state.counters["points/s"] =
      benchmark::Counter(double(points) * double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ReadScan)->DenseRange(kE57Float, kScanLas)->Unit(benchmark::kMillisecond);

enum SplatRead : int { kSplatReader, kSplatsAsPlainPly, kSplatStream };
constexpr const char* kSplatReadNames[] = {"splat_reader", "plain_ply_reader", "stream_bytes"};

// The sphere's 500 k points as Gaussians in the layout training writes (62 floats each), made
// once.
const std::string& SplatBytes() {
  static const std::string bytes = [] {
    std::vector<testing::Gaussian> scene;
    for (const testing::CloudPoint& p : testing::SampleSphere(kPoints)) {
      const float turn = 0.5f * p.position.x;
      scene.push_back(testing::Gaussian::Make(p.position, p.colour, 0.9f, {4e-3f, 3e-3f, 1e-4f},
                                              {std::cos(turn), 0.0f, std::sin(turn), 0.0f}));
    }
    return testing::SplatPly(scene);
  }();
  return bytes;
}

// The Gaussian-splat reader (0) against the plain PLY reader reading the same file as it did
// before splats were known (1: positions and normals only, as a white cloud) and a streaming
// read of the bytes (2).
void BM_ReadSplats(benchmark::State& state) {
  const auto form = SplatRead(state.range(0));
  const std::string& bytes = SplatBytes();
  size_t points = 0;
  for (auto _ : state) {
    LoadedPoints loaded;
    std::string reason;
    bool read = true;
    if (form == kSplatReader) {
      SplatCounts counts;
      read = ReadPlySplats(bytes, loaded, counts, reason);
    } else if (form == kSplatsAsPlainPly) {
      FileMesh mesh;
      read = ReadPly(bytes, mesh, reason);
      for (size_t i = 0; read && i < mesh.positions.size(); ++i)
        loaded.Add(mesh.positions[i], 0xFFFFFFu, &mesh.normals[i]);
    } else {
      uint64_t sum = 0, word = 0;
      for (size_t i = 0; i + 8 <= bytes.size(); i += 8) {
        std::memcpy(&word, bytes.data() + i, 8);
        sum += word;
      }
      benchmark::DoNotOptimize(sum);
    }
    if (!read) state.SkipWithError(reason.c_str());
    points = form == kSplatStream ? kPoints : loaded.points.size();
    benchmark::DoNotOptimize(loaded.points.data());
  }
  state.SetLabel(kSplatReadNames[form]);
  state.counters["bytes/s"] = benchmark::Counter(double(bytes.size()) * double(state.iterations()),
                                                 benchmark::Counter::kIsRate);
  state.counters["splats/s"] =
      benchmark::Counter(double(points) * double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ReadSplats)->DenseRange(kSplatReader, kSplatStream)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
