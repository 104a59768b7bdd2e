// Loading a large QP image (over 200 MB) in the stream and the block layout, and a stream file
// whose samples lie misaligned in it, beside a plain buffered read of the same files. Each is run
// warm (file in the page cache) and cold (the file's cached pages dropped before every iteration).
//
// Then a QP image of 1.1 GB in both layouts: the time from opening it in the view to its first
// frame (open, checks, culler ranges and scene box, camera reset, frame) beside a `cat` of the
// warm file (read through a 128 KiB buffer, as cat does), and the ratio of the two.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "image/CPImage.h"
#include "image/ImageFactory.h"
#include "image/SyntheticImages.h"
#include "platform/BlockFile.h"
#include "view/AppView.h"
#include "view/HeadlessHost.h"

namespace {

namespace fs = std::filesystem;

// 2048 x 2048 pixels with 6 samples each: 201 MB of samples plus 8 MB of index.
constexpr int kSize = 2048;
constexpr int kSamplesPerPixel = 6;

class Fixture {
 public:
  // With `misaligned`, also a stream file one row shorter, whose samples then lie two bytes
  // off their alignment in it (height x (width + 1) odd), so that a load copies them out.
  Fixture(const char* name, int size, int samplesPerPixel, bool misaligned = false) {
    folder_ = fs::temp_directory_path() /
              ("tav_load_bench_" + std::string(name) + "_" + std::to_string(::getpid()));
    fs::create_directories(folder_);
    auto image = tav::MakeTestQPImage(size, size, samplesPerPixel);
    auto block = image ? tav::ConvertImage(*image, tav::ContainerType::RTFF) : nullptr;
    ok_ = image && block && image->Save(StreamPath()) && block->Save(BlockPath());
    if (ok_ && misaligned) {
      image.reset();
      auto shorter = tav::MakeTestQPImage(size, size - 1, samplesPerPixel);
      ok_ = shorter && shorter->Save(MisalignedPath());
    }
  }
  ~Fixture() {
    std::error_code ignored;
    fs::remove_all(folder_, ignored);
  }
  [[nodiscard]] bool ok() const { return ok_; }
  [[nodiscard]] fs::path StreamPath() const { return folder_ / "large.tav"; }
  [[nodiscard]] fs::path BlockPath() const { return folder_ / "large.tavff"; }
  [[nodiscard]] fs::path MisalignedPath() const { return folder_ / "misaligned.tav"; }

 private:
  fs::path folder_;
  bool ok_ = false;
};

Fixture& Files() {
  static Fixture fixture("200MB", kSize, kSamplesPerPixel, true);
  return fixture;
}

// 4096 x 4096 pixels with 8 samples each: 1.07 GB of samples plus 34 MB of index.
Fixture& LargeFiles() {
  static Fixture fixture("1GB", 4096, 8);
  return fixture;
}

// Layout 0 stream, 1 block, 2 stream with misaligned samples.
fs::path PathOf(int layout) {
  if (layout == 2) return Files().MisalignedPath();
  return layout == 0 ? Files().StreamPath() : Files().BlockPath();
}

const char* LayoutLabel(std::int64_t layout) {
  return layout == 0 ? "stream" : layout == 1 ? "block" : "stream, samples misaligned";
}

// Asks the kernel to forget the file's cached pages so that the next read comes from disk.
void DropCache(const fs::path& path) {
  int fd = ::open(path.c_str(), O_RDONLY);
  if (fd < 0) return;
  ::fdatasync(fd);
  ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
  ::close(fd);
}

void Prepare(benchmark::State& state, const fs::path& path) {
  if (state.range(1) != 0) {
    state.PauseTiming();
    DropCache(path);
    state.ResumeTiming();
  }
}

// Args: layout (0 stream, 1 block, 2 stream with misaligned samples), cold (0 warm, 1 cold).
void BM_LoadImage(benchmark::State& state) {
  if (!Files().ok()) return state.SkipWithError("cannot write the large image");
  const fs::path path = PathOf(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    Prepare(state, path);
    auto image = tav::LoadImage(path);
    if (!image) return state.SkipWithError("load failed");
    benchmark::DoNotOptimize(image.get());
  }
  state.SetBytesProcessed(state.iterations() * tav::FileLength(path));
  state.SetLabel(LayoutLabel(state.range(0)));
}

// The same bytes read with one buffered fread into an ordinary buffer, nothing checked.
void BM_PlainRead(benchmark::State& state) {
  if (!Files().ok()) return state.SkipWithError("cannot write the large image");
  const fs::path path = PathOf(static_cast<int>(state.range(0)));
  const auto length = static_cast<std::size_t>(tav::FileLength(path));
  for (auto _ : state) {
    Prepare(state, path);
    std::vector<char> bytes(length);
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) return state.SkipWithError("cannot open");
    const std::size_t read = std::fread(bytes.data(), 1, length, file);
    std::fclose(file);
    if (read != length) return state.SkipWithError("short read");
    benchmark::DoNotOptimize(bytes.data());
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(length));
  state.SetLabel(LayoutLabel(state.range(0)));
}

