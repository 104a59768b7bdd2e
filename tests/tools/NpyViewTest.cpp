// Depth views whose depth image is a NumPy array: damaged or hostile files, and headers that
// are no plain 2-D array of the elements a depth map holds, refused saying where and why.
// (The arrays read, in every element type, order and byte order: DepthMapFormatsTest.)
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "DepthMapFixtures.h"
#include "image/Png.h"
#include "image/TempFolder.h"
#include "make/DepthViews.h"
#include "make/ViewNpy.h"

namespace tav::make {
namespace {

namespace fs = std::filesystem;
using testing::NpyDict;
using testing::NpyFile;
using testing::ScenesTempFolder;

TEST(NpyView, DamagedFilesAreRefusedSayingWhereAndWhy) {
  ScenesTempFolder folder;
  const std::string data(48, '\0');  // 4x3 floats
  const std::string good = NpyFile(NpyDict("<f4", "(3, 4)", false), data);
  auto dict = [&](const std::string& text) { return NpyFile(text, data); };
  auto shaped = [&](const std::string& shape) { return dict(NpyDict("<f4", shape, false)); };
  // A header whose length field says more than it holds, and one too long to be a map's.
  std::string pastEnd = good;
  pastEnd[9] = 1;
  const std::string longHeader =
      NpyFile(std::string(70000, ' ') + NpyDict("<f4", "(3, 4)", false), data, 2);
  std::string version4 = good;
  version4[6] = 4;
  std::string noNewline = good;
  noNewline[good.size() - data.size() - 1] = ' ';
  std::string control = good;
  control[12] = '\x01';
  struct Case {
    const char* name;
    std::string bytes;
    const char* message;
  } const cases[] = {
      {"data cut short", good.substr(0, good.size() - 1),
       "NPY data of D: a (3, 4) array of 4-byte elements needs 48 bytes after the header; the "
       "file holds 47"},
      {"data too long", good + "x", "needs 48 bytes after the header; the file holds 49"},
      {"a PNG named .npy", "\x89PNG\r\n\x1a\n",
       "NPY header of D: starts with \"?PNG??\", not \"\\x93NUMPY\": the file is no NumPy array"},
      {"an empty file", "", "cannot read D: the file is empty"},
      {"only the magic", "\x93NUMPY\x01", "ends before the header's length"},
      {"version 4.0", version4, "version 4.0; versions 1.0, 2.0 and 3.0 are read"},
      {"a header past the end", pastEnd, "bytes long, past the file's end"},
      {"a header too long", longHeader, "bytes long, more than the 65536 read"},
      {"no newline at the header's end", noNewline, "does not end in a newline"},
      {"a control byte in the header", control, "byte 2 of the header is no printable character"},
      {"no dict", dict("['descr', '<f4']"), "is no dict literal: found \"['descr', '<\" at byte 0"},
      {"an unknown key", dict("{'descr': '<f4', 'fortran_order': False, 'shape': (3, 4), 'x': 1}"),
       "key \"x\" is not one of 'descr', 'fortran_order' and 'shape'"},
      {"a key twice", dict("{'descr': '<f4', 'descr': '<f4'}"), "key \"descr\" is given twice"},
      {"no shape", dict("{'descr': '<f4', 'fortran_order': False}"), "has no 'shape'"},
      {"no colon", dict("{'descr' '<f4'}"), "expected ':' after a key"},
      {"no comma", dict("{'descr': '<f4' 'shape': (3, 4)}"), "expected ',' or '}'"},
      {"an unclosed string", dict("{'descr: '<f4'}"), "key \"descr: \" is not one of"},
      {"an escape", dict("{'descr': '<f\\4'}"), "holds an escape"},
      {"signed integers", dict(NpyDict("<i4", "(3, 4)", false)),
       "descr \"<i4\" is no element a depth map holds"},
      {"a record type", dict("{'descr': [('z', '<f4')], 'fortran_order': False, 'shape': (3,)}"),
       "expected a quoted string, found \"[('z', '<f4'\" at byte 10"},
      {"an order neither True nor False", dict("{'descr': '<f4', 'fortran_order': 0}"),
       "fortran_order \"\" is neither True nor False"},
      {"one axis", shaped("(12,)"),
       "shape (12) is no depth map: height x width, or height x "
       "width x 1"},
      {"three channels", shaped("(3, 4, 3)"), "shape (3, 4, 3) is no depth map"},
      {"more axes than a map has", shaped("(1, 1, 3, 4, 1)"), "shape has more than 4 axes"},
      {"a shape of words", shaped("(three, 4)"), "shape holds \"three, 4)"},
      {"an axis of 0", shaped("(0, 4)"), "shape has an axis of 0"},
      {"huge axes", shaped("(100000, 100000)"),
       "shape (100000, 100000) holds more than the 67108864 pixels"},
      {"an axis beyond any integer", shaped("(99999999999999999999999, 4)"),
       "shape (18446744073709551615, 4) holds more than"},
      {"text after the dict", dict(NpyDict("<f4", "(3, 4)", false) + " x"), "holds \"x"},
  };
  EXPECT_TRUE(WritePng((folder / "colour.png").string(), FrameBuffer(4, 3, 0x808080)));
  const fs::path path = folder.Write(
      "v.view",
      "colour colour.png\ndepth d.npy\nintrinsics 40 40 1.5 1\neye 0 0 5\nlook-at 0 0 0\n");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path npy = folder.Write("d.npy", c.bytes);
    DepthView view;
    std::string error;
    EXPECT_FALSE(LoadDepthView(path, view, error));
    std::string message = c.message;
    if (size_t at = message.find(" D"); at != std::string::npos)
      message.replace(at + 1, 1, npy.string());
    EXPECT_NE(error.find(message), std::string::npos) << error;
    EXPECT_EQ(error.find('\n'), std::string::npos) << error;
  }
}

}  // namespace
}  // namespace tav::make
