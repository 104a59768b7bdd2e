// The window's presentation of a frame: ViewWidget::DrawFrame, which copies the frame's rows
// top down and has the painter copy them as they are, against drawing the frame's own rows
// through a flipping transform. The target is an image of the window's backing store format;
// the window system's own copy to the screen comes after either and is not measured.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <cstdint>
#include <cstdlib>

#include "app/ViewWidget.h"
#include "image/FrameBuffer.h"

namespace tav {
namespace {

constexpr int kSizes[][2] = {{350, 350}, {1920, 1080}, {3840, 2160}};

FrameBuffer& FrameOfSize(int index) {
  static FrameBuffer frames[3];
  FrameBuffer& frame = frames[index];
  if (frame.pixels.empty()) {
    frame = FrameBuffer(kSizes[index][0], kSizes[index][1], 0);
    for (std::size_t i = 0; i < frame.pixels.size(); ++i) {
      frame.pixels[i] = static_cast<std::uint32_t>(i * 2654435761u) & 0xFFFFFFu;
    }
  }
  return frame;
}

void SetPixels(benchmark::State& state, const FrameBuffer& frame) {
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(frame.pixels.size()));
  state.SetLabel(std::to_string(frame.width) + "x" + std::to_string(frame.height));
}

// Arg: the frame size's index.
void BM_DrawFrame(benchmark::State& state) {
  const FrameBuffer& frame = FrameOfSize(static_cast<int>(state.range(0)));
  QImage target(frame.width, frame.height, QImage::Format_ARGB32_Premultiplied);
  QImage upright;
  for (auto _ : state) {
    QPainter painter(&target);
    ViewWidget::DrawFrame(painter, frame, 1.0, upright);
  }
  SetPixels(state, frame);
}
BENCHMARK(BM_DrawFrame)->DenseRange(0, 2)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same picture through a transform that flips the rows.
void BM_DrawFlipped(benchmark::State& state) {
  const FrameBuffer& frame = FrameOfSize(static_cast<int>(state.range(0)));
  QImage target(frame.width, frame.height, QImage::Format_ARGB32_Premultiplied);
  for (auto _ : state) {
    QPainter painter(&target);
    const QImage image(reinterpret_cast<const uchar*>(frame.pixels.data()), frame.width,
                       frame.height, frame.width * 4, QImage::Format_RGB32);
    painter.translate(0, frame.height);
    painter.scale(1, -1);
    painter.drawImage(QPointF(0, 0), image);
  }
  SetPixels(state, frame);
}
BENCHMARK(BM_DrawFlipped)->DenseRange(0, 2)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace tav

int main(int argc, char** argv) {
  if (std::getenv("QT_QPA_PLATFORM") == nullptr) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
