// Writes the compressed and tiled OpenEXR seeds of the EXR fuzz target (fuzz/make-corpus.sh
// runs it; the uncompressed seeds are written byte by byte there): small pictures of a depth
// and a colour under each of the library's compressions, tiled, and in a renderer's layers.
// usage: tav_exr_seeds FOLDER   (built with the tests, beside their EXR writer)
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "DepthMapFixtures.h"

namespace {

using tav::testing::ExrChannel;
using tav::testing::ExrLayout;
using tav::testing::Stored;

// A depth (a slope, a hole, a renderer's background) and a colour, `layer` before each name.
std::vector<ExrChannel> Channels(int width, int height, const std::string& colour,
                                 const std::string& depth, bool alpha, bool grey) {
  const std::size_t count = std::size_t(width) * height;
  std::vector<float> z(count), red(count), green(count), blue(count), a(count, 1.0f);
  for (std::size_t i = 0; i < count; ++i) {
    z[i] = 2.0f + 0.25f * float(i % std::size_t(width)) + 0.125f * float(i / std::size_t(width));
    red[i] = float(i % 7) / 6.0f;
    green[i] = float(i % 5) / 4.0f;
    blue[i] = 0.18f;
  }
  z[1] = 0.0f;
  z[count - 1] = 1e10f;
  a[2] = 0.0f;
  a[3] = 0.5f;
  std::vector<ExrChannel> channels = {{depth + "Z", Imf::FLOAT, z}};
  if (grey) {
    channels.push_back({colour + "Y", Imf::HALF, green});
  } else {
    channels.push_back({colour + "R", Imf::HALF, red});
    channels.push_back({colour + "G", Imf::HALF, green});
    channels.push_back({colour + "B", Imf::HALF, blue});
  }
  if (alpha) channels.push_back({colour + "A", Imf::HALF, a});
  return channels;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: tav_exr_seeds FOLDER\n");
    return 2;
  }
  const std::filesystem::path folder = argv[1];
  struct Seed {
    const char* file;
    ExrLayout layout;
    const char *colour, *depth;
    bool alpha, grey;
  };
  ExrLayout inside = Stored(true, Imf::ZIP_COMPRESSION);
  inside.left = 1;
  inside.top = 1;
  inside.display = Imath::Box2i({0, 0}, {6, 5});
  const Seed seeds[] = {
      {"zip.exr", Stored(false, Imf::ZIP_COMPRESSION), "", "", false, false},
      {"zips.exr", Stored(false, Imf::ZIPS_COMPRESSION), "", "", true, false},
      {"rle.exr", Stored(false, Imf::RLE_COMPRESSION), "", "", false, true},
      {"piz.exr", Stored(false, Imf::PIZ_COMPRESSION), "", "", true, false},
      {"pxr24.exr", Stored(false, Imf::PXR24_COMPRESSION), "", "", false, true},
      {"b44.exr", Stored(false, Imf::B44_COMPRESSION), "", "", false, false},
      {"b44a.exr", Stored(false, Imf::B44A_COMPRESSION), "", "", true, false},
      {"dwaa.exr", Stored(false, Imf::DWAA_COMPRESSION), "", "", false, false},
      {"dwab.exr", Stored(false, Imf::DWAB_COMPRESSION), "", "", true, false},
      {"tiled-piz.exr", Stored(true, Imf::PIZ_COMPRESSION), "", "", false, false},
      {"layers.exr", inside, "ViewLayer.Combined.", "ViewLayer.Depth.", true, false},
      {"rgba.exr", Stored(false, Imf::NO_COMPRESSION), "", "", true, false},
  };
  for (const Seed& seed : seeds)
    tav::testing::WriteExr(folder / seed.file, 5, 4,
                           Channels(5, 4, seed.colour, seed.depth, seed.alpha, seed.grey),
                           seed.layout);
  return 0;
}
