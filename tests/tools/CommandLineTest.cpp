// The `tav` command-line tool as a user runs it: the built binary in a child process, its
// exit status, standard output and standard error, on small files made in a temporary folder.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <map>
#include <random>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "E57Fixtures.h"
#include "ModelFixtures.h"
#include "PfmFixtures.h"
#include "PointCloudFixtures.h"
#include "SplatFixtures.h"
#include "image/Bmp.h"
#include "image/ImageFactory.h"
#include "image/ImageFileTestSupport.h"
#include "image/Png.h"
#include "image/SyntheticImages.h"
#include "image/TempFolder.h"
#include "image/VoxelFileBytes.h"
#include "make/Compare.h"
#include "make/DepthViews.h"
#include "math/Vec.h"

namespace tav {
namespace {

namespace fs = std::filesystem;
using testing::ReadBytes;
using testing::ScenesTempFolder;
using testing::VoxelBytes;

// Result holds one run of tav. `status` is the exit code, or -1 when the process did not end by
// exiting (for example when a signal killed it), so a crash never passes a check for 1. `out` and
// `err` hold the text caught from the two output streams.
struct Result {
  int status = -1;
  std::string out;
  std::string err;

  // ErrLines().size() == 1 is how the tests require exactly one line of error text. Split turns an
  // empty stream into no lines and drops a final newline, so "x\n" and "x" both count as one line.
  [[nodiscard]] std::vector<std::string> OutLines() const { return Split(out); }
  [[nodiscard]] std::vector<std::string> ErrLines() const { return Split(err); }
  // The match is on whole lines of standard output only. Indentation is part of the line, so "
  // width: 3" matches the indented line but not "width: 3", and a substring of a line never
  // matches.
  [[nodiscard]] bool HasLine(const std::string& line) const {
    for (const auto& l : OutLines())
      if (l == line) return true;
    return false;
  }

