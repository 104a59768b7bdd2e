// Models, point clouds and depth views opened in the viewer: which files are made into depth
// images first, the tav command and the cache entry for each, and how the view opens what its
// host made (or says why there is nothing).
#include <gtest/gtest.h>

#include <fstream>

#include "view/MadeScenes.h"
#include "view/MenuTable.h"
#include "view/ViewFixture.h"

namespace tav {
namespace {

namespace fs = std::filesystem;
using testing::ShownView;
using testing::ViewTempFolder;

TEST(MadeScenes, ModelsCloudsAndViewsAreMadeDepthImagesAreNot) {
  const std::pair<const char*, bool> cases[] = {
      {"cloud.ply", true}, {"Mesh.OBJ", true},     {"a/b/duck.dae", true}, {"scene.glb", true},
      {"room.view", true}, {"part.STL", true},     {"image.tavqp", false}, {"levels.tavpyr", false},
      {"grid.vox", false}, {"picture.png", false}, {"noextension", false}, {"ply", false},
      {"scan.xyz", true},  {"Scan.PTS", true},     {"lidar.pcd", true},    {"cloud.txt", true},
      {"table.CSV", true}, {"survey.LAS", true},   {"survey.laz", true},   {"scan.PTX", true},
      {"site.E57", true},  {"garden.splat", true},
  };
  for (const auto& [file, made] : cases) EXPECT_EQ(IsMadeSource(file), made) << file;
}

TEST(MadeScenes, ThePlanRunsTavIntoAFolderOfTheSourcesState) {
  ViewTempFolder dir;
  const fs::path model = dir / "model.ply", view = dir / "front.view";
  std::ofstream(model) << "ply\n";
  std::ofstream(view) << "colour c.png\n";
  // The tav program that makes the images: its state is part of theirs.
  const std::string cache = (dir / "cache").string(), maker = (dir / "tav").string();
  std::ofstream(maker) << "tav";

  const std::optional<MadeScene> made = PlanMadeScene(model.string(), cache, 800, 600, maker);
  ASSERT_TRUE(made);
  EXPECT_EQ(fs::path(made->output).filename(), "model.tavqp");
  EXPECT_EQ(fs::path(made->output).parent_path().parent_path().parent_path(), fs::path(cache));
  EXPECT_EQ(made->arguments,
            (std::vector<std::string>{"make", model.string(), made->output, "--size", "800x600",
                                      "--unlit-coloured-clouds"}));
  const std::optional<MadeScene> imported = PlanMadeScene(view.string(), cache, 800, 600, maker);
  ASSERT_TRUE(imported);
  EXPECT_EQ(imported->arguments, (std::vector<std::string>{"import", imported->output,
                                                           view.string(), "--size", "800x600"}));

  // The same source at the same size finds the same entry; another size, a clamped one or a
  // source that changed gets its own.
  EXPECT_EQ(PlanMadeScene(model.string(), cache, 800, 600, maker)->output, made->output);
  EXPECT_NE(PlanMadeScene(model.string(), cache, 600, 800, maker)->output, made->output);
  EXPECT_EQ(PlanMadeScene(model.string(), cache, 10, 100000, maker)->arguments.at(4),
            std::to_string(kSmallestMadeSide) + "x" + std::to_string(kLargestMadeSide));
  std::ofstream(model, std::ios::app) << "format ascii 1.0\n";
  EXPECT_NE(PlanMadeScene(model.string(), cache, 800, 600, maker)->output, made->output);
  EXPECT_FALSE(PlanMadeScene((dir / "missing.ply").string(), cache, 800, 600, maker));

  // A depth view's pictures are part of its state: a depth map exported again under the same
  // view file gets its own entry.
  std::ofstream(view, std::ios::app) << "  depth \t d.pfm \r\n";
  const std::string before = PlanMadeScene(view.string(), cache, 800, 600, maker)->output;
  std::ofstream(dir / "d.pfm") << "Pf\n";
  const std::string written = PlanMadeScene(view.string(), cache, 800, 600, maker)->output;
  EXPECT_NE(written, before);
  std::ofstream(dir / "d.pfm", std::ios::app) << "1 1\n";
  EXPECT_NE(PlanMadeScene(view.string(), cache, 800, 600, maker)->output, written);
  std::ofstream(dir / "c.png") << "png";
  EXPECT_NE(PlanMadeScene(view.string(), cache, 800, 600, maker)->output, written);

  // Images an older tav made are made again by a newer one, which may read the file better.
  const std::string current = PlanMadeScene(model.string(), cache, 800, 600, maker)->output;
  std::ofstream(maker, std::ios::app) << " rebuilt";
  EXPECT_NE(PlanMadeScene(model.string(), cache, 800, 600, maker)->output, current);
}

// A model tav reads through assimp is made again when the assimp library changes (a newer
// one may read it differently), whatever the extension's case; the sources tav reads with its
// own readers (PLY and OFF files, point clouds, depth views) keep their images. The library
// this build names is there to be looked at.
TEST(MadeScenes, ANewModelLibraryMakesTheModelsItReadsAgain) {
  ViewTempFolder dir;
  const std::string cache = (dir / "cache").string(), maker = (dir / "tav").string();
  const std::string library = (dir / "libassimp.so.5").string();
  std::ofstream(maker) << "tav";
  const std::pair<const char*, bool> cases[] = {
      {"mesh.obj", true},  {"Part.STL", true},  {"duck.dae", true},   {"scene.gltf", true},
      {"scene.glb", true}, {"rig.fbx", true},   {"old.3ds", true},    {"cloud.ply", false},
      {"mesh.off", false}, {"scan.xyz", false}, {"lidar.pcd", false}, {"room.view", false},
  };
  for (const auto& [file, readByAssimp] : cases) {
    SCOPED_TRACE(file);
    const fs::path source = dir / file;
    std::ofstream(source) << "source\n";
    std::ofstream(library) << "assimp 5";
    const std::string before =
        PlanMadeScene(source.string(), cache, 400, 300, maker, library)->output;
    EXPECT_EQ(PlanMadeScene(source.string(), cache, 400, 300, maker, library)->output, before);
    std::ofstream(library, std::ios::app) << ".3";
    EXPECT_EQ(PlanMadeScene(source.string(), cache, 400, 300, maker, library)->output != before,
              readByAssimp);
    fs::remove(library);  // an upgrade that takes the old file away
    EXPECT_EQ(PlanMadeScene(source.string(), cache, 400, 300, maker, library)->output != before,
              readByAssimp);
  }
  std::error_code failed;
  EXPECT_TRUE(fs::is_regular_file(ModelLibraryFile(), failed)) << ModelLibraryFile();
}

// A dense multi-view stereo workspace is a folder: it is imported, named after itself (after
// its workspace when it is the sparse folder), and made again when its sparse model, a
// picture or a depth map changes; a folder without a sparse model is none.
TEST(MadeScenes, AWorkspaceFolderIsImportedAndKeyedOnItsFiles) {
  ViewTempFolder dir;
  const std::string cache = (dir / "cache").string(), maker = (dir / "tav").string();
  std::ofstream(maker) << "tav";
  const fs::path workspace = dir / "dense";
  for (const char* folder : {"sparse", "images", "stereo/depth_maps", "stereo/normal_maps"})
    fs::create_directories(workspace / folder);
  EXPECT_FALSE(IsMadeSource(workspace.string()));
  std::ofstream(workspace / "sparse/cameras.bin") << "cameras";
  std::ofstream(workspace / "sparse/images.bin") << "images";
  std::ofstream(workspace / "images/a.jpg") << "jpeg";
  std::ofstream(workspace / "stereo/depth_maps/a.jpg.geometric.bin") << "1&1&1&";
  EXPECT_TRUE(IsMadeSource(workspace.string()));
  EXPECT_TRUE(IsMadeSource((workspace / "sparse").string()));
  EXPECT_FALSE(IsMadeSource((workspace / "images").string()));

  const std::optional<MadeScene> plan = PlanMadeScene(workspace.string(), cache, 400, 300, maker);
  ASSERT_TRUE(plan);
  EXPECT_EQ(fs::path(plan->output).filename(), "dense.tavqp");
  // At most a few dozen of its pictures: a workspace of hundreds would fill the memory.
  EXPECT_EQ(plan->arguments, (std::vector<std::string>{"import", plan->output, workspace.string(),
                                                       "--size", "400x300", "--views", "32"}));
  EXPECT_EQ(fs::path(PlanMadeScene((workspace / "sparse").string(), cache, 400, 300, maker)->output)
                .filename(),
            "dense.tavqp");
  // Named with a trailing separator, as a shell completes a folder's name, it is the same.
  for (const fs::path& folder : {workspace, workspace / "sparse"}) {
    SCOPED_TRACE(folder);
    const std::string named = folder.string() + "/";
    EXPECT_TRUE(IsMadeSource(named));
    const std::optional<MadeScene> made = PlanMadeScene(named, cache, 400, 300, maker);
    ASSERT_TRUE(made);
    EXPECT_EQ(fs::path(made->output).filename(), "dense.tavqp");
    EXPECT_EQ(made->output, PlanMadeScene(folder.string(), cache, 400, 300, maker)->output);
  }
  for (const char* changed :
       {"sparse/images.bin", "images/a.jpg", "stereo/depth_maps/a.jpg.geometric.bin"}) {
    SCOPED_TRACE(changed);
    const std::string before = PlanMadeScene(workspace.string(), cache, 400, 300, maker)->output;
    std::ofstream(workspace / changed, std::ios::app) << " again";
    EXPECT_NE(PlanMadeScene(workspace.string(), cache, 400, 300, maker)->output, before);
  }
  // The stereo step's other maps are not read.
  const std::string before = PlanMadeScene(workspace.string(), cache, 400, 300, maker)->output;
  std::ofstream(workspace / "stereo/normal_maps/a.jpg.geometric.bin") << "3&1&1&";
  EXPECT_EQ(PlanMadeScene(workspace.string(), cache, 400, 300, maker)->output, before);
}

// A model is made again when a file it names changes (a texture painted over, a material
// edited), not only when the model's own file does; a file it does not name changes nothing.
TEST(MadeScenes, AChangedFileThatTheSourceNamesMakesItAgain) {
  struct Case {
    const char* source;
    std::vector<std::pair<const char*, const char*>> files;  // name, text; the source first
    const char* changed;
  };
  const Case cases[] = {
      {"duck.obj",
       {{"duck.obj", "# a model\nmtllib duck.mtl\nv 0 0 0\n"},
        {"duck.mtl", "newmtl skin\nmap_Kd -s 1 1 1 textures/duck skin.png\n"},
        {"textures/duck skin.png", "png"}},
       "textures/duck skin.png"},
      {"duck.obj", {{"duck.obj", "mtllib duck.mtl\r\n"}, {"duck.mtl", "newmtl a\n"}}, "duck.mtl"},
      {"box.gltf",
       {{"box.gltf", R"({"buffers":[{"uri" : "box.bin"}],"images":[{"uri":"data:,x"},)"
                     R"({"uri":"wood.png"}]})"},
        {"box.bin", "bytes"},
        {"wood.png", "png"}},
       "wood.png"},
      {"box.gltf",
       {{"box.gltf", R"({"buffers":[{"uri":"box.bin"}]})"}, {"box.bin", "b"}},
       "box.bin"},
      {"scan.ply",
       {{"scan.ply", "ply\nformat ascii 1.0\ncomment TextureFile scan texture.png\nend_header\n"},
        {"scan texture.png", "png"}},
       "scan texture.png"},
      {"room.dae",
       {{"room.dae", "<image id=\"i\"><init_from>file://wall.png</init_from></image>\n"},
        {"wall.png", "png"}},
       "wall.png"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.source) + " and " + c.changed);
    ViewTempFolder dir;
    for (const auto& [name, text] : c.files) {
      fs::create_directories((dir / name).parent_path());
      std::ofstream(dir / name, std::ios::binary) << text;
    }
    std::ofstream(dir / "unnamed.png") << "png";
    const std::string source = (dir / c.source).string(), cache = (dir / "cache").string();
    const std::string maker = (dir / "tav").string();
    const std::string before = PlanMadeScene(source, cache, 400, 300, maker)->output;
    std::ofstream(dir / "unnamed.png", std::ios::app) << "more";
    EXPECT_EQ(PlanMadeScene(source, cache, 400, 300, maker)->output, before);
    std::ofstream(dir / c.changed, std::ios::app) << "painted over";
    EXPECT_NE(PlanMadeScene(source, cache, 400, 300, maker)->output, before);
  }
}

TEST(MadeScenes, TheViewOpensWhatItsHostMadeAndKeepsTheSourceInTheRecentFiles) {
  ViewTempFolder dir;
  const fs::path source = dir / "cloud.ply";
  std::ofstream(source) << "ply\n";
  const fs::path made = testing::SaveFlatQP(dir / "made.tavqp", 16, 3.0f, 0xFFFFFF);

  ShownView shown;
  shown.host.nextMade = MadeSceneResult{made.string(), {}};
  ASSERT_TRUE(shown.view.OpenFile(source.string()));
  ASSERT_EQ(shown.host.madeRequests.size(), 1u);
  EXPECT_EQ(shown.host.madeRequests[0].source, source.string());
  // Captured as the view shows it now.
  EXPECT_EQ(shown.host.madeRequests[0].width, shown.view.Frame().Width());
  EXPECT_EQ(shown.host.madeRequests[0].height, shown.view.Frame().Height());
  EXPECT_EQ(shown.view.FileTitle(), "made.tavqp");
  EXPECT_EQ(shown.host.recent, (std::vector<std::string>{source.string()}));
  EXPECT_TRUE(shown.host.messages.empty());
}

// File > Open Folder asks the host for a folder: a workspace chosen there is made by the host
// as a dropped one is; a cancelled dialog opens nothing.
TEST(MadeScenes, OpenFolderOpensTheChosenWorkspace) {
  ViewTempFolder dir;
  const fs::path workspace = dir / "dense";
  fs::create_directories(workspace / "sparse");
  std::ofstream(workspace / "sparse/cameras.txt") << "1 PINHOLE 4 4 4 4 1.5 1.5\n";
  const fs::path made = testing::SaveFlatQP(dir / "made.tavqp", 16, 3.0f, 0xFFFFFF);

  ShownView shown;
  shown.host.nextMade = MadeSceneResult{made.string(), {}};
  shown.view.Command(cmd::kFileOpenFolder);
  EXPECT_TRUE(shown.host.madeRequests.empty());
  shown.host.nextFolderChoice = workspace.string();
  shown.view.Command(cmd::kFileOpenFolder);
  ASSERT_EQ(shown.host.madeRequests.size(), 1u);
  EXPECT_EQ(shown.host.madeRequests[0].source, workspace.string());
  EXPECT_EQ(shown.view.FileTitle(), "made.tavqp");
  EXPECT_EQ(shown.host.recent, (std::vector<std::string>{workspace.string()}));
}

TEST(MadeScenes, WithoutAMadeImageTheSceneStaysAndTheReasonIsShown) {
  ViewTempFolder dir;
  const fs::path shownFile = testing::SaveFlatQP(dir / "shown.tavqp", 16, 3.0f, 0xFFFFFF);
  struct Case {
    const char* name;
    std::optional<MadeSceneResult> answer;  // nothing: a host that cannot run tav
    const char* message;                    // nullptr: none (the user cancelled)
  };
  const Case cases[] = {
      {"tav failed", MadeSceneResult{std::nullopt, "PLY face 3, property vertex_indices: ..."},
       "PLY face 3"},
      {"cancelled", MadeSceneResult{std::nullopt, {}}, nullptr},
      {"no tav to run", std::nullopt, "make a depth image of it with tav make"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ShownView shown;
    ASSERT_TRUE(shown.view.OpenFile(shownFile.string()));
    shown.host.nextMade = c.answer;
    EXPECT_FALSE(shown.view.OpenFile((dir / "broken.ply").string()));
    EXPECT_EQ(shown.view.FileTitle(), "shown.tavqp");
    if (c.message) {
      ASSERT_EQ(shown.host.messages.size(), 1u);
      EXPECT_NE(shown.host.messages[0].text.find(c.message), std::string::npos)
          << shown.host.messages[0].text;
    } else {
      EXPECT_TRUE(shown.host.messages.empty());
    }
  }
}

// Making a source's image again (it changed, or the picture size or tav did) forgets the
// images of its older states; other sources' images stay.
TEST(MadeScenes, AnImageMadeAgainForgetsTheOlderOnesOfItsSource) {
  ViewTempFolder dir;
  const fs::path model = dir / "model.ply", other = dir / "other.ply";
  std::ofstream(model) << "ply\n";
  std::ofstream(other) << "ply\n";
  const std::string cache = (dir / "cache").string(), maker = (dir / "tav").string();
  std::ofstream(maker) << "tav";
  auto made = [&](const fs::path& source, int width) {
    const MadeScene plan = *PlanMadeScene(source.string(), cache, width, 300, maker);
    ForgetOlderImages(plan);
    fs::create_directories(fs::path(plan.output).parent_path());
    std::ofstream(plan.output) << "image";
    return plan.output;
  };
  const std::string first = made(model, 400), kept = made(other, 400);
  std::ofstream(model, std::ios::app) << "changed\n";
  const std::string changed = made(model, 400);
  EXPECT_FALSE(fs::exists(first));
  EXPECT_TRUE(fs::exists(changed));
  EXPECT_TRUE(fs::exists(kept));
  const std::string wider = made(model, 500);
  EXPECT_FALSE(fs::exists(changed));
  EXPECT_TRUE(fs::exists(wider));
  EXPECT_TRUE(fs::exists(kept));
}

// Two viewers opening one source at different sizes: the image one is still making stays
// until it lets go of its claim.
TEST(MadeScenes, AnImageAnotherViewerIsMakingIsNotForgotten) {
  ViewTempFolder dir;
  const fs::path model = dir / "model.ply";
  std::ofstream(model) << "ply\n";
  const std::string cache = (dir / "cache").string(), maker = (dir / "tav").string();
  std::ofstream(maker) << "tav";
  const MadeScene first = *PlanMadeScene(model.string(), cache, 400, 300, maker);
  const MadeScene second = *PlanMadeScene(model.string(), cache, 500, 300, maker);
  const fs::path firstFolder = fs::path(first.output).parent_path();
  {
    std::optional<FileLock> making = ClaimMadeScene(first);
    ASSERT_TRUE(making);
    ASSERT_TRUE(fs::is_directory(firstFolder));
    ASSERT_TRUE(ClaimMadeScene(second));
    EXPECT_TRUE(fs::is_directory(firstFolder));
  }
  ASSERT_TRUE(ClaimMadeScene(second));
  EXPECT_FALSE(fs::exists(firstFolder));
  EXPECT_TRUE(fs::is_directory(fs::path(second.output).parent_path()));
}

}  // namespace
}  // namespace tav
