// The measured and scripted frames: the instrumented frame of the frame loop
// and "Run test", the animation step on timer ticks, and the snapshot flight on
// the H key. Each renders through PlainFrame / RenderScene and Present.
#include "view/AppView.h"

namespace tav {

void AppView::InstrumentedFrame() {
  PlainFrame();
}

void AppView::RunTest() {
  InstrumentedFrame();
}

void AppView::AnimationStep() {
  frameTimer_.Start();
  PlainFrame();
  frameTimer_.Stop();
  WriteStatusLine(frameTimer_.Rate());
}

void AppView::SnapshotFlight() {}

}  // namespace tav
