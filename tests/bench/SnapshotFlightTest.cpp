/*
 * Tests SnapshotFlight, which renders the nine snapshot views in turn and writes each frame's
 * colour buffer to its own tav_dump<k>.bmp. It also tests the folder lookup from TAV_SNAPSHOT_DIR.
 * FakeView stands in for the renderer: its frame hook fills the buffer with a colour unique to
 * each frame, so a file shows which frame it was written from.
 */
#include "bench/SnapshotFlight.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "BenchSupport.h"

namespace tav {
namespace {

using testing::BenchTempFolder;
using testing::DebugCalls;

// Reads four bytes least significant first, as the BMP header stores them.
std::uint32_t ReadWord(const std::vector<char>& bytes, std::size_t offset) {
  std::uint32_t w = 0;
  for (int i = 3; i >= 0; --i) w = w << 8 | static_cast<unsigned char>(bytes[offset + i]);
  return w;
}

std::vector<char> ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A 350 by 350 view whose frame k is filled with colour 0x10 * (k + 1), recording every pose
// it is given.
struct FakeView {
  FrameBuffer colour{350, 350, 0};
  std::vector<CameraPose> poses;
  int frames = 0;

  // The counter is incremented before the fill, so frame k = 0 gets 0x10 and frame k gets 0x10 *
  // (k + 1).
  ScriptedFrameHooks Hooks() {
    return {[this](const CameraPose& pose) { poses.push_back(pose); },
            [this] { colour.Fill(0x10u * static_cast<std::uint32_t>(++frames)); }};
  }
};

PoseSource Source() {
  PoseSource source;
  source.boxMinimum = {-1.0f, -1.0f, -1.0f};
  source.boxMaximum = {1.0f, 1.0f, 1.0f};
  return source;
}

TEST(SnapshotFlight, WritesNineFramesAndKeepsTheNinthPose) {
  BenchTempFolder folder;
  FakeView view;
  DebugCalls debug;
  SnapshotFlight(Source(), view.Hooks(), view.colour, folder.Path());

  EXPECT_TRUE(debug.calls.empty());
  EXPECT_EQ(view.frames, 9);
  ASSERT_EQ(view.poses.size(), 9u);
  EXPECT_EQ(view.poses.back().cameraMatrix, SnapshotPose(Source(), 8).cameraMatrix);

  std::set<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder.Path()))
    names.insert(entry.path().filename().string());
  std::set<std::string> expected;
  for (int k = 0; k < 9; ++k) expected.insert("tav_dump" + std::to_string(k) + ".bmp");
  EXPECT_EQ(names, expected);

  for (int k = 0; k < 9; ++k) {
    SCOPED_TRACE(k);
    std::vector<char> bytes = ReadFile(folder.Path() / ("tav_dump" + std::to_string(k) + ".bmp"));
    // The file holds 54 header bytes, then 350 × 350 pixels of 4 bytes each, for 490,054 bytes in
    // all. The first pixel word sits at offset 54.
    ASSERT_EQ(bytes.size(), 54u + 350u * 350u * 4u);
    EXPECT_EQ(ReadWord(bytes, 18), 350u);  // width
    EXPECT_EQ(ReadWord(bytes, 22), 350u);  // height
    // Each file holds its own frame, not the last one.
    EXPECT_EQ(ReadWord(bytes, 54), 0x10u * (k + 1));
  }
}

TEST(SnapshotFlight, UnwritableFolderReportsEachFileAndStillRendersAllFrames) {
  // A folder below a plain file cannot be created or written, whoever runs the test.
  BenchTempFolder folder;
  const std::filesystem::path blocker = folder.Path() / "plain_file";
  std::ofstream(blocker) << "x";
  const std::filesystem::path unwritable = blocker / "snapshots";

  FakeView view;
  DebugCalls debug;
  SnapshotFlight(Source(), view.Hooks(), view.colour, unwritable);

  EXPECT_EQ(view.frames, 9);
  EXPECT_EQ(view.poses.size(), 9u);
  // Each failed file gives exactly one line naming its own path, and the flight still goes on to
  // the next view.
  ASSERT_EQ(debug.calls.size(), 9u);
  for (int k = 0; k < 9; ++k) {
    const std::string path = (unwritable / ("tav_dump" + std::to_string(k) + ".bmp")).string();
    EXPECT_EQ(debug.calls[k], "ImageUtilWriteBMP(): can't open file " + path + " to write!\n");
  }
}

TEST(SnapshotFlight, FolderComesFromTheEnvironment) {
  // The previous value is put back at the end so later tests see the same environment. An empty
  // value acts like no value and gives a bare file name.
  const char* saved = std::getenv("TAV_SNAPSHOT_DIR");
  const std::string previous = saved ? saved : "";

  ::setenv("TAV_SNAPSHOT_DIR", "/tmp/shots", 1);
  EXPECT_EQ(SnapshotFileName(SnapshotFolder(), 3),
            std::filesystem::path("/tmp/shots/tav_dump3.bmp"));
  ::setenv("TAV_SNAPSHOT_DIR", "", 1);
  EXPECT_EQ(SnapshotFileName(SnapshotFolder(), 0), std::filesystem::path("tav_dump0.bmp"));
  ::unsetenv("TAV_SNAPSHOT_DIR");
  EXPECT_EQ(SnapshotFileName(SnapshotFolder(), 8), std::filesystem::path("tav_dump8.bmp"));

  if (saved) ::setenv("TAV_SNAPSHOT_DIR", previous.c_str(), 1);
}

}  // namespace
}  // namespace tav
