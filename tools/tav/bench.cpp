// `tav bench SCENE`: the viewer's Bench > Run test without a window. Opens the scene as the
// viewer does, runs measured frames, and prints their counter reports and the frame rate.
#include <array>
#include <cstdio>
#include <string>
#include <vector>

#include "bench/MeasuredFrame.h"
#include "perf/IntervalTimer.h"
#include "perf/PerfEvent.h"
#include "platform/Debug.h"
#include "platform/SafeFile.h"
#include "render/Render.h"
#include "tav/Command.h"
#include "tav/OutputFiles.h"
#include "view/AppView.h"
#include "view/HeadlessHost.h"
#include "view/MenuTable.h"
#include "view/NumberOptions.h"

namespace tav::cli {

namespace {

// Also registered below as the command's help text; the defaults it names must agree with the
// initial values in Arguments.
const char kUsage[] =
    "usage: tav bench SCENE [--frames N] [--threads N] [--json FILE]\n\n"
    "Opens SCENE (a depth image, .tavpyr, .tavset, .tavquad or .vox) as the viewer does, in\n"
    "its 350x350 view with the camera reset for the scene, renders one plain frame, and then\n"
    "runs N measured frames (default 10) exactly as Bench > Run test: each flips the\n"
    "row-repeat warp, renders the view three times (once per pair of counter events) under\n"
    "the default arithmetic modes and prints the counter report. Counts come from the\n"
    "kernel's performance events and read 0 where it offers none (virtual machines, no\n"
    "permission). Then prints the rate of measured frames and of single renders.\n\n"
    "  --frames N   measured frames to run (at least 1)\n"
    "  --threads N  threads that draw each frame (default: every processor thread)\n"
    "  --json FILE  also write the figures as JSON: the rate, and per event its mnemonic,\n"
    "               description, mean count and the count of every frame\n";

// Filled by ParseArguments; fields not given on the command line keep these defaults, and an empty
// json means no JSON file is written.
struct Arguments {
  std::string scene;
  int frames = 10;
  int threads = 0;  // 0: every processor thread
  std::string json;
};

// Reads argv from index 1: each of the three options takes the next word as its value, the first
// plain word becomes the scene, and a second plain word is an error. Returns false with the
// message in error; args may then be partly filled.
bool ParseArguments(int argc, char** argv, Arguments& args, std::string& error) {
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg == "--frames" || arg == "--json" || arg == "--threads") {
      // The option was the last word, so there is nothing left to take as its value.
      if (i + 1 >= argc) {
        error = arg + " needs a value";
        return false;
      }
      const char* value = argv[++i];
      if (arg == "--json") {
        args.json = value;
        continue;
      }
      const bool threads = arg == "--threads";
      // A failed check answers the message; the lower bound of 1 rejects --threads 0, so 0 (every
      // processor thread) can only come from the default.
      if (auto bad = threads ? ParseWholeNumber(arg, value, 1, kMaxThreads, args.threads)
                             : ParseWholeNumber(arg, value, 1, kMaxFrames, args.frames)) {
        error = *bad;
        return false;
      }
    } else if (!arg.empty() && arg[0] == '-') {
      error = "unknown option " + arg;
      return false;
    } else if (args.scene.empty()) {
      args.scene = arg;
    } else {
      error = "expected one SCENE, got '" + args.scene + "' and '" + arg + "'";
      return false;
    }
  }
  if (args.scene.empty()) {
    error = "expected a SCENE (see tav bench --help)";
    return false;
  }
  // Checked after the loop so both paths are known whatever order they were given in.
  if (auto same = OverwritesAnInput("--json", args.json, {{"scene", args.scene}})) {
    error = *same;
    return false;
  }
  return true;
}

// Collects the measured frames: events holds each report slot's event index, rewritten every frame
// so it ends with the last frame's, and counts adds one row per frame in the same column order.
struct Figures {
  int frames = 0;
  RenderStats lastRender;  // what the last render of the last frame drew
  double seconds = 0.0;    // all measured frames together
  std::array<std::int32_t, kReportEvents.size()> events{};
  std::vector<std::array<std::int64_t, kReportEvents.size()>> counts;  // one row per frame

  // For example, 10 frames in 2.5 s give 4.0; zero seconds give 0 instead of a division by zero.
  [[nodiscard]] double FrameRate() const { return seconds > 0.0 ? frames / seconds : 0.0; }
  // The column's average over all frames, e.g. counts 100 and 300 give 200; 0 with no frames.
  [[nodiscard]] double Mean(std::size_t event) const {
    double sum = 0.0;
    for (const auto& row : counts) sum += static_cast<double>(row[event]);
    return counts.empty() ? 0.0 : sum / static_cast<double>(counts.size());
  }
};

std::string JsonString(std::string_view text) {
  std::string out = "\"";
  for (char c : text) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (static_cast<unsigned char>(c) < 0x20) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
      out += escaped;
    } else {
      out += c;
    }
  }
  return out + "\"";
}