  // Split breaks text on '\n' with std::getline, which drops the separators. "a\n\nb\n" gives
  // {"a", "", "b"}: an inner empty line is kept, and no empty entry follows the final newline. It
  // is static so that ListedCommands can split help text that is not a Result.
  static std::vector<std::string> Split(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }
};

// Wraps text in single quotes for the shell that std::system starts, so spaces, '$', '*' and
// commas pass through literally. An embedded quote closes the quoting, adds an escaped quote and
// reopens it, so it's becomes 'it'\''s'. An empty argument becomes '' and stays an argument.
std::string Quote(const std::string& text) {
  std::string quoted = "'";
  for (char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

// Reads the whole file in binary mode. A file that cannot be opened leaves the stream failed, the
// iterator equals the end iterator at once, and the result is an empty string. A command that
// never created its output file therefore reads as having printed nothing.
std::string ReadText(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// Runs `tav ARGS...` with its output streams caught in files of the folder (standard output
// in `out` instead when given, such as /dev/full), its address space limited to `memoryKiB`
// when that is given, as a machine short of memory leaves it.
Result RunTav(const ScenesTempFolder& folder, const std::vector<std::string>& args,
              const fs::path& stdoutPath = {}, long memoryKiB = 0) {
  // TAV_BINARY_DIR is a string literal joined with "/bin/tav" at compile time, so the built binary
  // is run by its full path and not looked up on PATH.
  std::string command = Quote(TAV_BINARY_DIR "/bin/tav");
  // ulimit -v counts in KiB and limits the shell, and any process it starts inherits the limit.
  // exec replaces the shell with tav, so tav runs under the limit and the status that std::system
  // reports is tav's own.
  if (memoryKiB > 0) command = "ulimit -v " + std::to_string(memoryKiB) + " && exec " + command;
  // Each argument is quoted on its own, so a value such as "-40,-15" or a path with a comma stays
  // one argument.
  for (const auto& arg : args) command.append(" ").append(Quote(arg));
  // By default standard output goes to stdout.txt in the folder. A caller's path such as /dev/full
  // receives it instead, and that output is never read back.
  const fs::path out = stdoutPath.empty() ? folder / "stdout.txt" : stdoutPath;
  const fs::path err = folder / "stderr.txt";
  command.append(" >").append(Quote(out.string()));
  // Standard input comes from /dev/null, so a command that reads it meets end of file at once
  // instead of waiting on the test's terminal.
  command.append(" 2>").append(Quote(err.string())).append(" </dev/null");
  Result result;
  // The value std::system returns is a wait status, not an exit code. WIFEXITED is false when a
  // signal ended the process (an abort or a segmentation fault), and WEXITSTATUS extracts the code
  // only in the normal case.
  int raw = std::system(command.c_str());
  result.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  // Only the folder's own stdout.txt is read and removed. A caller's path is left alone, and `out`
  // stays empty.
  if (stdoutPath.empty()) {
    result.out = ReadText(out);
    // Removing the caught streams keeps stdout.txt and stderr.txt out of the FilesIn and directory
    // snapshots that tests compare before and after a failing command.
    fs::remove(out);
  }
  result.err = ReadText(err);
  fs::remove(err);
  return result;
}

// A failed save is recorded as a non-fatal expectation naming the path, and the test goes on. The
// path is returned so the call can sit inside an argument list, as in Save(...).string().
fs::path Save(const LayeredDepthImage& image, const fs::path& path) {
  EXPECT_TRUE(image.Save(path)) << path;
  return path;
}

// Collects the bare names of the folder's direct entries, without recursing, into a set, so the
// order of directory_iterator does not matter. Comparing two such sets shows whether a command
// added or removed any entry, though not whether it changed a file's contents.
std::set<std::string> FilesIn(const fs::path& folder) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.insert(entry.path().filename());
  return names;
}

// ---- short of memory ----

// Short of memory, on whichever of its threads an allocation fails, `tav make` refuses the
// model in one line and writes nothing, rather than ending with an abort.
TEST(TavCommandLine, MakeShortOfMemoryRefusesInOneLine) {
  ScenesTempFolder folder;
  const std::string model = "/usr/share/assimp/models/Collada/duck.dae";
  const fs::path out = folder / "duck.tavqp";
  // Each limit is its own run. megabytes * 1024 gives KiB for ulimit: 240 becomes 245760 and 300
  // becomes 307200. Two limits let the allocations fail at different points of the work.
  for (const long megabytes : {240, 300}) {
    SCOPED_TRACE(::testing::Message() << megabytes << " MB");
    // "--threads 2" makes the make run on more than one worker thread, so the failing allocation
    // can land on either.
    const Result r =
        RunTav(folder, {"make", model, out.string(), "--size", "3000", "--threads", "2"}, {},
               megabytes * 1024);
    // ASSERT stops the loop at the first bad limit, so a crash under 240 MB is reported without
    // the 300 MB run piling further failures on it.
    ASSERT_EQ(r.status, 1) << r.err;
    ASSERT_EQ(r.ErrLines().size(), 1u) << r.err;
    // rfind(prefix, 0) == 0 is a starts-with test: a search backwards from position 0 can only
    // match at position 0. The same idiom checks error prefixes throughout this file.
    EXPECT_EQ(r.err.rfind("tav make: ", 0), 0u) << r.err;
    // The output must be absent after each limit. A file left by the first run would otherwise
    // also fail the second run's check, hiding which limit wrote it.
    EXPECT_FALSE(fs::exists(out));
  }
}

// ---- help and dispatch ----

// The command names `tav --help` lists, one per indented line after "commands:".
std::vector<std::string> ListedCommands(const std::string& help) {
  // Collection starts at a line that is exactly "commands:". Each later line that begins with two
  // spaces gives the text from position 2 up to the next space, so "  info  print a file" gives
  // "info". A name with nothing after it leaves find returning npos, and the substring then runs
  // to the end of the line.
  std::vector<std::string> names;
  bool inList = false;
  for (const auto& line : Result::Split(help)) {
    if (line == "commands:") {
      inList = true;
    } else if (inList && line.rfind("  ", 0) == 0) {
      names.push_back(line.substr(2, line.find(' ', 2) - 2));
    }
  }
  return names;
}

TEST(TavCommandLine, HelpListsEveryCommandAndEachExplainsItself) {
  ScenesTempFolder folder;
  // The help must go to standard output and exit 0, unlike the usage printed for a missing
  // command, which goes to standard error.
  Result help = RunTav(folder, {"--help"});
  ASSERT_EQ(help.status, 0) << help.err;
  EXPECT_NE(help.out.find("usage: tav COMMAND"), std::string::npos) << help.out;
  std::vector<std::string> names = ListedCommands(help.out);
  // The four commands must be among those listed. Other commands may be listed as well, and the
  // loop below then checks them too.
  for (const char* expected : {"bench", "convert", "info", "render"}) {
    EXPECT_NE(std::find(names.begin(), names.end(), expected), names.end()) << expected;
  }
  // Every listed command, not only the four above, must answer both "--help" and "-h" with exit 0,
  // a usage on standard output that starts "usage: tav NAME", and nothing on standard error.
  for (const auto& name : names) {
    for (const char* flag : {"--help", "-h"}) {
      Result usage = RunTav(folder, {name, flag});
      EXPECT_EQ(usage.status, 0) << name << ' ' << flag << ": " << usage.err;
      EXPECT_EQ(usage.out.rfind("usage: tav " + name, 0), 0u) << name << ": " << usage.out;
      EXPECT_EQ(usage.err, "") << name;
    }
  }
}

// Output that is lost (a full device) fails the command, with one line saying so.
TEST(TavCommandLine, LostOutputFailsEveryCommand) {
  ScenesTempFolder folder;
  const std::string image = Save(*MakeTestQPImage(8, 8, 1), folder / "a.tavqp").string();
  const std::string picture = (folder / "a.png").string();
  ASSERT_TRUE(WritePng(picture, FrameBuffer(4, 4, 0x102030)));
  // Each of these commands writes to standard output when it succeeds: both kinds of help, info,
  // compare, render with --stats, and bench. With standard output on /dev/full, that write is the
  // one that fails.
  const std::vector<std::vector<std::string>> commands = {
      {"--help"},
      {"info", "--help"},
      {"info", image},
      {"compare", picture, picture},
      {"render", image, "--out", (folder / "r.png").string(), "--stats"},
      {"bench", image, "--frames", "1"},
  };
  for (const auto& args : commands) {
    // The trace names the command and its first argument, or only the command when it has no
    // argument.
    SCOPED_TRACE(args.size() > 1 ? args[0] + " " + args[1] : args[0]);
    // On Linux every write to /dev/full fails with ENOSPC, the error whose text the expected line
    // quotes in parentheses.
    Result r = RunTav(folder, args, "/dev/full");
    EXPECT_EQ(r.status, 1);
    ASSERT_EQ(r.ErrLines().size(), 1u) << r.err;
    EXPECT_NE(r.err.find("cannot write to standard output (No space left on device)"),
              std::string::npos)
        << r.err;
  }
}

// Numbers that are not finite or out of range are refused with one line naming the option,
// before anything is read or written (they used to abort in Embree, convert floats out of
// range, or write a blank frame with exit 0).
TEST(TavCommandLine, NumericOptionsAreFiniteAndInRange) {
  ScenesTempFolder folder;
  const std::string scene = Save(*MakeTestQPImage(4, 4, 1), folder / "s.tavqp").string();
  const std::string out = (folder / "out.png").string();
  const std::string model = "/usr/share/assimp/models/Collada/duck.dae";
  // Each case pairs the arguments with the option the error line must open with. "1,2" gives two
  // numbers where three are needed. "99999999999" exceeds the largest 32-bit int, 2147483647.
  // "1e3" is refused although it denotes 1000. "1.0001e17" is just above the 1e17 that the next
  // test shows is taken.
  const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
      {{"render", scene, "--out", out, "--move", "nan,0,0"}, "--move"},
      {{"render", scene, "--out", out, "--move", "inf,0,0"}, "--move"},
      {{"render", scene, "--out", out, "--move", "1,2"}, "--move"},
      {{"render", scene, "--out", out, "--orbit", "1e30,0"}, "--orbit"},
      {{"render", scene, "--out", out, "--orbit", "nan,nan"}, "--orbit"},
      {{"render", scene, "--out", out, "--fov", "inf"}, "--fov"},
      {{"render", scene, "--out", out, "--fov", "7"}, "--fov"},
      {{"render", scene, "--out", out, "--fov", "0"}, "--fov"},
      {{"render", scene, "--out", out, "--eye", "nan,0,0"}, "--eye"},
      {{"render", scene, "--out", out, "--look-at", "0,0,1e30"}, "--look-at"},
      {{"render", scene, "--out", out, "--eye", "1.0001e17,0,0"}, "--eye"},
      {{"render", scene, "--out", out, "--frames", "99999999999"}, "--frames"},
      {{"render", scene, "--out", out, "--false-colour", "99999999999"}, "--false-colour"},
      {{"raytrace", model, "--scene", scene, "--out", out, "--move", "nan,0,0"}, "--move"},
      {{"raytrace", model, "--scene", scene, "--out", out, "--orbit", "1e30,0"}, "--orbit"},
      {{"raytrace", model, "--scene", scene, "--out", out, "--up", "0,inf,0"}, "--up"},
      {{"bench", scene, "--frames", "1e3"}, "--frames"},
      {{"compare", out, out, "--threshold", "256"}, "--threshold"},
      {{"make", model, out, "--eye", "1e30,0,0"}, "--eye"},
      {{"make", model, out, "--dir", "0,0,0"}, "--dir"},
      {{"make", model, out, "--fov", "inf"}, "--fov"},
      {{"make", model, out, "--size-scale", "nan"}, "--size-scale"},
      {{"make", model, out, "--merge-tolerance", "1"}, "--merge-tolerance"},
      {{"import", out, (folder / "a.view").string(), "--near", "-inf"}, "--near"},
  };
  // One snapshot serves every case, because each case must leave the folder as it found it.
  // out.png is never created, so the compare case names pictures that do not exist: its threshold
  // must be refused before anything is read, or the error would name the missing file instead.
  const std::set<std::string> before = FilesIn(folder.Path());
  for (const auto& [args, option] : cases) {
    // The trace shows the command and the last two arguments, which are the option and its value
    // in every case.
    SCOPED_TRACE(args[0] + " " + args[args.size() - 2] + " " + args.back());
    Result r = RunTav(folder, args);
    EXPECT_EQ(r.status, 1);
    ASSERT_EQ(r.ErrLines().size(), 1u) << r.err;
    // The space after the option in the expected prefix means a message naming a longer option
    // that merely starts with the same text does not match.
    EXPECT_EQ(r.err.rfind("tav " + args[0] + ": " + option + " ", 0), 0u) << r.err;
    EXPECT_EQ(FilesIn(folder.Path()), before);
  }
}

// The positions at the ends of the range the usage gives are taken: an eye written as 1e17
// draws its frame (the float nearest 1e17 lies a little below it).
TEST(TavCommandLine, PositionsAtTheEndsOfTheirRangeAreTaken) {
  ScenesTempFolder folder;
  const std::string scene = Save(*MakeTestQPImage(4, 4, 1), folder / "s.tavqp").string();
  const std::string out = (folder / "out.png").string();
  // Each component of --eye and the last component of --up sit at the end of the range. Every
  // value is written as 1e17 or 0, so its float lies on the accepted side of the bound.
  const Result r = RunTav(folder, {"render", scene, "--out", out, "--eye", "1e17,-1e17,1e17",
                                   "--look-at", "0,0,0", "--up", "0,1,-1e17"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(fs::exists(out));
}

// No command writes over one of its own inputs (same file once links are followed), except
// convert, which replaces its input atomically.
TEST(TavCommandLine, OutputsOntoInputsAreRefused) {
  ScenesTempFolder folder;
  const fs::path model = testing::WriteCubeObj(folder.Path());
  // A depth image and a model under picture names, as a picture output could name them.
  const std::string scene = Save(*MakeTestQPImage(4, 4, 1), folder / "scene.png").string();
  // The symbolic link model.png resolves to the cube model, so an output named model.png is the
  // model once the link is followed.
  fs::create_symlink(model, folder / "model.png");
  const std::string a = (folder / "a.png").string(), b = (folder / "b.png").string();
  ASSERT_TRUE(WritePng(a, FrameBuffer(4, 4, 0x102030)));
  ASSERT_TRUE(WritePng(b, FrameBuffer(4, 4, 0x102031)));
  // A hard link gives a-again.png the same file as a.png under another name, so "--diff
  // a-again.png" would overwrite input a. Comparing the two names as text would not find this.
  fs::create_hard_link(a, folder / "a-again.png");
  // The cases reach an input through an identical path, a symbolic link (the raytrace case names
  // model.png as both its input and its output), a hard link, and the NAME.png that --view-out
  // derives from NAME.
  const std::vector<std::vector<std::string>> cases = {
      {"make", model.string(), model.string()},
      {"make", model.string(), (folder / "model.png").string()},
      {"raytrace", (folder / "model.png").string(), "--scene", scene, "--out",
       (folder / "model.png").string()},
      {"raytrace", model.string(), "--scene", scene, "--out", scene},
      // A depth view's colour picture, NAME.png, would be the model.
      {"raytrace", model.string(), "--scene", scene, "--view-out", (folder / "model").string()},
      {"render", scene, "--out", scene},
      {"compare", a, b, "--diff", (folder / "a-again.png").string()},
      {"bench", scene, "--json", scene},
  };
  // The contents of every entry are recorded by name before any case runs. After each refusal all
  // of them are compared byte for byte, so an output opened and cut short before the refusal still
  // fails the test.
  std::map<std::string, std::vector<char>> before;
  for (const auto& entry : fs::directory_iterator(folder.Path()))
    before[entry.path().filename()] = ReadBytes(entry.path());
  for (const auto& args : cases) {
    SCOPED_TRACE(args[0]);
    Result r = RunTav(folder, args);
    EXPECT_EQ(r.status, 1);
    ASSERT_EQ(r.ErrLines().size(), 1u) << r.err;
    EXPECT_NE(r.err.find("writing it would destroy"), std::string::npos) << r.err;
    for (const auto& [name, bytes] : before) EXPECT_EQ(ReadBytes(folder / name), bytes) << name;
  }
  // convert is the one command given its input as its output. The "container: RTFF" that info
  // reports afterwards shows the file was replaced in block layout, not left as it was.
  Result convert = RunTav(folder, {"convert", scene, scene, "--layout", "block"});
  EXPECT_EQ(convert.status, 0) << convert.err;
  EXPECT_EQ(RunTav(folder, {"info", scene}).OutLines().at(0), "container: RTFF");
}

TEST(TavCommandLine, NoOrUnknownCommandFails) {
  ScenesTempFolder folder;
  // With no command at all, the usage goes to standard error and the status is nonzero.
  Result none = RunTav(folder, {});
  EXPECT_NE(none.status, 0);
  EXPECT_NE(none.err.find("usage: tav COMMAND"), std::string::npos) << none.err;

  // An unknown command prints nothing on standard output and one error line that names it.
  Result unknown = RunTav(folder, {"frobnicate"});
  EXPECT_NE(unknown.status, 0);
  EXPECT_EQ(unknown.out, "");
  ASSERT_EQ(unknown.ErrLines().size(), 1u) << unknown.err;
  EXPECT_NE(unknown.err.find("frobnicate"), std::string::npos) << unknown.err;
}

TEST(TavCommandLine, AFlagLastOnTheLineIsUnknownOrShortOfItsValue) {
  ScenesTempFolder folder;
  const std::string out = (folder / "out.tav").string(), view = (folder / "a.view").string();
  // The view and output files named here are never created, so each expected message shows that
  // the options are checked before any input is read. make is even given a view file as its model.
  const struct {
    std::vector<std::string> args;
    std::string message;
  } cases[] = {
      {{"import", out, view, "--unlit-coloured-clouds"}, "unknown option --unlit-coloured-clouds"},
      {{"import", out, view, "--frobnicate"}, "unknown option --frobnicate"},
      {{"import", out, view, "--size"}, "--size needs a value"},
      {{"make", view, out, "--kind"}, "--kind needs a value"},
      {{"make", view, out, "--splat-min-opacity"}, "--splat-min-opacity needs a value"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args.back());
    Result r = RunTav(folder, c.args);
    EXPECT_EQ(r.status, 1);
    ASSERT_EQ(r.ErrLines().size(), 1u) << r.err;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
  }
}

TEST(TavCommandLine, AModelReaderThatCrashesOnAFileFailsTheCommandInOneLine) {
  // Two real files that the model importer's post-processing crashes on.
  ScenesTempFolder folder;
  // GTEST_SKIP returns from the test body, so a missing first file skips the test without trying
  // the second.
  for (const char* name : {"WithColor.raw", "WithTexture.raw"}) {
    const std::string model = std::string("/usr/share/assimp/models/RAW/") + name;
    if (!fs::exists(model)) GTEST_SKIP() << model << " is not installed";
    SCOPED_TRACE(name);
    const fs::path out = folder / "out.tav";
    Result r = RunTav(folder, {"make", model, out.string(), "--size", "64x64"});
    EXPECT_EQ(r.status, 1);
    ASSERT_EQ(r.ErrLines().size(), 1u) << r.err;
    // The message must start with the model's full path after "cannot read model". The reason that
    // follows is not pinned down.
    EXPECT_EQ(r.err.rfind("tav make: cannot read model " + model + ": ", 0), 0u) << r.err;
    EXPECT_FALSE(fs::exists(out));
  }
}

// ---- info on single images ----

TEST(TavInfo, StreamQPImagePrintsEveryField) {
  ScenesTempFolder folder;
  // The third argument of MakeTestQPImage is the number of samples per pixel, so samples is 5 * 3
  // * 2 = 30. Saved under a .tavrtqp name, the image reports container RT.
  fs::path file = Save(*MakeTestQPImage(5, 3, 2), folder / "image.tavrtqp");
  Result r = RunTav(folder, {"info", file.string()});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out,
            "container: RT\n"
            "pixel: QP\n"
            "width: 5\n"
            "height: 3\n"
            "samples: 30\n"
            "bins: 32\n"
            "position: 0 0 0\n"
            "direction: 0 0 -1\n"
            "up: 0 1 0\n"
            "near: 1\n"
            "far: 1000\n"
            "fov: 1.5708\n");
  EXPECT_EQ(r.err, "");
}

TEST(TavInfo, EveryKindAndLayout) {
  // `name` serves as both the file name and the trace. `lines` must each appear as a whole line of
  // the output, in any order.
  struct Case {
    const char* name;
    std::unique_ptr<LayeredDepthImage> image;
    std::vector<std::string> lines;
  };
  std::vector<Case> cases;
  cases.push_back({"qp_block",
                   MakeTestQPImage(4, 2, 3, ContainerType::RTFF),
                   {"container: RTFF", "pixel: QP", "width: 4", "height: 2", "samples: 24"}});
  cases.push_back({"cp_stream",
                   MakeTestCPImage(3, 3, 2, 8),
                   {"container: RT", "pixel: CP", "samples: 18", "bins: 8"}});
  cases.push_back({"cp_block",
                   MakeTestCPImage(3, 3, 1, 8, ContainerType::RTFF),
                   {"container: RTFF", "pixel: CP", "samples: 9", "bins: 8"}});
  // Setting the first reserved header word to kOpensWhole must make info print "opens: whole
  // capture".
  auto wide = MakeTestQPImage(4, 2, 1);
  wide->header.reservedWords[0] = DepthImageHeader::kOpensWhole;
  cases.push_back({"qp_opens_whole", std::move(wide), {"pixel: QP", "opens: whole capture"}});
  auto mrqp = MakeTestMRQPImage(2, 2, 2);
  // The expected "lists:" line is built from the image's own ListLength for lists 0 to 3, so it
  // follows the fixture's data rather than fixed numbers.
  std::string lists = "lists:";
  for (int list = 0; list < 4; ++list)
    lists.append(" ").append(std::to_string(mrqp->ListLength(list)));
  cases.push_back({"mrqp_stream",
                   std::move(mrqp),
                   {"container: RT", "pixel: MRQP", "width: 2", "samples: 8", lists}});
  cases.push_back({"mrqp_block",
                   MakeTestMRQPImage(2, 2, 1, ContainerType::RTFF),
                   {"container: RTFF", "pixel: MRQP", "samples: 4"}});

  ScenesTempFolder folder;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(c.image);
    // The file is saved under the case name alone, with no extension, and info must still read it.
    Result r = RunTav(folder, {"info", Save(*c.image, folder / c.name).string()});
    ASSERT_EQ(r.status, 0) << r.err;
    for (const auto& line : c.lines) EXPECT_TRUE(r.HasLine(line)) << line << " in\n" << r.out;
    // Every fixture image shares the field of view that the first info test prints in full.
    EXPECT_TRUE(r.HasLine("fov: 1.5708")) << r.out;
  }
}

// ---- info on scenes made of several images ----

// Two QP levels (4x4 and 2x2) and the pyramid file listing them by bare name.
fs::path WritePyramid(const ScenesTempFolder& folder, const std::string& base,
                      bool withSecondLevel = true) {
  // Level 0 is a 4x4 QP image with one sample per pixel, and level 1 is a 2x2 CP image with 4
  // bins. Without the second level, its file is simply not written.
  Save(*MakeTestQPImage(4, 4, 1), folder / (base + "_0.tavrtqp"));
  if (withSecondLevel) Save(*MakeTestCPImage(2, 2, 1, 4), folder / (base + "_1.tavrtcp"));
  // The pyramid file gives the level count, then one line per level with the file name and the
  // threshold. It names both levels whatever withSecondLevel is, so without the second level it
  // points at a file that does not exist.
  return folder.Write(base + ".tavpyr",
                      "2\n" + base + "_0.tavrtqp 0\n" + base + "_1.tavrtcp 7.5\n");
}

TEST(TavInfo, PyramidLevelByLevel) {
  ScenesTempFolder folder;
  // The first five lines are checked in order. Level fields are indented two spaces, and the rest
  // are looked for anywhere in the output.
  Result r = RunTav(folder, {"info", WritePyramid(folder, "pyr").string()});
  ASSERT_EQ(r.status, 0) << r.err;
  std::vector<std::string> lines = r.OutLines();
  ASSERT_GE(lines.size(), 5u) << r.out;
  EXPECT_EQ(lines[0], "scene: pyramid");
  EXPECT_EQ(lines[1], "levels: 2");
  EXPECT_EQ(lines[2], "thresholds: 0 7.5");
  EXPECT_EQ(lines[3], "level 0:");
  EXPECT_EQ(lines[4], "  container: RT");
  for (const char* line : {"  pixel: QP", "  width: 4", "level 1:", "  pixel: CP", "  width: 2",
                           "  bins: 4", "  fov: 1.5708"}) {
    EXPECT_TRUE(r.HasLine(line)) << line << " in\n" << r.out;
  }
  EXPECT_EQ(r.err, "");
}

TEST(TavInfo, PartsThatDoNotLoadShowEmptyAndFail) {
  ScenesTempFolder folder;
  // The pyramid "whole" exists only so the set below has one member that loads.
  WritePyramid(folder, "whole");
  Save(*MakeTestQPImage(3, 2, 1), folder / "q_top.tavbrtqp");
  struct Case {
    fs::path file;
    std::vector<std::string> lines;  // among the output
    const char* missing;             // named on standard error
  };
  // Each scene has one part missing. info must still print the parts that load, mark the missing
  // one "empty", name its file on standard error and exit nonzero. A missing set member keeps the
  // direction given on its own line of the set file.
  const std::vector<Case> cases = {
      {WritePyramid(folder, "pyr", false), {"level 0:", "level 1: empty"}, "pyr_1.tavrtcp"},
      {folder.Write("s.tavset", "2\nwhole.tavpyr 0 0 1\ngone.tavpyr 1 0 0\n"),
       {"member 0:", "member 1: empty", "  direction: 1 0 0"},
       "gone.tavpyr"},
      {folder.Write("q.tavquad", "q_top.tavbrtqp\nq_gone.tavbrtqp\n"),
       {"top:", "  width: 3", "bottom: empty"},
       "q_gone.tavbrtqp"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file.filename().string());
    Result r = RunTav(folder, {"info", c.file.string()});
    EXPECT_NE(r.status, 0);
    for (const auto& line : c.lines) EXPECT_TRUE(r.HasLine(line)) << line << " in\n" << r.out;
    EXPECT_NE(r.err.find(c.missing), std::string::npos) << r.err;
  }
}

TEST(TavInfo, SetMemberByMember) {
  ScenesTempFolder folder;
  WritePyramid(folder, "a");
  WritePyramid(folder, "b");
  // Each set line is a pyramid name followed by a direction. Member fields are indented two
  // spaces, and the fields of a member's levels four.
  fs::path set = folder.Write("scene.tavset", "2\na.tavpyr 0 0 1\nb.tavpyr 1 0 -0.5\n");
  Result r = RunTav(folder, {"info", set.string()});
  ASSERT_EQ(r.status, 0) << r.err;
  std::vector<std::string> lines = r.OutLines();
  ASSERT_GE(lines.size(), 4u) << r.out;
  EXPECT_EQ(lines[0], "scene: set");
  EXPECT_EQ(lines[1], "members: 2");
  EXPECT_EQ(lines[2], "member 0:");
  EXPECT_EQ(lines[3], "  direction: 0 0 1");
  for (const char* line : {"member 1:", "  direction: 1 0 -0.5", "  levels: 2",
                           "  thresholds: 0 7.5", "  level 1:", "    pixel: CP", "    width: 2"}) {
    EXPECT_TRUE(r.HasLine(line)) << line << " in\n" << r.out;
  }
}

TEST(TavInfo, QuadHalvesAndVectors) {
  ScenesTempFolder folder;
  Save(*MakeTestQPImage(3, 2, 1), folder / "q_top.tavbrtqp");
  Save(*MakeTestQPImage(2, 3, 2), folder / "q_bot.tavbrtqp");
  // The quad file lists the top and bottom images, then a line of six numbers, which info prints
  // as vector1 "1 2 3" and vector2 "4 5 6". Samples are 3 * 2 * 1 = 6 for the top and 2 * 3 * 2 =
  // 12 for the bottom.
  fs::path quad = folder.Write("q.tavquad", "q_top.tavbrtqp\nq_bot.tavbrtqp\n 1 2 3 4 5 6\n");
  Result r = RunTav(folder, {"info", quad.string()});
  ASSERT_EQ(r.status, 0) << r.err;
  std::vector<std::string> lines = r.OutLines();
  ASSERT_GE(lines.size(), 2u) << r.out;
  EXPECT_EQ(lines[0], "scene: quad");
  EXPECT_EQ(lines[1], "top:");
  for (const char* line : {"  width: 3", "  samples: 6", "bottom:", "  width: 2", "  samples: 12",
                           "vector1: 1 2 3", "vector2: 4 5 6"}) {
    EXPECT_TRUE(r.HasLine(line)) << line << " in\n" << r.out;
  }
}

TEST(TavInfo, VoxelFileAsConverted) {
  ScenesTempFolder folder;
  // Pixel width 1 gives a 3x3 grid; two runs of 2 and 1 samples.
  VoxelBytes bytes;
  // The two runs of 2 and 1 records give the 3 samples that info reports.
  bytes.Header(2, 1.0f).Run(0, 0, 2).Records(2).Run(0, 1, 1).Records(1);
  fs::path vox = folder.Write("v.vox", bytes.Bytes());
  Result r = RunTav(folder, {"info", vox.string()});
  ASSERT_EQ(r.status, 0) << r.err;
  std::vector<std::string> lines = r.OutLines();
  ASSERT_GE(lines.size(), 5u) << r.out;
  EXPECT_EQ(lines[0], "scene: voxel");
  // lines[1] is left unchecked. The camera fields below come from the conversion, so only their
  // presence is checked, not their values.
  EXPECT_EQ(lines[2], "width: 3");
  EXPECT_EQ(lines[3], "height: 3");
  EXPECT_EQ(lines[4], "samples: 3");
  for (const char* name : {"position: ", "direction: ", "up: ", "near: ", "far: ", "fov: "}) {
    bool found = false;
    for (const auto& line : lines) found = found || line.rfind(name, 0) == 0;
    EXPECT_TRUE(found) << name << " in\n" << r.out;
  }
  // The conversion's progress lines stay out of the output.
  EXPECT_EQ(r.err, "");
}

// ---- info errors ----

TEST(TavInfo, UnloadableFilesFailWithOneLineNamingTheFile) {
  ScenesTempFolder folder;
  // Dropping the last 5 bytes of a valid image leaves a header that promises more data than the
  // file holds.
  std::vector<char> image = ReadBytes(Save(*MakeTestQPImage(4, 4, 2), folder / "whole.tavrtqp"));
  image.resize(image.size() - 5);
  testing::WriteBytes(folder / "cut.tavrtqp", image);
  VoxelBytes voxels;
  // The run announces 3 records, but only 2 follow.
  voxels.Header(1, 1.0f).Run(0, 0, 3).Records(2);

  // A missing file of each kind, then one damaged file of each kind: the pyramid's second level
  // line has no threshold, the set's count is not a number, and the quad file is empty. Each must
  // fail with nothing on standard output and one error line containing the file's name.
  std::vector<fs::path> files = {
      folder / "missing.tavrtqp",
      folder / "missing.tavpyr",
      folder / "missing.tavset",
      folder / "missing.tavquad",
      folder / "missing.vox",
      folder / "cut.tavrtqp",
      folder.Write("text.tavbrtqp", "not an image"),
      folder.Write("bad.tavpyr", "2\nlevel.tavrtqp 3\nother.tavrtqp\n"),
      folder.Write("bad.tavset", "two\n"),
      folder.Write("bad.tavquad", ""),
      folder.Write("cut.vox", voxels.Bytes()),
  };
  for (const fs::path& file : files) {
    SCOPED_TRACE(file.filename().string());
    Result r = RunTav(folder, {"info", file.string()});
    EXPECT_NE(r.status, 0);
    EXPECT_EQ(r.out, "");
    ASSERT_EQ(r.ErrLines().size(), 1u) << r.err;
    EXPECT_NE(r.err.find(file.filename().string()), std::string::npos) << r.err;
  }
}

TEST(TavInfo, WrongArgumentCountFails) {
  ScenesTempFolder folder;
  // Both no file and two files must be refused with a single error line.
  for (const auto& args : std::vector<std::vector<std::string>>{{"info"}, {"info", "a", "b"}}) {
    Result r = RunTav(folder, args);
    EXPECT_NE(r.status, 0);
    EXPECT_EQ(r.ErrLines().size(), 1u) << r.err;
  }
}

// ---- convert ----

TEST(TavConvert, StreamToBlockAndBackIsByteIdentical) {
  ScenesTempFolder folder;
  std::vector<std::pair<std::string, std::unique_ptr<LayeredDepthImage>>> images;
  images.emplace_back("qp", MakeTestQPImage(5, 4, 3));
  images.emplace_back("cp", MakeTestCPImage(4, 5, 2, 16));
  images.emplace_back("mrqp", MakeTestMRQPImage(3, 3, 2));
  for (const auto& [name, image] : images) {
    SCOPED_TRACE(name);
    fs::path stream = Save(*image, folder / (name + ".stream"));
    fs::path block = folder / (name + ".block"), back = folder / (name + ".back");
    // Each kind goes from stream layout to block layout and back to stream layout, under separate
    // names, so the original stays to compare against.
    Result toBlock =
        RunTav(folder, {"convert", stream.string(), block.string(), "--layout", "block"});
    ASSERT_EQ(toBlock.status, 0) << toBlock.err;
    Result toStream =
        RunTav(folder, {"convert", block.string(), back.string(), "--layout", "stream"});
    ASSERT_EQ(toStream.status, 0) << toStream.err;
    EXPECT_EQ(RunTav(folder, {"info", block.string()}).OutLines().at(0), "container: RTFF");
    // A block-layout file is a whole number of 65536-byte blocks.
    EXPECT_EQ(fs::file_size(block) % 65536, 0u);
    // A byte-identical round trip means neither conversion changed any header field or left
    // padding behind.
    EXPECT_TRUE(ReadBytes(stream) == ReadBytes(back));
  }
}

TEST(TavConvert, ErrorsLeaveNoFile) {
  ScenesTempFolder folder;
  fs::path in = Save(*MakeTestQPImage(2, 2, 1), folder / "in.tavrtqp");
  // A folder where the output should go: the finished file cannot be renamed over it.
  fs::create_directories(folder / "taken" / "inside");
  const std::string out = (folder / "out.tavbrtqp").string();
  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::string message;  // part of the one error line
  };
  // "OUT" is the name the usage gives the missing output argument. The last two messages show the
  // two steps of writing an output: a file created in the target's folder, then renamed onto the
  // target.
  const std::vector<Case> cases = {
      {"bad layout", {"convert", in.string(), out, "--layout", "zigzag"}, "zigzag"},
      {"no layout", {"convert", in.string(), out}, "--layout"},
      {"layout without value", {"convert", in.string(), out, "--layout"}, "--layout"},
      {"one path", {"convert", in.string(), "--layout", "block"}, "OUT"},
      {"missing input",
       {"convert", (folder / "nope.tavrtqp").string(), out, "--layout", "block"},
       "nope.tavrtqp"},
      // The system's reason follows the file's name.
      {"output into a missing folder",
       {"convert", in.string(), (folder / "no" / "such" / "x").string(), "--layout", "block"},
       "no/such/x: cannot create a file in " + (folder / "no" / "such").string() +
           " (No such file or directory)"},
      {"output below a file",
       {"convert", in.string(), (folder / "in.tavrtqp" / "x").string(), "--layout", "stream"},
       "(Not a directory)"},
      {"output over a folder",
       {"convert", in.string(), (folder / "taken").string(), "--layout", "block"},
       "taken: cannot rename into " + folder.Path().string() + " (Is a directory)"},
  };
  // The failing cases must neither add nor remove an entry in the folder, and "taken" must keep
  // exactly its one entry.
  const std::set<std::string> before = FilesIn(folder.Path());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Result r = RunTav(folder, c.args);
    EXPECT_NE(r.status, 0);
    ASSERT_EQ(r.ErrLines().size(), 1u) << r.err;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    EXPECT_EQ(FilesIn(folder.Path()), before);
    EXPECT_EQ(FilesIn(folder / "taken"), std::set<std::string>{"inside"});
  }
}

// ---- render and bench ----

TEST(TavRender, WritesTheViewersFrameAsPngAndBmp) {
  ScenesTempFolder folder;
  fs::path scene = Save(*MakeTestQPImage(8, 8, 1), folder / "scene.tavrtqp");
  const fs::path png = folder / "frame.png", bmp = folder / "frame.bmp";
  // The picture format follows the extension: frame.png and frame.bmp.
  for (const fs::path& out : {png, bmp}) {
    Result r = RunTav(folder, {"render", scene.string(), "--out", out.string()});
    EXPECT_EQ(r.status, 0) << out << ": " << r.err;
    EXPECT_TRUE(fs::exists(out)) << out;
  }
  // The depth-aware splat, the hole filler and the smoothing switch like the other toggles.
  Result plain = RunTav(
      folder, {"render", scene.string(), "--out", png.string(), "--set", "depth-aware-splat=off",
               "--set", "fill-holes=off", "--set", "smooth-magnified=off"});
  EXPECT_EQ(plain.status, 0) << plain.err;
  FrameBuffer frame;
  ASSERT_TRUE(ReadPng(png.string(), frame));
  // Without --size, render draws a 350x350 frame.
  EXPECT_EQ(frame.width, 350);
  EXPECT_EQ(frame.height, 350);
  std::vector<char> bytes = ReadBytes(bmp);
  ASSERT_GE(bytes.size(), static_cast<std::size_t>(kBmpHeadersSize));
  EXPECT_EQ(bytes[0], 'B');
  EXPECT_EQ(bytes[1], 'M');
  // Byte offsets 18 and 22 of a BMP file hold the width and height as 32-bit integers in the info
  // header.
  EXPECT_EQ(testing::Peek<std::int32_t>(bytes, 18), 350);
  EXPECT_EQ(testing::Peek<std::int32_t>(bytes, 22), 350);
  // 350 * 350 * 4 = 490000 bytes after the headers: 4 bytes per pixel, uncompressed, so each row
  // of 1400 bytes needs no padding.
  EXPECT_EQ(bytes.size(), static_cast<std::size_t>(kBmpHeadersSize) + 350 * 350 * 4);
}

TEST(TavRender, FailuresGiveOneLineWithTheReasonAndNoFile) {
  ScenesTempFolder folder;
  const std::string scene = Save(*MakeTestQPImage(4, 4, 1), folder / "scene.tavrtqp").string();
  // One hundred 'x' characters are not a depth image of any kind.
  const std::string damaged = folder.Write("damaged.tavrtqp", std::string(100, 'x')).string();
  // Folders standing where the picture should go: the writers cannot replace them.
  fs::create_directories(folder / "taken.png" / "inside");
  fs::create_directories(folder / "taken.bmp" / "inside");
  const std::string out = (folder / "frame.png").string();
  struct Case {
    std::string scene;
    std::string out;
    std::string message;  // part of the one error line
  };
  // The cases cover a missing scene, a damaged scene, a folder that does not exist, folders
  // standing at a PNG and a BMP name, and a name whose extension neither writer takes.
  const std::vector<Case> cases = {
      {(folder / "missing.tavrtqp").string(), out, "missing.tavrtqp"},
      {damaged, out, "damaged.tavrtqp"},
      {scene, (folder / "no" / "frame.png").string(), "no/frame.png"},
      {scene, (folder / "taken.png").string(), "taken.png"},
      {scene, (folder / "taken.bmp").string(), "taken.bmp"},
      {scene, (folder / "frame.jpg").string(), ".png or .bmp"},
  };
  const std::set<std::string> before = FilesIn(folder.Path());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.out);
    Result r = RunTav(folder, {"render", c.scene, "--out", c.out});
    EXPECT_NE(r.status, 0);
    ASSERT_EQ(r.ErrLines().size(), 1u) << r.err;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    EXPECT_EQ(FilesIn(folder.Path()), before);
    // The folder taken.bmp must still hold only "inside", so the BMP writer did not delete or
    // replace it.
    EXPECT_EQ(FilesIn(folder / "taken.bmp"), std::set<std::string>{"inside"});
  }
}

