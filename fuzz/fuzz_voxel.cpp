// Voxel files.
//
// A refused file ends its progress lines with one that names it. An accepted one gives a square
// view whose index adds up to its samples, and the view draws into a frame from its own camera
// and from beside it.
#include "FuzzSupport.h"
#include "image/VoxelScene.h"
#include "render/MonoRenderMatrix.h"
#include "render/VoxelRender.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace tav;
  using namespace tav::fuzz;
  const std::filesystem::path input = WriteInput("input.vox", data, size);
  DebugLines debug;
  std::unique_ptr<VoxelScene> scene = OpenVoxelScene(input);
  if (!scene) {
    RequireLastLineNaming(debug, input);
    return 0;
  }
  const VoxelView& view = scene->CurrentView();
  Require(view.width == view.height && view.width > 0, "an accepted view is square");
  Require(view.rowStart.size() == static_cast<std::size_t>(view.height) + 1 &&
              view.rowStart.back() == static_cast<std::int32_t>(view.samples.size()),
          "the index adds up to the samples");
  for (bool beside : {false, true}) {
    ViewCamera camera = view.camera;
    if (beside) camera.pos = {0.3f, -0.2f, 0.5f};
    FrameBuffer frame(48, 48);
    const Matrix4 matrix = MonoRenderMatrix(camera, 48, 48);
    const RenderStats stats = Render(*scene, matrix, matrix, camera, frame, beside);
    Require(stats.splatted <= stats.flowed, "no more samples written than examined");
  }
  return 0;
}