std::string ToJson(const std::string& scene, const Figures& figures) {
  std::string out = "{\n";
  out += "  \"scene\": " + JsonString(scene) + ",\n";
  out += FormatString("  \"frames\": %d,\n", figures.frames);
  out += FormatString("  \"samples_examined\": %lld,\n",
                      static_cast<long long>(figures.lastRender.flowed));
  out += FormatString("  \"samples_splatted\": %lld,\n",
                      static_cast<long long>(figures.lastRender.splatted));
  out += FormatString("  \"seconds\": %.9g,\n", figures.seconds);
  out += FormatString("  \"measured_frames_per_second\": %.6g,\n", figures.FrameRate());
  out += FormatString("  \"renders_per_second\": %.6g,\n",
                      figures.FrameRate() * static_cast<double>(kReportEvents.size() / 2));
  out += "  \"events\": [\n";
  for (std::size_t e = 0; e < figures.events.size(); ++e) {
    const PerfEvent* event = PerfEventAt(figures.events[e]);
    out += "    {\"index\": " + std::to_string(figures.events[e]);
    // An index with no PerfEvent entry still gets its mean and counts, with an empty mnemonic and
    // description.
    out += ", \"mnemonic\": " + JsonString(event ? event->mnemonic : "");
    out += ", \"description\": " + JsonString(event ? event->description : "");
    out += FormatString(", \"mean\": %.6f, \"counts\": [", figures.Mean(e));
    for (std::size_t f = 0; f < figures.counts.size(); ++f) {
      if (f) out += ", ";
      out += std::to_string(figures.counts[f][e]);
    }
    // A comma follows every entry but the last so the array stays valid JSON.
    out += e + 1 < figures.events.size() ? "]},\n" : "]}\n";
  }
  out += "  ]\n}\n";
  return out;
}

// Order matters: threads are set, the scene is opened and one plain frame is drawn before any
// timing, then the measured frames run with debug output sent to standard output, and the summary
// and JSON come after the sink is restored.
int Run(int argc, char** argv) {
  Arguments args;
  std::string error;
  if (!ParseArguments(argc, argv, args, error)) return Fail("bench", error);

  SetRenderThreads(args.threads);
  HeadlessHost host;
  AppView view(host);
  view.FirstShow();
  std::string reason;
  // A failure with no reason given falls back to a plain "cannot open" message.
  if (!WithReason(reason, [&] { return view.OpenFile(args.scene); }))
    return Fail("bench", reason.empty() ? "cannot open " + args.scene : reason);
  // The first frame builds the image's render state, which measured frames then reuse.
  view.IdleStep();

  // The reports go to standard output as the frames write them.
  DebugSink previous =
      SetDebugSink([](std::string_view text) { std::fwrite(text.data(), 1, text.size(), stdout); });
  Figures figures;
  IntervalTimer timer;
  // Only the kRunTest command is timed, but the time includes writing that frame's report to
  // standard output through the sink.
  for (int f = 0; f < args.frames; ++f) {
    timer.Start();
    view.Command(cmd::kRunTest);
    timer.Stop();
    timer.Rate();
    figures.seconds += timer.seconds;
    // Read right after the command, so it holds the frame just run.
    const MeasuredEvents& measured = AppView::LastMeasuredFrame();
    std::array<std::int64_t, kReportEvents.size()> row{};
    for (std::size_t e = 0; e < row.size(); ++e) {
      figures.events[e] = measured.events[e];
      row[e] = measured.counts[e];
    }
    figures.counts.push_back(row);
    ++figures.frames;
  }
  // Restored before the summary so any later debug output goes where it went before.
  SetDebugSink(std::move(previous));
  // Taken after the loop, so it describes the last render of the last frame.
  figures.lastRender = view.LastStats();

  std::printf("samples per render: %lld examined, %lld splatted\n",
              static_cast<long long>(figures.lastRender.flowed),
              static_cast<long long>(figures.lastRender.splatted));
  // Three renders per measured frame, matching the help text.
  std::printf("frames: %d measured (%d renders) in %.6f s\n", figures.frames, figures.frames * 3,
              figures.seconds);
  std::printf("rate: %.2f measured frames per second, %.2f renders per second\n",
              figures.FrameRate(), figures.FrameRate() * 3.0);
  // The summary is already printed when writing the JSON fails, so only the write error is added.
  if (std::string why;
      !args.json.empty() && !WriteWholeFile(args.json, ToJson(args.scene, figures), &why)) {
    return Fail("bench", "cannot write " + args.json + ": " + why);
  }
  return 0;
}

// Registers the command at static initialisation with its name, one-line summary, usage text and
// entry point.
const Registrar kRegistrar({"bench", "measured frames of a scene with the counter report", kUsage,
                            Run});

}  // namespace

}  // namespace tav::cli
