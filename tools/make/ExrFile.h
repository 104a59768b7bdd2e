// The parts of reading an OpenEXR file that the depth and the colour of a view share: the
// header walked and checked against the file's bytes, the chunks checked against what their
// bytes can decode to, and the pixels read through the library a band of rows at a time.
// Internal to the import readers (ViewExr.h and ExrColour.h are their faces): it needs the
// library's headers.
#pragma once

#include <Imath/ImathBox.h>
#include <OpenEXR/ImfHeader.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "ExrChunks.h"
#include "ViewPng.h"

namespace tav::make {

// A single-part file's header, once checked.
struct ExrHeader {
  Imf::Header header;
  bool tiled = false;
  Imath::Box2i data, display;
  std::vector<std::string> names;  // the channels', in the file's (sorted) order
  int bandRows = 1;                // rows of the data window read at once
};

// Walks and parses the header of a single-part file held in bytes, and checks it before the
// library allocates anything for the pixels: its attributes against the bytes, the windows
// against the limits of a map and of the bytes, and every chunk's place and size against the
// file and against what its bytes can decode to. False with "EXR header of NAME: ..." or,
// for the chunks, "EXR pixels of NAME: ...".
bool OpenExrHeader(std::string_view bytes, const std::string& name, ExrHeader& out,
                   std::string& error);

// Empty when the channel holds floats (half or single) with a value for every pixel; else why
// not, for a channel of `what` ("depths", "colours").
[[nodiscard]] std::string FloatChannelProblem(const ExrHeader& header, const std::string& channel,
                                              const char* what);

// The rows top..top+rows-1 of the data window (0 its top row), one plane of rows x width floats
// for each channel asked for, in their order.
using ExrBand = std::function<void(int top, int rows, const std::vector<const float*>& planes)>;

// Reads the channels as floats, a band of rows at a time from the top, each handed to `band`
// before the next is read. The library's exceptions are caught: false with "EXR pixels
// of NAME: ...".
bool ReadExrBands(std::string_view bytes, const std::string& name, const ExrHeader& header,
                  const std::vector<std::string>& channels, const ExrBand& band,
                  std::string& error);

// Makes room for `needed` values in a picture that grows as its bands are read, doubling up
// to the `total` it will hold: what a file makes us allocate follows what it really decodes.
template <class T>
void GrowTo(std::vector<T>& values, std::size_t needed, std::size_t total) {
  if (values.capacity() < needed)
    values.reserve(std::min(total, std::max(needed, 2 * values.capacity())));
  values.resize(needed);
}

// The data window's values (rows top first) placed in a picture of the display window,
// `outside` where the data window does not reach.
template <class T>
std::vector<T> InDisplayWindow(std::vector<T> values, const Imath::Box2i& data,
                               const Imath::Box2i& display, T outside) {
  if (data == display) return values;
  const std::int64_t width = WindowWidth(data), displayWidth = WindowWidth(display),
                     displayHeight = WindowHeight(display);
  std::vector<T> shown(std::size_t(displayWidth * displayHeight), outside);
  const std::int64_t left = std::max(data.min.x, display.min.x),
                     right = std::min(data.max.x, display.max.x);
  for (std::int64_t y = std::max(data.min.y, display.min.y);
       y <= std::min(data.max.y, display.max.y) && left <= right; ++y) {
    const T* from = values.data() + (y - data.min.y) * width + (left - data.min.x);
    std::copy(from, from + (right - left + 1),
              shown.begin() + (y - display.min.y) * displayWidth + (left - display.min.x));
  }
  return shown;
}

// A channel's name in a message: quoted, printable, and no longer than a message needs; and a
// list of names, the first few of them.
[[nodiscard]] std::string ShownName(std::string_view name);
[[nodiscard]] std::string ShownNames(const std::vector<std::string>& names);

// The part of a channel's name after its last dot (the whole name where it has none), and the
// part before it (empty where it has none).
[[nodiscard]] std::string_view LastPart(std::string_view name);
[[nodiscard]] std::string_view LayerOf(std::string_view name);

// Whether a word is one in `words` (lower case), in any case.
[[nodiscard]] bool IsWordOf(std::string_view word, std::initializer_list<std::string_view> words);

// The depth of a view (ViewExr.cpp) in parts, so that a file's depth and colour are read in one
// pass: the depth channel chosen (ChooseDepthChannel) and checked, a band reader that keeps
// its values (the `plane`th of those read), and the kept values placed in the display window.
bool ChooseExrDepth(const ExrHeader& header, const std::string& name, const std::string& wanted,
                    std::string& chosen, std::string& error);
[[nodiscard]] ExrBand DepthBands(const ExrHeader& header, std::size_t plane,
                                 std::vector<float>& values);
void PlaceDepths(const ExrHeader& header, std::vector<float> values, DepthPicture& out);

// Whether a part of the name before its last is a depth word: a channel of a depth layer
// ("ViewLayer.Depth.R").
[[nodiscard]] bool InDepthLayer(std::string_view name);

}  // namespace tav::make