// Like render, raytrace writes BMP for .bmp and PNG for .png (it wrote PNG bytes whatever the
// name), refuses other names, and fails with one line that gives the writer's reason.
TEST(TavRaytrace, WritesThePictureTheNameAsksForOrOneLineWhy) {
  ScenesTempFolder folder;
  const std::string model = testing::WriteCubeObj(folder.Path()).string();
  const std::string scene = (folder / "cube.tavqp").string();
  // A 16-pixel capture of the cube gives raytrace a scene to take its camera from.
  ASSERT_EQ(RunTav(folder, {"make", model, scene, "--size", "16"}).status, 0);
  // A BMP file starts with "BM"; a PNG file starts with the byte 0x89 followed by "PNG". The
  // upper-case names show that the extension is matched without regard to case.
  for (const auto& [name, magic] : std::vector<std::pair<std::string, std::string>>{
           {"r.bmp", "BM"}, {"r.PNG", "\x89PNG"}, {"r.BMP", "BM"}}) {
    SCOPED_TRACE(name);
    Result r =
        RunTav(folder, {"raytrace", model, "--scene", scene, "--out", (folder / name).string()});
    ASSERT_EQ(r.status, 0) << r.err;
    const auto bytes = ReadBytes(folder / name);
    EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + magic.size()), magic);
  }
  const std::set<std::string> before = FilesIn(folder.Path());
  // A .jpg name is refused. The missing folder "none" must give the system's reason for the PNG
  // and the file's path for the BMP.
  for (const auto& [out, message] : std::vector<std::pair<std::string, std::string>>{
           {(folder / "r.jpg").string(), ".png or .bmp"},
           {(folder / "none" / "r.png").string(), "(No such file or directory)"},
           {(folder / "none" / "r.bmp").string(), "none/r.bmp"}}) {
    SCOPED_TRACE(out);
    Result r = RunTav(folder, {"raytrace", model, "--scene", scene, "--out", out});
    EXPECT_EQ(r.status, 1);
    ASSERT_EQ(r.ErrLines().size(), 1u) << r.err;
    EXPECT_NE(r.err.find(message), std::string::npos) << r.err;
    EXPECT_EQ(FilesIn(folder.Path()), before);
  }
}

