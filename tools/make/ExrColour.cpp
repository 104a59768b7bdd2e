/*
 * Reads an EXR's colour picture into 8-bit sRGB. ChooseColourChannels picks the layer holding the
 * picture, and ChooseExrColour checks that its channels are full-resolution floats. ReadExrBands
 * then decodes bands of rows into float planes, which ColourBands::Add converts into packed RGB
 * and alpha for the data window, and Place sets them in the display window once every band has
 * been read. LinearToSrgb8 finds each code from 255 thresholds, starting from a table indexed by a
 * float's top 16 bits. The depth-and-colour reader puts the depth channel in front, so a single
 * decoding feeds both pictures.
 */
#include "ExrColour.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <set>
#include <utility>

#include "ExrFile.h"
#include "ModelFiles.h"

namespace tav::make {

namespace {

// A layer's name as a message shows it.
std::string ShownLayer(const std::string& layer) {
  // An empty layer name stands for channels with no dot in their names.
  return layer.empty() ? "the top of the file" : "layer " + ShownName(layer);
}

std::string ShownLayers(const std::vector<std::string>& layers) {
  std::string list;
  for (std::size_t i = 0; i < layers.size(); ++i) list += (i ? ", " : "") + ShownLayer(layers[i]);
  return list;
}

// The channel `part` of a layer: "R" at the top, "ViewLayer.Combined.R" in a layer.
std::string InLayer(const std::string& layer, const char* part) {
  return layer.empty() ? part : layer + "." + part;
}

// The layers that hold a picture (R, G and B, or Y), but those of depth.
std::vector<std::string> PictureLayers(const std::set<std::string>& names) {
  // A set, so a layer met through both its R and its Y is kept once and the result comes out
  // sorted.
  std::set<std::string> layers;
  for (const std::string& name : names) {
    const std::string_view last = LastPart(name);
    // Every picture layer has an R or a Y channel, so looking only at those names reaches each
    // one.
    if (last != "R" && last != "Y") continue;
    const std::string layer(LayerOf(name));
    const bool rgb = names.count(InLayer(layer, "R")) && names.count(InLayer(layer, "G")) &&
                     names.count(InLayer(layer, "B"));
    if ((rgb || names.count(InLayer(layer, "Y"))) && !InDepthLayer(name)) layers.insert(layer);
  }
  return {layers.begin(), layers.end()};
}

// The 255 linear values at which the 8-bit sRGB code steps up: code k + 1 from the value whose
// sRGB is (k + 0.5) / 255 on.
std::array<double, 255> SrgbSteps() {
  std::array<double, 255> steps{};
  for (int k = 0; k < 255; ++k) {
    const double srgb = (k + 0.5) / 255.0;
    // For k = 0, sRGB 0.5/255 ≈ 0.00196 is below 0.04045, so the step is about 0.000152. A linear
    // value at or above steps[k] gets at least code k + 1.
    steps[std::size_t(k)] = srgb <= 0.04045 ? srgb / 12.92 : std::pow((srgb + 0.055) / 1.055, 2.4);
  }
  return steps;
}

std::uint8_t Alpha8(float alpha) {
  if (!std::isfinite(alpha)) return 0;
  // lround rounds half away from zero: alpha 0.5 gives 127.5, then 128.
  return std::uint8_t(std::lround(double(std::clamp(alpha, 0.0f, 1.0f)) * 255.0));
}

// Keeps the colours of the bands read (the planes from `first` on: red, green, blue, then
// alpha when there is one), growing with them.
struct ColourBands {
  // width and total are the data window's, and first is the index of the red plane among those a
  // band hands over.
  std::size_t width = 0, total = 0, first = 0;
  bool alpha = false;
  std::vector<std::uint32_t> pixels;
  std::vector<std::uint8_t> alphas;

  void Add(int top, int rows, const std::vector<const float*>& planes) {
    // top counts rows from the data window's top. With width 100, top 16 and rows 16, this band
    // fills offsets 1600 to 3199.
    const std::size_t from = std::size_t(top) * width, to = from + std::size_t(rows) * width;
    // The buffers grow to cover this band before it is written; total is the whole data window's
    // pixel count.
    GrowTo(pixels, to, total);
    if (alpha) GrowTo(alphas, to, total);
    const float *red = planes[first], *green = planes[first + 1], *blue = planes[first + 2];
    for (std::size_t i = 0; i < to - from; ++i) {
      float r = red[i], g = green[i], b = blue[i];
      if (alpha) {
        const float a = planes[first + 3][i];
        alphas[from + i] = Alpha8(a);
        // Only alpha strictly between 0 and 1 divides, so alpha 0 never divides by zero. For
        // example, r 0.25 with a 0.5 becomes 0.5.
        if (a > 0.0f && a < 1.0f) r /= a, g /= a, b /= a;
      }
      // Packed as 0xRRGGBB, with the top byte zero.
      pixels[from + i] = std::uint32_t(LinearToSrgb8(r)) << 16 |
                         std::uint32_t(LinearToSrgb8(g)) << 8 | LinearToSrgb8(b);
    }
  }

