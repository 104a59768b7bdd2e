// `tav compare A B`: how far two pictures are apart.
#include <cmath>
#include <cstdio>
#include <string>

#include "image/Png.h"
#include "make/Compare.h"
#include "tav/Command.h"
#include "tav/OutputFiles.h"
#include "view/NumberOptions.h"

namespace tav::cli {

namespace {

// Used as the prefix of every failure message.
const char kName[] = "compare";

const char kUsage[] =
    "usage: tav compare A.png B.png [--diff FILE.png] [--threshold T]\n\n"
    "Prints the peak signal-to-noise ratio of the two pictures in dB (over the red, green and\n"
    "blue channels; \"inf\" when they are identical) and the share of pixels whose largest\n"
    "channel difference exceeds T (default 16). --diff writes those pixels in red over a\n"
    "dimmed grey copy of A.\n";

// Wraps a non-empty reason as a suffix, e.g. "bad header" becomes " (bad header)"; an empty reason
// adds nothing.
std::string Because(const std::string& reason) {
  return reason.empty() ? "" : " (" + reason + ")";
}

// Takes exactly two PNG paths and the optional --diff path and --threshold (0 to 255), refuses a
// diff path that would replace an input, then reads, compares and prints.
int Run(int argc, char** argv) {
  std::string files[2], diff;
  int count = 0, threshold = 16;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg == "--diff" || arg == "--threshold") {
      if (i + 1 >= argc) return Fail(kName, arg + " needs a value");
      std::string value = argv[++i];
      if (arg == "--diff") {
        diff = value;
      } else {
        if (auto error = ParseWholeNumber(arg, value, 0, 255, threshold))
          return Fail(kName, *error);
      }
    } else if (!arg.empty() && arg[0] == '-') {
      return Fail(kName, "unknown option " + arg);
    } else if (count < 2) {
      files[count++] = arg;
    } else {
      return Fail(kName, "more than two pictures given");
    }
  }
  if (count != 2) return Fail(kName, "needs two PNG pictures (see tav compare --help)");
  // Checked before reading, so an input is never replaced by the diff picture.
  if (auto error =
          OverwritesAnInput("--diff", diff, {{"picture", files[0]}, {"picture", files[1]}}))
    return Fail(kName, *error);
  FrameBuffer pictures[2];
  for (int k = 0; k < 2; ++k) {
    std::string reason;
    if (!WithReason(reason, [&] { return ReadPng(files[k], pictures[k]); }))
      return Fail(kName, "cannot read " + files[k] + Because(reason));
  }
  auto difference = make::ComparePictures(pictures[0], pictures[1], threshold);
  // No result comes back only for pictures of different sizes, as the message states.
  if (!difference) return Fail(kName, "the pictures differ in size");
  // Identical pictures give an infinite PSNR, printed as "inf" rather than in printf's own form.
  if (std::isinf(difference->psnr))
    std::printf("PSNR: inf dB\n");
  else
    std::printf("PSNR: %.2f dB\n", difference->psnr);
  // The share runs from 0 to 1, e.g. 0.0125 prints as 1.25%.
  std::printf("differing pixels: %.2f%% (threshold %d)\n", 100.0 * difference->differingShare,
              threshold);
  std::string reason;
  // The diff picture is written only when asked for, after the figures are printed.
  if (!diff.empty() && !WithReason(reason, [&] { return WritePng(diff, difference->picture); }))
    return Fail(kName, "cannot write " + diff + Because(reason));
  return 0;
}

const Registrar registrar({kName, "PSNR and differing pixels of two pictures", kUsage, Run});

}  // namespace

}  // namespace tav::cli