// `--eye X,Y,Z --look-at X,Y,Z [--up X,Y,Z]` place the camera after the scene opens, the
// same way in `tav render` and `tav raytrace`: the capture pose written as flags gives the
// opening frame, and moved poses draw what the ray tracer sees from them.
TEST(TavRenderAndRaytrace, ExplicitCameraFlagsPlaceTheSameCamera) {
  const std::string model = "/usr/share/assimp/models/Collada/duck.dae";
  if (!fs::exists(model)) GTEST_SKIP() << model << " is not installed";
  ScenesTempFolder folder;
  const std::string scene = (folder / "duck.tavqp").string();
  // A 350-pixel capture, so its frame has the size render draws by default.
  Result made = RunTav(folder, {"make", model, scene, "--size", "350", "--fov", "0.7853982"});
  ASSERT_EQ(made.status, 0) << made.err;
  Result info = RunTav(folder, {"info", scene});
  Vec3 eye;
  // Only the "position:" line matches the format in full. On the other lines sscanf stops at the
  // first literal mismatch and leaves eye unchanged.
  for (const std::string& line : info.OutLines())
    std::sscanf(line.c_str(), "position: %f %f %f", &eye.x, &eye.y, &eye.z);
  // Vectors are written with six decimals, separated by commas, the X,Y,Z form that the camera
  // flags take.
  auto flag = [](const Vec3& v) {
    char text[96];
    std::snprintf(text, sizeof text, "%.6f,%.6f,%.6f", v.x, v.y, v.z);
    return std::string(text);
  };
  // The command's fixed arguments are put in front of the case's flags. The picture is written to
  // render.png or raytrace.png and read back, so one render and one ray-traced picture can exist
  // side by side for a comparison.
  auto picture = [&](const std::string& command, std::vector<std::string> args) {
    const fs::path out = folder / (command + ".png");
    if (command == "render") {
      args.insert(args.begin(), {"render", scene, "--out", out.string()});
    } else {
      args.insert(args.begin(), {"raytrace", model, "--scene", scene, "--out", out.string()});
    }
    Result r = RunTav(folder, args);
    EXPECT_EQ(r.status, 0) << r.err;
    FrameBuffer frame;
    EXPECT_TRUE(ReadPng(out.string(), frame)) << command;
    return frame;
  };

  const FrameBuffer opening = picture("render", {});
  // The look-at point lies 2.6 units below the eye in z, so the camera looks along -z. The 60 dB
  // bound just below holds only if the capture camera looks that way too.
  const Vec3 ahead = eye - Vec3{0.0f, 0.0f, 2.6f};
  // ComparePictures gives nothing when a picture cannot be compared, hence the ASSERT before its
  // PSNR is read. 16 is the same pixel-difference threshold that tav compare reports by default.
  auto same = make::ComparePictures(
      picture("render", {"--eye", flag(eye), "--look-at", flag(ahead)}), opening, 16);
  ASSERT_TRUE(same);
  EXPECT_GE(same->psnr, 60.0);

  struct Case {
    const char* name;
    std::vector<std::string> flags;
    double floor;  // dB, a little under what this machine measured
  } cases[] = {
      {"aside", {"--eye", flag(eye + Vec3{0.27f, 0.13f, 0.0f}), "--look-at", flag(ahead)}, 30.6},
      {"tilted up",
       {"--eye", flag(eye + Vec3{-0.33f, -0.17f, 0.0f}), "--look-at", flag(ahead), "--up",
        "0.1,1,0"},
       29.5},
      {"from above",
       {"--eye", flag(eye + Vec3{0.0f, 0.33f, -0.1f}), "--look-at",
        flag(ahead - Vec3{0.0f, 0.07f, 0.0f})},
       29.7},
      // Frames that are not square: the field of view spans the shorter side in both.
      {"wide frame", {"--size", "480x270"}, 33.9},
      {"tall frame, aside",
       {"--size", "270x480", "--eye", flag(eye + Vec3{0.27f, 0.13f, 0.0f}), "--look-at",
        flag(ahead)},
       32.5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto difference =
        make::ComparePictures(picture("render", c.flags), picture("raytrace", c.flags), 16);
    ASSERT_TRUE(difference);
    EXPECT_GE(difference->psnr, c.floor);
    EXPECT_LT(difference->psnr, 60.0) << "the flags did not move the camera";
  }

  // Each refusal is tried on both render and raytrace, and must give one error line that contains
  // its message.
  struct Refusal {
    std::vector<std::string> flags;
    std::string message;
  } refusals[] = {
      {{"--eye", "1,2,3", "--look-at", "1,2,3"}, "--look-at must differ from --eye"},
      {{"--look-at", "0,0,0", "--up", "0,0,0"}, "--up must not be zero"},
      {{"--eye", "1,2"}, "--eye takes X,Y,Z"},
      {{"--look-at", "a,b,c"}, "--look-at takes X,Y,Z"},
  };
  for (const Refusal& r : refusals) {
    for (const char* command : {"render", "raytrace"}) {
      // Both commands write to the same x.png, so the check after the loop covers every refusal of
      // either command.
      std::vector<std::string> args =
          command == std::string("render")
              ? std::vector<std::string>{"render", scene, "--out", (folder / "x.png").string()}
              : std::vector<std::string>{"raytrace", model,   "--scene",
                                         scene,      "--out", (folder / "x.png").string()};
      args.insert(args.end(), r.flags.begin(), r.flags.end());
      Result result = RunTav(folder, args);
      EXPECT_NE(result.status, 0) << command;
      ASSERT_EQ(result.ErrLines().size(), 1u) << result.err;
      EXPECT_NE(result.err.find(r.message), std::string::npos) << command << ": " << result.err;
    }
  }
  EXPECT_FALSE(fs::exists(folder / "x.png"));
}

// A sphere cloud written as a text cloud (in capitals; no normals) and as a compressed PCD
// file (with normals) holds the same floats and colours as its PLY file with the same
// attributes, as a LAS file the same as a text cloud of its places, and as a PTX file of two
// scans the same as a text cloud: tav make makes the same image of each pair, which renders,
// seen aside, as the same picture.
TEST(TavMake, TextPcdLasAndPtxCloudsRenderAsTheSameCloudInPlyOrText) {
  ScenesTempFolder folder;
  const auto sphere = testing::SampleSphere(3000);
  testing::WritePly(folder / "plain.ply", sphere, false, true);
  testing::WritePly(folder / "normals.ply", sphere, true, true);
  testing::WriteXyz(folder / "sphere.XYZ", sphere);
  folder.Write("sphere.pcd", testing::PcdFile(sphere, "binary_compressed"));
  // The output names keep the input's extension, so "sphere.XYZ" gives sphere.XYZ.tavqp and
  // sphere.XYZ.png, and the two members of a pair never overwrite each other's files.
  auto render = [&](const std::string& name) {
    const std::string scene = (folder / (name + ".tavqp")).string();
    const std::string picture = (folder / (name + ".png")).string();
    Result made = RunTav(folder, {"make", (folder / name).string(), scene, "--size", "96x96"});
    EXPECT_EQ(made.status, 0) << made.err;
    Result shown =
        RunTav(folder, {"render", scene, "--out", picture, "--size", "96x96", "--orbit", "20,10"});
    EXPECT_EQ(shown.status, 0) << shown.err;
    return picture;
  };
  // A LAS file holds its points on a grid; the text cloud of the same grid's places.
  const auto grid = testing::OnLasGrid(sphere, {});
  folder.Write("grid.las", testing::LasFile(grid, {}));
  testing::WriteXyz(folder / "grid.xyz", grid);
  // A PTX file of two scans, each half of the sphere in its own frame placed by its own matrix,
  // with empty places in their grids; the text cloud of the same points in the same order.
  std::vector<testing::CloudPoint> north, south;
  // Points with z above zero go to the first scan and all others, z == 0 included, to the second.
  for (const auto& p : sphere) (p.position.z > 0.0f ? north : south).push_back(p);
  testing::PtxPlacing turned{0.6, -0.8, {3.0, -2.0, 1.5}};
  folder.Write("halves.ptx", testing::PtxScan(north, {0.0, 1.0, {-1.0, 4.0, 0.25}}, 64) +
                                 testing::PtxScan(south, turned, 50));
  // The second scan's points are appended to the first scan's, so halves.xyz lists the points in
  // the order the PTX file holds them.
  north.insert(north.end(), south.begin(), south.end());
  testing::WriteXyz(folder / "halves.xyz", north);
  for (const auto& [cloud, same] :
       {std::pair{"sphere.XYZ", "plain.ply"}, std::pair{"sphere.pcd", "normals.ply"},
        std::pair{"grid.las", "grid.xyz"}, std::pair{"halves.ptx", "halves.xyz"}}) {
    SCOPED_TRACE(cloud);
    // Both sides are made and rendered with the same size and orbit, and "PSNR: inf dB" is what
    // compare prints for identical pictures.
    Result compared = RunTav(folder, {"compare", render(cloud), render(same)});
    EXPECT_TRUE(compared.HasLine("PSNR: inf dB")) << compared.out;
  }
  Result refused = RunTav(folder, {"make", folder.Write("notes.txt", "To do\n").string(),
                                   (folder / "notes.tavqp").string()});
  EXPECT_EQ(refused.status, 1);
  EXPECT_EQ(refused.err, "tav make: cannot read point cloud " + (folder / "notes.txt").string() +
                             ": TXT line 1: \"To\" is not a number\n");
}

// With --progress-lines, tav make tells a program its stages on standard output: every line
// before the closing one is "progress PERCENT STAGE", the percent never falling within a stage,
// and standard error stays the reason alone, its last line, when the make fails part way.
TEST(TavMake, ProgressLinesNameEveryStageAndLeaveTheReasonLast) {
  ScenesTempFolder folder;
  testing::WritePly(folder / "sphere.ply", testing::SampleSphere(3000), false, true);
  const std::string cube = testing::WriteCubeObj(folder.Path()).string();
  // The percent is 0, 1 to 99 without a leading zero, or 100. The stage is one or more printable
  // ASCII characters, from space to '~'.
  const std::regex progressLine("progress (0|[1-9][0-9]?|100) ([ -~]+)");
  // The stages in the order they came, each once.
  auto stagesOf = [&](const Result& made) {
    std::vector<std::string> stages;
    int percent = 0;
    const std::vector<std::string> lines = made.OutLines();
    for (std::size_t i = 0; i < lines.size(); ++i) {
      const std::string& line = lines[i];
      std::smatch match;
      if (!std::regex_match(line, match, progressLine)) {
        // The loop goes on past a misplaced line, so every line after it is still checked.
        EXPECT_EQ(i + 1, lines.size()) << "not a progress line: " << line;
        continue;
      }
      const int now = std::stoi(match[1]);
      if (stages.empty() || stages.back() != match[2]) {
        EXPECT_EQ(std::count(stages.begin(), stages.end(), match[2]), 0) << line;
        stages.push_back(match[2]);
      } else {
        EXPECT_GT(now, percent) << line;
      }
      percent = now;
    }
    return stages;
  };
  using Stages = std::vector<std::string>;
  Result cloud = RunTav(folder, {"make", (folder / "sphere.ply").string(),
                                 (folder / "sphere.tavqp").string(), "--progress-lines"});
  EXPECT_EQ(cloud.status, 0) << cloud.err;
  EXPECT_EQ(cloud.err, "");
  // A point cloud fits patches where a mesh model indexes triangles, as the cube runs below show.
  EXPECT_EQ(stagesOf(cloud),
            (Stages{"reading", "fitting patches", "sampling", "encoding", "writing"}));
  Result pyramid = RunTav(folder, {"make", cube, (folder / "cube.tavpyr").string(), "--pyramid",
                                   "2", "--size", "64", "--progress-lines"});
  EXPECT_EQ(pyramid.status, 0) << pyramid.err;
  EXPECT_EQ(stagesOf(pyramid),
            (Stages{"reading", "indexing triangles", "sampling level 1/2", "encoding level 1/2",
                    "writing level 1/2", "sampling level 2/2", "encoding level 2/2",
                    "writing level 2/2"}));
  // A quad's halves and a voxel file are written after their one capture.
  Result quad = RunTav(folder, {"make", cube, "--quad", (folder / "cube").string(), "--size", "64",
                                "--progress-lines"});
  EXPECT_EQ(quad.status, 0) << quad.err;
  EXPECT_EQ(stagesOf(quad), (Stages{"reading", "indexing triangles", "sampling", "writing"}));
  Result voxels = RunTav(folder, {"make", cube, (folder / "cube.vox").string(), "--format", "vox",
                                  "--size", "32", "--progress-lines"});
  EXPECT_EQ(voxels.status, 0) << voxels.err;
  EXPECT_EQ(stagesOf(voxels), (Stages{"reading", "indexing triangles", "sampling", "writing"}));
  // Turned away from the model: it fails once the model is read.
  Result away = RunTav(folder, {"make", cube, (folder / "away.tavqp").string(), "--eye", "0,0,5",
                                "--dir", "0,0,1", "--progress-lines"});
  EXPECT_EQ(away.status, 1);
  EXPECT_EQ(away.err, "tav make: the camera looks away from the model\n");
  // "reading" must come first, so the refusal follows the model read, and standard error must hold
  // the reason alone.
  EXPECT_EQ(stagesOf(away).front(), "reading");
  EXPECT_FALSE(fs::exists(folder / "away.tavqp"));
}

// tav make says when it captures a cloud from the sensor its file gives (an organised cloud in
// front of its camera), and nothing of a sensor for the same points loose.
TEST(TavMake, SaysWhenTheCaptureIsTheFilesSensor) {
  ScenesTempFolder folder;
  auto sphere = testing::SampleSphere(3000);
  // Moved 4 units along +z, the sphere lies in front of a sensor at the origin that looks along
  // +z.
  for (auto& p : sphere) p.position.z += 4.0f;
  for (const size_t height : {30, 1}) {
    const fs::path cloud =
        folder.Write("ahead.pcd", testing::PcdFile(sphere, "binary", "0 0 0 1 0 0 0", height));
    Result made = RunTav(
        folder, {"make", cloud.string(), (folder / "ahead.tavqp").string(), "--size", "96x96"});
    EXPECT_EQ(made.status, 0) << made.err;
    // The sensor line must appear exactly when the cloud is organised, that is, when height is
    // above 1.
    EXPECT_EQ(made.HasLine(cloud.string() +
                           ": captured from the file's sensor at 0 0 0 looking along 0 0 1, "
                           "0.7854 rad across 96x96 pixels"),
              height > 1)
        << made.out;
  }
}

// tav make says which scans of an organised cloud are no sensor's grid and took their patches
// from neighbour searches, and why, in one line; nothing where every grid is a sensor's, or
// where --neighbour-search asks for the searches.
TEST(TavMake, SaysWhichScansTakeTheirPatchesFromNeighbourSearches) {
  ScenesTempFolder folder;
  const auto frame = testing::BallInRoomScan(48, 36);  // a depth camera's, row by row
  auto shuffled = frame;
  // The fixed seed gives the same shuffle on every run, so the expected messages stay stable.
  std::shuffle(shuffled.begin(), shuffled.end(), std::mt19937(7));
  const auto row = testing::BallInRoomScan(40, 1);
  // A PTX column is a row of the camera's frame.
  testing::E57ScanSpec loose;
  for (int axis = 0; axis < 3; ++axis) loose.columns.push_back(testing::E57Coordinates(row, axis));
  const std::string good = testing::PtxScan(frame, {}, 36),
                    jumbled = testing::PtxScan(shuffled, {}, 36),
                    single = testing::PtxScan(row, {}, row.size());
  struct Case {
    const char* name;
    std::string file;
    std::vector<std::string> options;
    std::string line;  // "" for none
  };
  // Scans are counted from 1 in the order the file holds them. When the scans left to searches
  // share one reason, it is given once after the list, as in the jumbled+good+jumbled case.
  // Otherwise each scan's number carries its own reason.
  const Case cases[] = {
      {"scans.ptx",
       single + good,
       {},
       ": scan 1 of 2 is no sensor's grid (a single row or column); its patches come from "
       "neighbour searches, the others' from their grids"},
      {"scans.ptx",
       jumbled + single + good + jumbled,
       {},
       ": scans 1 (neighbouring places are no neighbouring rays), 2 (a single row or column) "
       "and 4 (neighbouring places are no neighbouring rays) of 4 are no sensor's grids; their "
       "patches come from neighbour searches, the others' from their grids"},
      {"scans.ptx",
       jumbled + good + jumbled,
       {},
       ": scans 1 and 3 of 3 are no sensor's grids (neighbouring places are no neighbouring "
       "rays); their patches come from neighbour searches, the others' from their grids"},
      {"jumbled.pcd",
       testing::PcdFile(shuffled, "binary", "0 0 0 1 0 0 0", 36),
       {},
       ": its grid is no sensor's (neighbouring places are no neighbouring rays); its patches "
       "come from neighbour searches"},
      {"frame.pcd", testing::PcdFile(frame, "binary", "0 0 0 1 0 0 0", 36), {}, ""},
      {"scans.ptx", single + good, {"--neighbour-search"}, ""},
      {"scans.e57",
       testing::E57File({loose, testing::E57GridScan(frame, 48)}),
       {},
       ": scan 1 of 2 is no sensor's grid (its points carry no row and column); its patches "
       "come from neighbour searches, the others' from their grids"},
      {"scan.e57", testing::E57File({testing::E57GridScan(frame, 48)}), {}, ""},
  };
  for (const Case& c : cases) {
    const fs::path cloud = folder.Write(c.name, c.file);
    std::vector<std::string> args = {"make", cloud.string(), (folder / "cloud.tavqp").string(),
                                     "--size", "48x48"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    SCOPED_TRACE(c.line.empty() ? c.name : c.line);
    Result made = RunTav(folder, args);
    EXPECT_EQ(made.status, 0) << made.err;
    const auto lines = made.OutLines();
    // Exactly one line may mention neighbour searches when a note is expected, and none otherwise.
    const auto notes = std::count_if(lines.begin(), lines.end(), [](const std::string& line) {
      return line.find("neighbour searches") != std::string::npos;
    });
    EXPECT_EQ(notes, c.line.empty() ? 0 : 1) << made.out;
    if (!c.line.empty()) {
      EXPECT_TRUE(made.HasLine(cloud.string() + c.line)) << made.out;
    }
  }
}

// tav make says in one line how many Gaussian splats a file held and how many it left out,
// faint (below the opacity asked for) or damaged; it refuses a file that keeps none, saying
// why, and an opacity outside 0..1.
TEST(TavMake, SaysHowManyGaussianSplatsItReadAndLeftOut) {
  ScenesTempFolder folder;
  std::vector<testing::Gaussian> scene;
  // Each Gaussian is placed at x equal to its opacity, so the four do not coincide.
  for (float opacity : {0.9f, 0.6f, 0.3f, 0.05f})
    scene.push_back(testing::Gaussian::Make({opacity, 0, 0}, {1, 0, 0}, opacity,
                                            {0.1f, 0.1f, 0.01f}, {1, 0, 0, 0}));
  // The fifth splat copies the first but has its first rotation component set to zero, the one
  // counted as damaged. It brings the count to 5.
  scene.push_back(scene[0]);
  scene.back().rotation[0] = 0.0f;
  const fs::path file = folder.Write("scene.ply", testing::SplatPly(scene));
  const std::string out = (folder / "scene.tavqp").string();
  struct Case {
    std::vector<std::string> options;
    std::string line;  // on standard output, or the error
    int status;
  };
  // At the default opacity of 0.1, only 0.05 falls below. At 0.5, 0.3 and 0.05 do, which makes 2.
  // At 0.95 all four opacities fall below and the fifth splat is damaged, so none is kept and the
  // make fails. 1.5 lies outside 0..1.
  const Case cases[] = {
      {{}, ": 5 Gaussian splats, 1 below opacity 0.1 left out, 1 damaged left out", 0},
      {{"--splat-min-opacity", "0.5"},
       ": 5 Gaussian splats, 2 below opacity 0.5 left out, 1 damaged left out",
       0},
      {{"--splat-min-opacity", "0.95"},
       "tav make: cannot read Gaussian splats " + file.string() +
           ": none of 5 Gaussian splats is kept: 4 below opacity 0.95, 1 damaged",
       1},
      {{"--splat-min-opacity", "1.5"}, "tav make: --splat-min-opacity", 1},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = {"make", file.string(), out, "--size", "32"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    SCOPED_TRACE(c.line);
    const Result made = RunTav(folder, args);
    EXPECT_EQ(made.status, c.status) << made.err;
    // A kept file is reported on standard output after its path. A refusal is checked as the start
    // of standard error.
    if (c.status == 0)
      EXPECT_TRUE(made.HasLine(file.string() + c.line)) << made.out;
    else
      EXPECT_EQ(made.err.rfind(c.line, 0), 0u) << made.err;
  }
  // The same Gaussians as a .splat file, which assimp never sees.
  const fs::path dot = folder.Write("scene.splat", testing::DotSplat(scene));
  const Result made = RunTav(folder, {"make", dot.string(), out, "--size", "32"});
  EXPECT_EQ(made.status, 0) << made.err;
  // The .splat file must give the same counts as the PLY file at the default opacity.
  EXPECT_TRUE(made.HasLine(dot.string() + std::string(cases[0].line))) << made.out;
}

// An E57 scan with rows and columns is an organised cloud: made and rendered, it gives the frame
// that the same scan gives as a PTX file.
TEST(TavMake, AnOrganisedE57ScanRendersAsTheSamePtxScan) {
  ScenesTempFolder folder;
  const auto frame = testing::BallInRoomScan(48, 36);
  const fs::path clouds[] = {
      folder.Write("scan.ptx", testing::PtxScan(frame, {}, 36)),
      folder.Write("scan.e57", testing::E57File({testing::E57GridScan(frame, 48)}))};
  std::string pictures[2];
  for (int i = 0; i < 2; ++i) {
    SCOPED_TRACE(clouds[i].filename().string());
    const fs::path image = folder / (std::to_string(i) + ".tavqp");
    const fs::path picture = folder / (std::to_string(i) + ".png");
    Result made = RunTav(folder, {"make", clouds[i].string(), image.string(), "--size", "64x64"});
    ASSERT_EQ(made.status, 0) << made.err;
    // Neither file may take its patches from neighbour searches. Both must count as a sensor's
    // grid.
    EXPECT_EQ(made.out.find("neighbour searches"), std::string::npos) << made.out;
    Result shown = RunTav(folder, {"render", image.string(), "--out", picture.string()});
    ASSERT_EQ(shown.status, 0) << shown.err;
    // The PNG files are compared byte for byte.
    pictures[i] = ReadText(picture);
  }
  // ReadText gives an empty string for a missing picture, and two empty strings would compare
  // equal. The size check shows a picture was written.
  EXPECT_GT(pictures[0].size(), 100u);
  EXPECT_TRUE(pictures[0] == pictures[1]);
}

// tav make says which members of a flat model's set it left out, seeing it edge-on, and says
// nothing of members for a solid model.
TEST(TavMake, SaysWhichMembersOfAFlatModelsSetAreLeftOut) {
  ScenesTempFolder folder;
  // A single square face in the z = 0 plane: a model with no depth at all.
  const fs::path square =
      folder.Write("square.obj", "v 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\nf 1 2 3 4\n");
  const fs::path cube = testing::WriteCubeObj(folder.Path());
  for (const fs::path& model : {square, cube}) {
    SCOPED_TRACE(model.filename().string());
    const fs::path set = folder / "set.tavset";
    Result made =
        RunTav(folder, {"make", model.string(), set.string(), "--set", "4", "--size", "48x48"});
    EXPECT_EQ(made.status, 0) << made.err;
    // The line must appear for the flat square only, with members 2 and 4 of the 4 left out.
    EXPECT_EQ(made.HasLine(set.string() +
                           ": the model is flat; members 2 and 4 of 4 would see it edge-on and "
                           "are left out, the set holds 2"),
              model == square)
        << made.out;
  }
}

TEST(TavCompare, IdenticalAndDifferingPicturesAndUnreadableOnes) {
  ScenesTempFolder folder;
  FrameBuffer grey(4, 4, 0x808080), marked(4, 4, 0x808080);
  // One pixel of 16 differs, so 1 / 16 = 6.25% of the pixels.
  marked.pixels[5] = 0xFF0000;
  const std::string a = (folder / "a.png").string(), b = (folder / "b.png").string();
  ASSERT_TRUE(WritePng(a, grey));
  ASSERT_TRUE(WritePng(b, marked));

  // A picture compared with itself gives an infinite PSNR and no differing pixels.
  Result same = RunTav(folder, {"compare", a, a});
  EXPECT_EQ(same.status, 0) << same.err;
  EXPECT_TRUE(same.HasLine("PSNR: inf dB")) << same.out;
  EXPECT_TRUE(same.HasLine("differing pixels: 0.00% (threshold 16)")) << same.out;

  const std::string diff = (folder / "diff.png").string();
  Result differ = RunTav(folder, {"compare", a, b, "--diff", diff});
  EXPECT_EQ(differ.status, 0) << differ.err;
  EXPECT_TRUE(differ.HasLine("differing pixels: 6.25% (threshold 16)")) << differ.out;
  FrameBuffer picture;
  EXPECT_TRUE(ReadPng(diff, picture));
  // The difference picture takes the 4-pixel width of the pictures compared.
  EXPECT_EQ(picture.width, 4);

  // A missing picture, text that is not a picture, a difference picture in a missing folder, and a
  // single picture.
  for (const auto& args : std::vector<std::vector<std::string>>{
           {"compare", a, (folder / "missing.png").string()},
           {"compare", a, folder.Write("text.png", "not a picture").string()},
           {"compare", a, b, "--diff", (folder / "no" / "d.png").string()},
           {"compare", a}}) {
    SCOPED_TRACE(args.back());
    Result r = RunTav(folder, args);
    EXPECT_NE(r.status, 0);
    ASSERT_EQ(r.ErrLines().size(), 1u) << r.err;
    // Where a file is at fault, the error line must name it. The one-argument case only needs its
    // one line.
    if (args.size() > 2) {
      EXPECT_NE(r.err.find(fs::path(args.back()).filename().string()), std::string::npos) << r.err;
    }
  }
}

TEST(TavBench, MeasuredFramesWithJsonReport) {
  ScenesTempFolder folder;
  fs::path scene = Save(*MakeTestQPImage(8, 8, 1), folder / "scene.tavrtqp");
  const fs::path json = folder / "bench.json";
  Result r = RunTav(folder, {"bench", scene.string(), "--frames", "2", "--json", json.string()});
  ASSERT_EQ(r.status, 0) << r.err;
  // Two measured frames are reported as 6 renders.
  EXPECT_NE(r.out.find("frames: 2 measured (6 renders)"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("rate: "), std::string::npos) << r.out;
  std::string text = ReadText(json);
  ASSERT_FALSE(text.empty());
  EXPECT_EQ(text.front(), '{');
  // The last character that is not a space or newline must close the object. find_last_not_of
  // returns npos on text made only of those characters, but the text was checked non-empty and
  // starting with '{' above.
  EXPECT_EQ(text[text.find_last_not_of(" \n")], '}');
  // Balanced counts of braces and brackets are a rough check on the JSON's shape, not a parse.
  EXPECT_EQ(std::count(text.begin(), text.end(), '{'), std::count(text.begin(), text.end(), '}'));
  EXPECT_EQ(std::count(text.begin(), text.end(), '['), std::count(text.begin(), text.end(), ']'));
  EXPECT_NE(text.find("\"measured_frames_per_second\": "), std::string::npos) << text;
  EXPECT_NE(text.find("\"frames\": 2,"), std::string::npos) << text;
}

TEST(TavBench, BadArgumentsAndScenesFail) {
  ScenesTempFolder folder;
  // Each run must fail with one error line: no scene, a missing scene, zero frames, and --json
  // with no value.
  for (const auto& args :
       std::vector<std::vector<std::string>>{{"bench"},
                                             {"bench", (folder / "missing.tavrtqp").string()},
                                             {"bench", "x.tavrtqp", "--frames", "0"},
                                             {"bench", "x.tavrtqp", "--json"}}) {
    Result r = RunTav(folder, args);
    EXPECT_NE(r.status, 0) << args.back();
    EXPECT_EQ(r.ErrLines().size(), 1u) << r.err;
  }
}

// ---- import ----

// The cube made into an image and ray traced from its capture camera as a depth view.
struct CubeView {
  fs::path model, scene, truth, view;
  // The same camera flags serve make and import, so the imported image is captured from the camera
  // the view was traced from.
  std::vector<std::string> camera = {"--size",      "350",   "--fov",        "0.7853982", "--eye",
                                     "1.2,0.9,2.2", "--dir", "-0.5,-0.4,-1", "--up",      "0,1,0"};

  // The constructor makes the cube's image, then ray traces it from its capture camera with
  // --view-out v. This writes truth.png and the depth view v.png, v-depth.png and v.view.
  // GoogleTest's fatal assertions cannot be used in a constructor, so failures here are recorded
  // and the test goes on.
  explicit CubeView(const ScenesTempFolder& folder)
      : model(testing::WriteCubeObj(folder.Path())),
        scene(folder / "cube.tavqp"),
        truth(folder / "truth.png"),
        view(folder / "v.view") {
    std::vector<std::string> make = {"make", model.string(), scene.string()};
    make.insert(make.end(), camera.begin(), camera.end());
    Result made = RunTav(folder, make);
    EXPECT_EQ(made.status, 0) << made.err;
    Result traced = RunTav(folder, {"raytrace", model.string(), "--scene", scene.string(), "--out",
                                    truth.string(), "--view-out", (folder / "v").string()});
    EXPECT_EQ(traced.status, 0) << traced.err;
  }
};

TEST(TavImport, AViewImportedAtItsOwnCameraRendersAsThePictureItWasTracedAs) {
  ScenesTempFolder folder;
  CubeView cube(folder);
  for (const char* name : {"v.png", "v-depth.png", "v.view"})
    EXPECT_TRUE(fs::exists(folder / name)) << name;
  const fs::path out = folder / "imported.tavqp";
  std::vector<std::string> import = {"import", out.string(), cube.view.string()};
  import.insert(import.end(), cube.camera.begin(), cube.camera.end());
  Result r = RunTav(folder, import);
  ASSERT_EQ(r.status, 0) << r.err;
  // Import reports how many samples it made and from how many points of how many views.
  EXPECT_NE(r.out.find("samples from"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("points of 1 views"), std::string::npos) << r.out;
  const fs::path frame = folder / "frame.png";
  ASSERT_EQ(RunTav(folder, {"render", out.string(), "--out", frame.string()}).status, 0);
  FrameBuffer rendered, truth;
  ASSERT_TRUE(ReadPng(frame.string(), rendered));
  ASSERT_TRUE(ReadPng(cube.truth.string(), truth));
  // The two pictures are compared pixel by pixel, and not a single pixel may differ.
  ASSERT_EQ(rendered.pixels.size(), truth.pixels.size());
  size_t differing = 0;
  for (size_t i = 0; i < truth.pixels.size(); ++i)
    differing += rendered.pixels[i] != truth.pixels[i];
  EXPECT_EQ(differing, 0u);
}

// Views are read on the worker threads; the image is the same byte for byte on any number of
// them (their points are kept in the views' order, and their places read in that order).
TEST(TavImport, SeveralViewsImportTheSameOnAnyNumberOfThreads) {
  ScenesTempFolder folder;
  CubeView cube(folder);
  std::vector<std::string> views = {cube.view.string()};
  // Each orbit traces another view. Its base name is "v" followed by the orbit text, comma
  // included.
  for (const char* orbit : {"30,10", "-40,-15", "80,0"}) {
    const std::string name = (folder / "v").string() + orbit;
    Result traced =
        RunTav(folder, {"raytrace", cube.model.string(), "--scene", cube.scene.string(), "--out",
                        name + "-truth.png", "--orbit", orbit, "--view-out", name});
    ASSERT_EQ(traced.status, 0) << traced.err;
    views.push_back(name + ".view");
  }
  std::vector<std::vector<char>> images;
  // The same four views are imported with 1, 2 and 3 threads, each into its own file.
  for (const char* threads : {"1", "2", "3"}) {
    const fs::path out = (folder / "merged").string() + threads + ".tavqp";
    std::vector<std::string> args = {"import", out.string()};
    args.insert(args.end(), views.begin(), views.end());
    args.insert(args.end(), {"--threads", threads});
    Result r = RunTav(folder, args);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("points of 4 views"), std::string::npos) << r.out;
    images.push_back(ReadBytes(out));
  }
  // The images must match byte for byte, so neither the order of the points nor the output depends
  // on the number of threads.
  EXPECT_EQ(images[1], images[0]);
  EXPECT_EQ(images[2], images[0]);
}

// The duck traced as a view by tav raytrace, its depths written again as float maps in both
// byte orders (no depth-scale: the map holds scene units). Each imports into an image that
// renders, at the view's camera and turned aside, as the PNG view's does, and as close to the
// ray-traced truth.
TEST(TavImport, FloatMapViewsRenderAsTheirPngView) {
  const fs::path duck = "/usr/share/assimp/models/Collada/duck.dae";
  if (!fs::exists(duck)) GTEST_SKIP() << duck << " is not installed";
  ScenesTempFolder folder;
  const std::vector<std::string> camera = {"--size", "200",         "--fov", "0.7853982",
                                           "--eye",  "0.9,1.3,2.4", "--dir", "-0.766,-0.43,-2.05",
                                           "--up",   "0,1,0"};
  // Appends the capture camera's flags to a command, so make and every import share one camera.
  const auto withCamera = [&](std::vector<std::string> args) {
    args.insert(args.end(), camera.begin(), camera.end());
    return args;
  };
  const std::string scene = (folder / "duck.tavqp").string();
  ASSERT_EQ(RunTav(folder, withCamera({"make", duck.string(), scene})).status, 0);
  // Pose 0 is the view's own camera; pose 1 orbits 25 and 10 aside.
  const std::vector<std::string> poses[] = {{}, {"--orbit", "25,10"}};
  // Every picture is drawn at 200x200, the capture size, followed by the pose's flags.
  const auto posed = [&](std::vector<std::string> args, size_t pose) {
    args.insert(args.end(), {"--size", "200x200"});
    args.insert(args.end(), poses[pose].begin(), poses[pose].end());
    return args;
  };
  // A picture of a pose: "truth", or the frame of a view's image.
  const auto picture = [&](const std::string& name, size_t pose) {
    return (folder / (name + std::to_string(pose) + ".png")).string();
  };
  for (size_t pose = 0; pose < std::size(poses); ++pose) {
    std::vector<std::string> trace = {"raytrace", duck.string(), "--scene",
                                      scene,      "--out",       picture("truth", pose)};
    // Only the trace at the view's own camera writes the view files v.png, v-depth.png and v.view.
    if (pose == 0) trace.insert(trace.end(), {"--view-out", (folder / "v").string()});
    Result traced = RunTav(folder, posed(trace, pose));
    ASSERT_EQ(traced.status, 0) << traced.err;
  }
  make::ViewFile png;
  std::string error;
  // The parsed PNG view supplies the depth picture and scale that the float maps are made from.
  ASSERT_TRUE(make::ReadViewFile(folder / "v.view", png, error)) << error;
  // The PNG view's lines but its depth image and depth scale.
  std::string lines;
  std::istringstream in(ReadText(folder / "v.view"));
  // starts_with drops only the "depth" and "depth-scale" lines. The colour picture and the camera
  // lines are kept.
  for (std::string line; std::getline(in, line);)
    if (!line.starts_with("depth ") && !line.starts_with("depth-scale ")) lines += line + "\n";
  for (bool little : {true, false}) {
    const std::string name = little ? "little" : "big";
    folder.Write(name + ".pfm", testing::PngDepthAsPfm(png.depth, png.depthScale, little));
    // Without a depth-scale line, the float map is read as depths in scene units.
    folder.Write(name + ".view", lines + "depth " + name + ".pfm\n");
  }
  // The PSNR against the truth in dB of the view's image at each pose.
  const auto psnrs = [&](const std::string& name) {
    const std::string image = (folder / (name + ".tavqp")).string();
    Result imported =
        RunTav(folder, withCamera({"import", image, (folder / (name + ".view")).string()}));
    EXPECT_EQ(imported.status, 0) << imported.err;
    std::vector<double> figures;
    for (size_t pose = 0; pose < std::size(poses); ++pose) {
      const std::string frame = picture(name, pose);
      EXPECT_EQ(RunTav(folder, posed({"render", image, "--out", frame}, pose)).status, 0);
      Result compared = RunTav(folder, {"compare", frame, picture("truth", pose)});
      const size_t at = compared.out.find("PSNR: ");
      figures.push_back(at == std::string::npos ? 0.0 : std::atof(compared.out.c_str() + at + 6));
      // The PNG view is the reference itself, so only the float-map views are compared with it.
      if (name == "v") continue;
      Result same = RunTav(folder, {"compare", frame, picture("v", pose)});
      EXPECT_TRUE(same.HasLine("PSNR: inf dB")) << name << " pose " << pose << ": " << same.out;
    }
    return figures;
  };
  const std::vector<double> fromPng = psnrs("v");
  // Measured: inf (the view's own camera) and 30.08 dB turned aside.
  EXPECT_TRUE(std::isinf(fromPng[0])) << fromPng[0];
  EXPECT_GE(fromPng[1], 29.5);
  for (const char* name : {"little", "big"}) {
    SCOPED_TRACE(name);
    const std::vector<double> fromPfm = psnrs(name);
    for (size_t pose = 0; pose < fromPfm.size(); ++pose)
      EXPECT_GE(fromPfm[pose], fromPng[pose]) << "pose " << pose;
  }
}

TEST(TavImport, BadInputsFailWithOneLineAndWriteNothing) {
  ScenesTempFolder folder;
  CubeView cube(folder);
  // A 4x3 picture, smaller than the 350x350 depth picture the views pair it with.
  ASSERT_TRUE(WritePng((folder / "small.png").string(), 4, 3, std::vector<uint32_t>(12).data()));
  const std::string pose = "eye 1.2 0.9 2.2\nlook-at 0 0 0\nfov 0.78\n";
  // Three views, each with one fault: a colour picture that does not exist, pictures whose sizes
  // differ, and a negative depth scale.
  folder.Write("missing.view", "colour gone.png\ndepth v-depth.png\n" + pose);
  folder.Write("sizes.view", "colour small.png\ndepth v-depth.png\n" + pose);
  folder.Write("scale.view", "colour v.png\ndepth v-depth.png\ndepth-scale -0.001\n" + pose);
  const std::string out = (folder / "out.tavqp").string();
  struct Case {
    std::vector<std::string> args;
    const char* message;
  };
  // In the ordering cases, the error must be the one for the first failing view in argument order,
  // whether that view's picture or its view file is at fault. The last case shows that raytrace
  // refuses a --view-out in a missing folder.
  const Case cases[] = {
      {{"import", out, (folder / "missing.view").string()}, "gone.png"},
      {{"import", out, (folder / "sizes.view").string()}, "is 4x3 but"},
      {{"import", out, (folder / "scale.view").string()}, "depth-scale"},
      {{"import", out}, "at least one VIEW.view"},
      {{"import", (folder / "v.png").string(), cube.view.string()}, "one of the inputs"},
      {{"import", out, cube.view.string(), "--merge-tolerance", "-1"}, "--merge-tolerance"},
      // Views are read on several threads; the refusal is still the first in their order,
      // whether a picture or a view file fails.
      {{"import", out, cube.view.string(), (folder / "sizes.view").string(),
        (folder / "missing.view").string()},
       "is 4x3 but"},
      {{"import", out, cube.view.string(), (folder / "missing.view").string(),
        (folder / "sizes.view").string()},
       "gone.png"},
      {{"import", out, cube.view.string(), (folder / "sizes.view").string(),
        (folder / "nowhere.view").string()},
       "is 4x3 but"},
      {{"import", out, cube.view.string(), (folder / "nowhere.view").string(),
        (folder / "sizes.view").string()},
       "nowhere.view"},
      {{"raytrace", cube.model.string(), "--scene", cube.scene.string(), "--view-out",
        (folder / "no/such/folder/v").string()},
       "cannot write"},
  };
  // The colour picture v.png is recorded because one case names it as the import's output. It must
  // be left byte for byte as it was.
  const std::vector<char> colour = ReadBytes(folder / "v.png");
  std::set<fs::path> before(fs::directory_iterator(folder.Path()), {});
  for (const Case& c : cases) {
    Result r = RunTav(folder, c.args);
    EXPECT_EQ(r.status, 1) << c.message;
    ASSERT_EQ(r.ErrLines().size(), 1u) << r.err;
    // The error must open with the command's own name, "tav import: " or "tav raytrace: ".
    EXPECT_EQ(r.err.rfind("tav " + c.args[0] + ": ", 0), 0u) << r.err;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    // No case may add or remove any entry, compared here by full path.
    EXPECT_EQ(std::set<fs::path>(fs::directory_iterator(folder.Path()), {}), before) << c.message;
  }
  EXPECT_EQ(ReadBytes(folder / "v.png"), colour);
}

}  // namespace
}  // namespace tav