  void Place(const ExrHeader& header, ColourPicture& out) {
    out.width = int(WindowWidth(header.display));
    out.height = int(WindowHeight(header.display));
    // The buffers are moved out, so Place is called once, after the last band.
    out.pixels = InDisplayWindow(std::move(pixels), header.data, header.display, 0u);
    out.alpha =
        alpha ? InDisplayWindow(std::move(alphas), header.data, header.display, std::uint8_t{0})
              : std::vector<std::uint8_t>();
  }
};

// The colour channels of the file, checked as floats, in the order ColourBands reads them.
bool ChooseExrColour(const ExrHeader& header, const std::string& name, const std::string& layer,
                     std::vector<std::string>& channels, std::string& error) {
  ExrColourChannels chosen;
  std::string problem;
  if (ChooseColourChannels(header.names, layer, chosen, problem)) {
    channels = {chosen.red, chosen.green, chosen.blue};
    if (!chosen.alpha.empty()) channels.push_back(chosen.alpha);
    // The assignment inside the test keeps the first channel's problem. A grey picture's Y is
    // checked three times, to the same effect each time.
    for (const std::string& channel : channels)
      if (!(problem = FloatChannelProblem(header, channel, "colours")).empty()) break;
  }
  if (problem.empty()) return true;
  // error is left untouched on success.
  error = "EXR header of " + name + ": " + problem;
  return false;
}

ColourBands ColourReader(const ExrHeader& header, const std::vector<std::string>& channels,
                         std::size_t first) {
  ColourBands bands;
  bands.width = std::size_t(WindowWidth(header.data));
  bands.total = bands.width * std::size_t(WindowHeight(header.data));
  bands.first = first;
  // Four planes from first are R, G, B and A. With the depth in front, first is 1 and five
  // channels mean alpha.
  bands.alpha = channels.size() - first == 4;
  return bands;
}

}  // namespace

bool ChooseColourChannels(const std::vector<std::string>& names, const std::string& layer,
                          ExrColourChannels& chosen, std::string& problem) {
  const std::set<std::string> all(names.begin(), names.end());
  const std::vector<std::string> layers = PictureLayers(all);
  std::vector<std::string> met;
  if (!layer.empty()) {
    // A named layer must be one of the picture layers; a depth layer or a channel-less name is
    // refused here.
    if (std::find(layers.begin(), layers.end(), layer) == layers.end()) {
      problem = "no colour channels in layer " + ShownName(layer) +
                " (colour-layer; R, G and B, or Y); its channels: " + ShownNames(names);
      return false;
    }
    met = {layer};
  } else {
    using Rule = bool (*)(const std::string&, std::size_t);
    // The rules are tried in order, and the first one that any layer meets stops the search, even
    // if several layers meet it.
    const Rule rules[] = {
        [](const std::string& name, std::size_t) { return name.empty(); },
        [](const std::string& name, std::size_t) {
          return !name.empty() && IsWordOf(LastPart(name), {"combined", "beauty", "colour", "color",
                                                            "rgb", "rgba", "image"});
        },
        [](const std::string&, std::size_t count) { return count == 1; },
    };
    for (Rule rule : rules) {
      for (const std::string& candidate : layers)
        if (rule(candidate, layers.size())) met.push_back(candidate);
      if (!met.empty()) break;
    }
    // No rule met with several layers: all of them are listed as ambiguous. With no layers at all,
    // met stays empty.
    if (met.empty() && layers.size() > 1) met = layers;
    if (met.size() > 1) {
      problem = "several colour pictures: " + ShownLayers(met) + " (name one with colour-layer)";
      return false;
    }
    if (met.empty()) {
      problem =
          "no colour channels (R, G and B, or Y, in a layer or not) among " + ShownNames(names);
      return false;
    }
  }
  // Exactly one layer is left here.
  const std::string& picked = met[0];
  // A layer may hold Y beside an R without its G and B: grey then.
  if (all.count(InLayer(picked, "R")) && all.count(InLayer(picked, "G")) &&
      all.count(InLayer(picked, "B"))) {
    chosen.red = InLayer(picked, "R");
    chosen.green = InLayer(picked, "G");
    chosen.blue = InLayer(picked, "B");
  } else if (all.count(InLayer(picked, "RY")) || all.count(InLayer(picked, "BY"))) {
    problem = ShownLayer(picked) + " holds luminance and chroma (Y, RY, BY); save its colours " +
              "as R, G and B";
    return false;
  } else {
    // Grey: the same channel three times; ReadExrBands decodes it into one plane.
    chosen.red = chosen.green = chosen.blue = InLayer(picked, "Y");
  }
  chosen.alpha = all.count(InLayer(picked, "A")) ? InLayer(picked, "A") : "";
  return true;
}

std::uint8_t LinearToSrgb8(float linear) {
  // The code at the low end of each run of floats sharing their top 16 bits (sign, exponent and
  // 7 bits of mantissa, under 1% wide), then the steps within the run compared exactly: a run is
  // narrower than the codes' steps, so at most one or two remain.
  static const std::array<double, 255> kSteps = SrgbSteps();
  // For each of the 65536 runs, the code of its lowest float is the count of steps at or below it.
  // Runs whose lowest value is not positive or not finite get 0.
  static const std::vector<std::uint8_t> kRunCodes = [] {
    std::vector<std::uint8_t> codes(1 << 16);
    for (std::uint32_t run = 0; run < codes.size(); ++run) {
      const float low = std::bit_cast<float>(run << 16);
      codes[run] = !(low > 0.0f) || !std::isfinite(low)
                       ? 0
                       : std::uint8_t(std::upper_bound(kSteps.begin(), kSteps.end(), double(low)) -
                                      kSteps.begin());
    }
    return codes;
  }();
  // Zero, negatives, NaN and both infinities give 0; values above 1 end at 255 through the loop
  // below.
  if (!(linear > 0.0f) || !std::isfinite(linear)) return 0;
  // For linear 1.0, the run's low value is 1.0 itself, which already passes all 255 steps, so code
  // is 255 and the loop does nothing.
  unsigned code = kRunCodes[std::bit_cast<std::uint32_t>(linear) >> 16];
  while (code < 255 && double(linear) >= kSteps[code]) ++code;
  return std::uint8_t(code);
}

bool ReadExrColour(std::string_view bytes, const std::string& name, const std::string& layer,
                   ColourPicture& out, std::string& error) {
  ExrHeader header;
  std::vector<std::string> channels;
  if (!OpenExrHeader(bytes, name, header, error) ||
      !ChooseExrColour(header, name, layer, channels, error))
    return false;
  // first is 0 because the list holds only colour channels.
  ColourBands colour = ColourReader(header, channels, 0);
  if (!ReadExrBands(
          bytes, name, header, channels,
          [&](int top, int rows, const std::vector<const float*>& planes) {
            colour.Add(top, rows, planes);
          },
          error))
    return false;
  // Reached only when every band has decoded.
  colour.Place(header, out);
  return true;
}

bool ReadExrColourFile(const std::filesystem::path& path, const std::string& layer,
                       ColourPicture& out, std::string& error) {
  return ParseDepthMapFile(path, error, [&](std::string_view bytes) {
    // path.string() names the file in messages.
    return ReadExrColour(bytes, path.string(), layer, out, error);
  });
}

bool ReadExrDepthAndColourFile(const std::filesystem::path& path, const std::string& depthChannel,
                               const std::string& layer, DepthPicture& depth, ColourPicture& colour,
                               std::string& error) {
  return ParseDepthMapFile(path, error, [&](std::string_view bytes) {
    const std::string name = path.string();
    ExrHeader header;
    std::string chosen;
    std::vector<std::string> channels;
    if (!OpenExrHeader(bytes, name, header, error) ||
        !ChooseExrDepth(header, name, depthChannel, chosen, error) ||
        !ChooseExrColour(header, name, layer, channels, error))
      return false;
    // Depth goes in front, so plane 0 is the depth's, as DepthBands is told below, and colour
    // starts at 1, as ColourReader is told.
    channels.insert(channels.begin(), chosen);
    std::vector<float> depths;
    const ExrBand depthBands = DepthBands(header, 0, depths);
    ColourBands colourBands = ColourReader(header, channels, 1);
    if (!ReadExrBands(
            bytes, name, header, channels,
            [&](int top, int rows, const std::vector<const float*>& planes) {
              // Both readers take the band's planes before the next band overwrites them.
              depthBands(top, rows, planes);
              colourBands.Add(top, rows, planes);
            },
            error))
      return false;
    // Both pictures are placed only after every band has succeeded.
    PlaceDepths(header, std::move(depths), depth);
    colourBands.Place(header, colour);
    return true;
  });
}

}  // namespace tav::make
