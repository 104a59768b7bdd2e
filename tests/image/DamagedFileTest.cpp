// Damaged and hostile image files: each must be refused with one diagnostic line naming the
// file and the reason, without a crash, an overlong read or a leak (this suite also runs under
// AddressSanitizer and UndefinedBehaviorSanitizer), and without touching an image already
// loaded by the caller.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <functional>

#include "ImageFileTestSupport.h"
#include "TempFolder.h"
#include "image/BlockLayout.h"
#include "image/ImageFactory.h"
#include "image/SyntheticImages.h"

namespace tav {
namespace {

using testing::DebugCapture;
using testing::Peek;
using testing::Poke;
using testing::ReadBytes;
using testing::SameImage;
using testing::ScenesTempFolder;
using testing::WriteBytes;

using Bytes = std::vector<char>;

// Fixture images: small, with every kind of array present.
constexpr int kW = 4, kH = 3, kSpp = 2;  // QP and CP: 24 samples, 8 per row
// The last of the 12 geometry records, index 11, belongs to pixel (2, 1), which the block popcount
// case below depends on.
constexpr int kMW = 3, kMH = 2;          // MRQP: 12 records
constexpr std::size_t kHeader = DepthImageHeader::kStoredSize;
constexpr std::size_t kBlock = kBlockSize;

// Stream bases save with ContainerType::RT and block bases with RTFF, so a damage can be tried on
// either layout of a pixel kind.
enum class Base { QPStream, QPBlock, CPStream, CPBlock, MRQPStream, MRQPBlock };

std::unique_ptr<LayeredDepthImage> MakeBase(Base base) {
  switch (base) {
    case Base::QPStream:
      return MakeTestQPImage(kW, kH, kSpp, ContainerType::RT);
    case Base::QPBlock:
      return MakeTestQPImage(kW, kH, kSpp, ContainerType::RTFF);
    case Base::CPStream:
      // The argument 4 is the bin count that the CP "bin out of range" cases step past: valid bins
      // are 0 to 3.
      return MakeTestCPImage(kW, kH, kSpp, 4, ContainerType::RT);
    case Base::CPBlock:
      return MakeTestCPImage(kW, kH, kSpp, 4, ContainerType::RTFF);
    case Base::MRQPStream:
      return MakeTestMRQPImage(kMW, kMH, kSpp, ContainerType::RT);
    case Base::MRQPBlock:
      return MakeTestMRQPImage(kMW, kMH, kSpp, ContainerType::RTFF);
  }
  // Reached only for a value outside the enum; the test's ASSERT_TRUE on the result stops the run
  // there.
  return nullptr;
}

// Offsets inside the fixture files.
constexpr std::size_t kQPRowStart = kHeader;
// Row starts are kH+1 = 4 words of 4 bytes, so pixel offsets begin 16 bytes past the header; they
// are 2-byte entries, kW+1 = 5 per row, 30 bytes before the samples.
constexpr std::size_t kQPPixelIndex = kHeader + 4 * (kH + 1);
constexpr std::size_t kQPSamples = kQPPixelIndex + 2 * kH * (kW + 1);
// CP pixel counts take one byte each, 5 per row, so CP samples start 15 bytes after its pixel
// index.
constexpr std::size_t kCPPixelIndex = kHeader + 4 * (kH + 1);
constexpr std::size_t kCPSamples = kCPPixelIndex + kH * (kW + 1);
// One MRQP list index is 4*(kMH+1) = 12 bytes of row starts plus 2*kMH*(kMW+1) = 16 bytes of
// offsets, 28 in all; list B's row starts follow one such index, and the geometry follows three,
// 84 bytes past the header.
constexpr std::size_t kMRQPListBRowStart = kHeader + 4 * (kMH + 1) + 2 * kMH * (kMW + 1);
constexpr std::size_t kMRQPGeometry = kHeader + 3 * (4 * (kMH + 1) + 2 * kMH * (kMW + 1));
// The camera cases write at +20 inside the projection matrix, +128 for the position, +140 for the
// three direction floats and +152 for the three up floats.
constexpr std::size_t kCamera = 164;         // the capture camera record in the header
constexpr std::size_t kBlockIndex = kBlock;  // index region of a one-block index
// With the index region one block in and one block long, block-file samples begin two blocks in.
constexpr std::size_t kBlockSamples = 2 * kBlock;

// Header words used below: 4 container, 8 pixel type, 12 width, 16 height, 20 sample count, 692
// bin count, and the kind parameters from 8892.
void SetWord(Bytes& b, std::size_t offset, std::int32_t value) {
  Poke<std::int32_t>(b, offset, value);
}
void Truncate(Bytes& b, std::size_t length) {
  b.resize(length);
}

// One damage: the fixture to start from, the edit to its saved bytes, and text the single
// diagnostic line must contain.
struct Case {
  const char* name;
  Base base;
  std::function<void(Bytes&)> damage;
  const char* reason;  // part of the diagnostic line
};

const std::vector<Case>& Cases() {
  // Built once and reused. The expected numbers follow from the fixture: it has 24 samples, so a
  // header count of 23 trips the row-start total, and 8 samples per row, so a pixel offset of 9
  // passes the row.
  static const std::vector<Case> cases = {
      // Truncated files.
      {"empty file", Base::QPStream, [](Bytes& b) { Truncate(b, 0); }, "header: need 12988"},
      {"cut inside header", Base::QPStream, [](Bytes& b) { Truncate(b, 100); }, "header: need"},
      {"header only", Base::QPStream, [](Bytes& b) { Truncate(b, kHeader); }, "arrays need"},
      {"cut inside index", Base::QPStream, [](Bytes& b) { Truncate(b, kQPPixelIndex + 3); },
       "arrays need"},
      {"cut inside samples", Base::QPStream, [](Bytes& b) { Truncate(b, b.size() - 1); },
       "arrays need"},
      {"cut MRQP lists", Base::MRQPStream, [](Bytes& b) { Truncate(b, kMRQPGeometry + 5); },
       "arrays need"},
      {"block cut to 1000", Base::QPBlock, [](Bytes& b) { Truncate(b, 1000); }, "header: need"},
      {"block missing a block", Base::QPBlock, [](Bytes& b) { Truncate(b, b.size() - kBlock); },
       "implies"},
      {"block cut by a byte", Base::CPBlock, [](Bytes& b) { Truncate(b, b.size() - 1); },
       "implies"},
      {"block with extra block", Base::MRQPBlock, [](Bytes& b) { b.resize(b.size() + kBlock); },
       "implies"},
      // Bytes beyond what the header describes.
      {"junk after QP samples", Base::QPStream, [](Bytes& b) { b.resize(b.size() + 100000, 'x'); },
       "100000 bytes after the samples"},
      {"a byte after CP samples", Base::CPStream, [](Bytes& b) { b.push_back(0); },
       "1 byte after the samples"},
      {"junk after MRQP lists", Base::MRQPStream, [](Bytes& b) { b.resize(b.size() + 7); },
       "7 bytes after the samples"},
      // Lying sizes and counts.
      {"sample count too large", Base::QPStream, [](Bytes& b) { SetWord(b, 20, 25); },
       "arrays need"},
      {"sample count huge", Base::QPStream, [](Bytes& b) { SetWord(b, 20, INT32_MAX); },
       "arrays need"},
      {"sample count too small", Base::QPStream, [](Bytes& b) { SetWord(b, 20, 23); },
       "row starts total 24 samples but the header says 23"},
      {"sample count negative", Base::CPStream, [](Bytes& b) { SetWord(b, 20, -1); },
       "sample count -1 is negative"},
      {"block sample count lies", Base::QPBlock, [](Bytes& b) { SetWord(b, 20, 100000); },
       "implies"},
      {"width zero", Base::QPStream, [](Bytes& b) { SetWord(b, 12, 0); }, "not positive"},
      {"height negative", Base::CPBlock, [](Bytes& b) { SetWord(b, 16, -3); }, "not positive"},
      {"dimensions oversized", Base::QPStream,
       [](Bytes& b) {
         // A million by a million pixels needs arrays far larger than the file, so the length
         // check refuses it.
         SetWord(b, 12, 1000000);
         SetWord(b, 16, 1000000);
       },
       "arrays need"},
      {"block dimensions oversized", Base::MRQPBlock,
       [](Bytes& b) {
         // INT32_MAX squared is about 4.6e18, far beyond any 32-bit count, so this case expects
         // the size to be refused as too large.
         SetWord(b, 12, INT32_MAX);
         SetWord(b, 16, INT32_MAX);
       },
       "too large"},
      {"bin count over 1024", Base::QPStream, [](Bytes& b) { SetWord(b, 692, 1025); },
       "bin count 1025"},
      {"bin count negative", Base::MRQPBlock, [](Bytes& b) { SetWord(b, 692, -1); },
       "bin count -1"},
      // Broken index structure.
      {"row starts decrease", Base::QPStream, [](Bytes& b) { SetWord(b, kQPRowStart + 8, 5); },
       "row starts decrease at row 2"},
      {"row starts not from 0", Base::QPBlock, [](Bytes& b) { SetWord(b, kBlockIndex, 1); },
       "row starts begin at 1"},
      {"pixel offsets decrease", Base::QPStream,
       [](Bytes& b) { Poke<std::uint16_t>(b, kQPPixelIndex + 4, 1); },
       "pixel offsets decrease in row 0"},
      {"pixel offsets pass row", Base::QPStream,
       [](Bytes& b) { Poke<std::uint16_t>(b, kQPPixelIndex + 8, 9); }, "past the row's 8"},
      {"block pixel offsets decrease", Base::QPBlock,
       [](Bytes& b) { Poke<std::uint16_t>(b, kBlockIndex + 4 * (kH + 1) + 2, 7); },
       "pixel offsets decrease"},
      {"CP counts short", Base::CPStream, [](Bytes& b) { Poke<std::uint8_t>(b, kCPPixelIndex, 1); },
       "pixel counts of row 0 add up to 7"},
      {"CP bin out of range", Base::CPStream,
       [](Bytes& b) { Poke<std::uint8_t>(b, kCPSamples + 4 * 5 + 3, 4); },
       "sample 5 has bin 4 but the image has 4 bins"},
      {"CP block bin out of range", Base::CPBlock,
       [](Bytes& b) { Poke<std::uint8_t>(b, kBlockSamples + 4 * 23 + 3, 200); }, "has bin 200"},
      // MRQP lists.
      {"MRQP list totals disagree", Base::MRQPStream,
       [](Bytes& b) {
         // Adds one to the second kind word and takes one from the third, keeping their sum, so
         // only comparing list B with its own row starts can catch it.
         SetWord(b, 8892 + 4, Peek<std::int32_t>(b, 8892 + 4) + 1);
         SetWord(b, 8892 + 8, Peek<std::int32_t>(b, 8892 + 8) - 1);
       },
       "list B: row starts total"},
      {"MRQP list D differs", Base::MRQPStream,
       [](Bytes& b) { SetWord(b, 8892 + 12, Peek<std::int32_t>(b, 8892) + 1); }, "list D"},
      {"MRQP negative list", Base::MRQPBlock, [](Bytes& b) { SetWord(b, 8892 + 8, -4); },
       "list C: length -4"},
      {"MRQP list B row start decreases", Base::MRQPStream,
       [](Bytes& b) { SetWord(b, kMRQPListBRowStart + 4, -1); }, "list B: row starts decrease"},
      {"MRQP popcount mismatch", Base::MRQPStream,
       [](Bytes& b) {
         // Geometry records are 8 bytes with the masks word at +4; flipping bit 0 of the first
         // record's masks changes its popcount by one.
         auto masks = Peek<std::uint32_t>(b, kMRQPGeometry + 4);
         Poke<std::uint32_t>(b, kMRQPGeometry + 4, masks ^ 1u);  // one 4x4 texel more or less
       },
       "pixel (0, 0): masks cover"},
      {"MRQP block 2x2 popcount mismatch", Base::MRQPBlock,
       [](Bytes& b) {
         // Masks of record 11 = kMW*kMH*kSpp - 1, the last one, at 8*11 + 4 = 92 bytes into the
         // samples; flipping bit 16 makes pixel (2, 1) the one reported.
         const std::size_t last = kBlockSamples + 8 * (kMW * kMH * kSpp - 1) + 4;
         Poke<std::uint32_t>(b, last, Peek<std::uint32_t>(b, last) ^ 0x10000u);
       },
       "pixel (2, 1): masks cover"},
      // Type confusion.
      {"block header in a stream file", Base::QPStream, [](Bytes& b) { SetWord(b, 4, 2); },
       "shorter than its header block"},
      {"stream header in a block file", Base::QPBlock, [](Bytes& b) { SetWord(b, 4, 1); },
       "row starts total 0"},
      {"QP file claims CP", Base::QPStream, [](Bytes& b) { SetWord(b, 8, 3); }, ""},
      {"binary file claims the quad container", Base::QPStream, [](Bytes& b) { SetWord(b, 4, 5); },
       "RTQuad"},
      // Capture cameras no view can be placed from.
      {"camera position not a number", Base::QPStream,
       [](Bytes& b) { Poke<float>(b, kCamera + 128, std::nanf("")); }, "not finite"},
      {"camera projection infinite", Base::MRQPBlock,
       [](Bytes& b) { Poke<float>(b, kCamera + 20, INFINITY); }, "not finite"},
      {"camera direction zero", Base::CPBlock,
       [](Bytes& b) {
         for (int i = 0; i < 3; ++i) Poke<float>(b, kCamera + 140 + 4 * i, 0.0f);
       },
       "direction is zero"},
      {"camera up along the direction", Base::CPStream,
       [](Bytes& b) {
         // Up becomes twice the direction, so it is exactly parallel to it.
         for (int i = 0; i < 3; ++i)
           Poke<float>(b, kCamera + 152 + 4 * i, 2.0f * Peek<float>(b, kCamera + 140 + 4 * i));
       },
       "parallel to its direction"},
  };
  return cases;
}

// For each case: save a fresh fixture, damage its bytes into a second file, then load that file
// once as a new image and once into an image that already holds the good file.
TEST(DamagedFiles, AreRefusedWithTheirReasonAndLeaveLoadedImagesAlone) {
  ScenesTempFolder dir;
  for (const Case& c : Cases()) {
    SCOPED_TRACE(c.name);
    const auto good = dir / "good.tav";
    const auto bad = dir / "bad.tav";
    auto base = MakeBase(c.base);
    ASSERT_TRUE(base);
    ASSERT_TRUE(base->Save(good));
    Bytes bytes = ReadBytes(good);
    c.damage(bytes);
    WriteBytes(bad, bytes);

    // Through the generic loader.
    {
      // Collects the diagnostic lines written while it lives, so each block sees only its own
      // load's output.
      DebugCapture capture;
      EXPECT_FALSE(LoadImage(bad));
      const auto lines = capture.Lines();
      // Exactly one line is required: a refusal that logs a follow-on error fails here, and so
      // does one that logs nothing.
      ASSERT_EQ(lines.size(), 1u) << capture.Text();
      EXPECT_NE(lines[0].find(bad.string()), std::string::npos) << lines[0];
      // An empty reason, as in "QP file claims CP", is found at position 0 by std::string::find,
      // so that case checks only the line count and the file name.
      EXPECT_NE(lines[0].find(c.reason), std::string::npos) << lines[0];
    }
    // Into an image that already holds the good file: it must stay as it was.
    auto keeper = LoadImage(good);
    ASSERT_TRUE(keeper);
    {
      DebugCapture capture;
      EXPECT_FALSE(keeper->Load(bad));
      EXPECT_EQ(capture.Lines().size(), 1u) << capture.Text();
    }
    // Compared with the fixture that was saved, not with a reload, so any change left by the
    // failed Load shows.
    EXPECT_TRUE(SameImage(*keeper, *base));
    EXPECT_EQ(keeper->Width(), base->Width());
  }
}

}  // namespace
}  // namespace tav