void Layouts(benchmark::internal::Benchmark* b) {
  b->ArgNames({"layout", "cold"});
  for (int cold : {0, 1})
    for (int layout : {0, 1, 2}) b->Args({layout, cold});
  b->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
}

BENCHMARK(BM_PlainRead)->Apply(Layouts);
BENCHMARK(BM_LoadImage)->Apply(Layouts);

// What a load does after reading a CP image (viewport, bin tables, the culler's row ranges)
// for images a few rows high and wide: it must stay linear in the width, since a CP pixel's
// first sample is found by walking its row.
void BM_PrepareWideCP(benchmark::State& state) {
  auto image = tav::MakeTestCPImage(static_cast<int>(state.range(0)), 4, 2, 4);
  if (!image) return state.SkipWithError("cannot make the image");
  for (auto _ : state) image->Prepare();
  state.SetItemsProcessed(state.iterations() * image->TotalSamples());
}
BENCHMARK(BM_PrepareWideCP)->Arg(1024)->Arg(8192)->Arg(32768)->Unit(benchmark::kMicrosecond);

// Reads a whole file through one 128 KiB buffer, as `cat FILE > /dev/null` does; answers the
// bytes read.
std::int64_t Cat(const fs::path& path, std::vector<char>& buffer) {
  std::int64_t bytes = 0;
  int fd = ::open(path.c_str(), O_RDONLY);
  if (fd < 0) return -1;
  for (ssize_t got; (got = ::read(fd, buffer.data(), buffer.size())) > 0;) bytes += got;
  ::close(fd);
  return bytes;
}

fs::path LargePath(int layout) {
  return layout == 0 ? LargeFiles().StreamPath() : LargeFiles().BlockPath();
}

// `cat` of the warm 1.1 GB file. (The block writer bypasses the page cache, so every case
// reads its file once before it is timed.)
void BM_CatLarge(benchmark::State& state) {
  if (!LargeFiles().ok()) return state.SkipWithError("cannot write the large image");
  const fs::path path = LargePath(static_cast<int>(state.range(0)));
  std::vector<char> buffer(128 * 1024);
  Cat(path, buffer);
  std::int64_t bytes = 0;
  for (auto _ : state) bytes += Cat(path, buffer);
  state.SetBytesProcessed(bytes);
  state.SetLabel(state.range(0) == 0 ? "stream" : "block");
}

// From the view's open-scene operation to its first frame, warm file.
void BM_OpenToFirstFrame(benchmark::State& state) {
  if (!LargeFiles().ok()) return state.SkipWithError("cannot write the large image");
  const fs::path path = LargePath(static_cast<int>(state.range(0)));
  std::vector<char> buffer(128 * 1024);
  Cat(path, buffer);
  for (auto _ : state) {
    state.PauseTiming();
    {
      tav::HeadlessHost host;
      host.echoDebug = false;
      auto view = std::make_unique<tav::AppView>(host);
      view->FirstShow();
      state.ResumeTiming();
      if (!view->OpenFile(path.string())) return state.SkipWithError("cannot open");
      view->IdleStep();
      benchmark::DoNotOptimize(host.presented.pixels.data());
      state.PauseTiming();
      view.reset();  // releasing the image is not part of opening it
    }
    state.ResumeTiming();
  }
  state.SetBytesProcessed(state.iterations() * tav::FileLength(path));
  state.SetLabel(state.range(0) == 0 ? "stream" : "block");
}

BENCHMARK(BM_CatLarge)
    ->ArgName("layout")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(5);
BENCHMARK(BM_OpenToFirstFrame)
    ->ArgName("layout")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(5);

// Console output as usual, plus every run's time for the ratios at the end.
class TimeCollector : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      if (!run.error_occurred && run.iterations > 0) {
        milliseconds[run.benchmark_name()] = run.GetAdjustedRealTime();
      }
    }
  }
  std::map<std::string, double> milliseconds;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  TimeCollector reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  for (int layout : {0, 1}) {
    const std::string arg = "/layout:" + std::to_string(layout);
    auto find = [&](const std::string& name) {
      auto it = reporter.milliseconds.find(name + arg + "/iterations:5/real_time");
      return it == reporter.milliseconds.end() ? 0.0 : it->second;
    };
    const double cat = find("BM_CatLarge");
    const double open = find("BM_OpenToFirstFrame");
    if (cat > 0.0 && open > 0.0) {
      std::printf("1.1 GB %s file: open to first frame %.0f ms, cat %.0f ms, ratio %.2f\n",
                  layout == 0 ? "stream" : "block", open, cat, open / cat);
    }
  }
  return 0;
}
