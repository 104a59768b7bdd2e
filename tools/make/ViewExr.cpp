/*
 * Reads one depth channel of an EXR into a picture the size of its display window. ReadExr opens
 * the header, ChooseExrDepth picks the channel by name and checks that it holds floats,
 * ReadExrBands passes bands of rows to the DepthBands callback that fills one vector, and
 * PlaceDepths sets that data window inside the display window. Any failure stops the chain with
 * error set.
 */
#include "ViewExr.h"

#include <algorithm>
#include <limits>
#include <utility>

#include "ExrFile.h"
#include "ModelFiles.h"
#include "platform/FileNames.h"

namespace tav::make {

namespace {

bool IsDepthWord(std::string_view word) {
  return IsWordOf(word, {"z", "depth", "distance"});
}

}  // namespace

bool InDepthLayer(std::string_view name) {
  // Walks outward through each layer LayerOf gives until none is left, so "ViewLayer.Depth.R"
  // counts through its "Depth" layer.
  for (std::string_view layer = LayerOf(name); !layer.empty(); layer = LayerOf(layer))
    if (IsDepthWord(LastPart(layer))) return true;
  return false;
}

bool IsExrFile(const std::filesystem::path& path) {
  return LowerExtension(path) == ".exr";
}

bool ChooseDepthChannel(const std::vector<std::string>& names, const std::string& wanted,
                        std::string& chosen, std::string& problem) {
  // A named channel must match exactly, and no rule is tried when it does not.
  if (!wanted.empty()) {
    if (std::find(names.begin(), names.end(), wanted) != names.end()) {
      chosen = wanted;
      return true;
    }
    problem =
        "no channel " + ShownName(wanted) + " (depth-channel); its channels: " + ShownNames(names);
    return false;
  }
  using Rule = bool (*)(const std::string&, std::size_t);
  // The first rule that any channel meets decides; a later rule runs only when no channel met the
  // earlier ones.
  const Rule rules[] = {
      [](const std::string& name, std::size_t) { return IsDepthWord(name); },
      [](const std::string& name, std::size_t) {
        return name.find('.') != std::string::npos && IsDepthWord(LastPart(name));
      },
      [](const std::string& name, std::size_t) {
        const std::string_view last = LastPart(name);
        return (last == "V" || last == "Y" || last == "R") && InDepthLayer(name);
      },
      [](const std::string& name, std::size_t) { return name == "Y"; },
      [](const std::string& name, std::size_t) { return name == "R"; },
      [](const std::string&, std::size_t count) { return count == 1; },
  };
  for (Rule rule : rules) {
    std::vector<std::string> met;
    for (const std::string& name : names)
      if (rule(name, names.size())) met.push_back(name);
    if (met.size() == 1) {
      chosen = met[0];
      return true;
    }
    // Two channels "depth" and "distance" both meet the first rule, so the file is refused even
    // though later rules never run.
    if (met.size() > 1) {
      problem = "several depth channels: " + ShownNames(met) + " (name one with depth-channel)";
      return false;
    }
  }
  problem = "no depth channel (Z, depth, distance, a layer's Z or V, Y or R) among " +
            ShownNames(names) + " (name one with depth-channel)";
  return false;
}

// Row counts and offsets come from the data window; values is captured by reference, so it must
// outlive every band the callback receives.
ExrBand DepthBands(const ExrHeader& header, std::size_t plane, std::vector<float>& values) {
  const auto width = std::size_t(WindowWidth(header.data)),
             total = width * std::size_t(WindowHeight(header.data));
  return
      [plane, &values, width, total](int top, int rows, const std::vector<const float*>& planes) {
        // A band at top 16 of 16 rows in a 640-wide window fills floats 10240 to 20479.
        GrowTo(values, (std::size_t(top) + std::size_t(rows)) * width, total);
        std::copy_n(planes[plane], std::size_t(rows) * width,
                    values.begin() + std::ptrdiff_t(std::size_t(top) * width));
      };
}

// NaN marks every display pixel that the data window does not cover.
void PlaceDepths(const ExrHeader& header, std::vector<float> values, DepthPicture& out) {
  out.width = int(WindowWidth(header.display));
  out.height = int(WindowHeight(header.display));
  out.values = InDisplayWindow(std::move(values), header.data, header.display,
                               std::numeric_limits<float>::quiet_NaN());
}

bool ChooseExrDepth(const ExrHeader& header, const std::string& name, const std::string& wanted,
                    std::string& chosen, std::string& error) {
  std::string problem;
  // The assignment runs only once a channel is chosen; an empty FloatChannelProblem result means
  // the channel can be read as depths.
  if (!ChooseDepthChannel(header.names, wanted, chosen, problem) ||
      !(problem = FloatChannelProblem(header, chosen, "depths")).empty()) {
    error = "EXR header of " + name + ": " + problem;
    return false;
  }
  return true;
}

bool ReadExr(std::string_view bytes, const std::string& name, const std::string& channel,
             DepthPicture& out, std::string& error) {
  ExrHeader header;
  std::string chosen;
  return OpenExrHeader(bytes, name, header, error) &&
         ChooseExrDepth(header, name, channel, chosen, error) && [&] {
           std::vector<float> values;
           // Only the chosen channel is asked for, so it is plane 0 of each band.
           if (!ReadExrBands(bytes, name, header, {chosen}, DepthBands(header, 0, values), error))
             return false;
           PlaceDepths(header, std::move(values), out);
           return true;
         }();
}

bool ReadExrFile(const std::filesystem::path& path, const std::string& channel, DepthPicture& out,
                 std::string& error) {
  return ParseDepthMapFile(path, error, [&](std::string_view bytes) {
    return ReadExr(bytes, path.string(), channel, out, error);
  });
}

}  // namespace tav::make
