// The options `tav make` and `tav import` share: the capture camera, how samples are encoded,
// which scene files are written, and the worker threads.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "make/Scenes.h"

namespace tav::cli {

struct SceneArguments {
  make::MakeOptions options;
  std::vector<std::string> positional;  // everything that is not an option, in order
  std::string quadBase;                 // --quad BASE
};

// The usage lines of the shared options, by section.
extern const char kCaptureOptionsUsage[];  // "capture camera"
extern const char kSampleOptionsUsage[];   // "samples", after the command's own lines
extern const char kSceneOptionsUsage[];    // "scene" and "other"

// Parses the arguments after the command name; --unlit, --unlit-coloured-clouds,
// --neighbour-search and --splat-min-opacity only when the command takes them. Sets
// options.scene from --pyramid, --set, --format and --quad and refuses combinations of them.
// Answers the error, if any.
std::optional<std::string> ParseSceneArguments(int argc, char** argv, bool takesUnlit,
                                               SceneArguments& out);

// Says, when the report shows one, what origin the input's far coordinates were taken from
// ("SOURCE: its coordinates lie far from zero; taken relative to X Y Z").
void PrintOrigin(const std::string& source, const make::MakeReport& report);

// Says, when the capture looks from the sensor the input's file gives, where from ("SOURCE:
// captured from the file's sensor at X Y Z looking along X Y Z, FOV rad across WxH pixels"),
// so that the user knows why the camera stands there; `sensor` names it ("the view's camera").
void PrintSensor(const std::string& source, const make::MakeReport& report,
                 const char* sensor = "the file's sensor");

// Says, when a set of a flat model left out members that would see it edge-on, which ones
// ("OUT.tavset: the model is flat; members 2 and 4 of 4 would see it edge-on and are left
// out, the set holds 2"), so that the user knows why it holds fewer than asked for.
void PrintMembersLeftOut(const make::MakeOptions& options, const make::MakeReport& report);

// Says, when grids of an organised cloud were no sensor's and their points took their patches
// from neighbour searches, which and why ("SOURCE: scan 2 of 3 is no sensor's grid (most
// points edge-on to the sensor where the file places it); its patches come from neighbour
// searches, the others' from their grids"), so that the user knows why those look different.
void PrintSearchedGrids(const std::string& source, const make::MakeReport& report);

// Says, when the input was a file of Gaussian splats, how many it held and how many were left
// out ("SOURCE: 1234567 Gaussian splats, 23456 below opacity 0.1 left out", and how many were
// damaged where any were).
void PrintSplats(const std::string& source, const make::MakeReport& report);

}  // namespace tav::cli
