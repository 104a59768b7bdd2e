// A subcommand of the `tav` tool. Each command lives in its own file and registers
// itself with a static Registrar, so adding one touches no other file.
#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace tav::cli {

struct Command {
  const char* name;     // as typed: "info"
  const char* summary;  // one line for `tav --help`
  const char* usage;    // the full text for `tav NAME --help`
  // argv[0] is the command name; answers the process exit status.
  int (*run)(int argc, char** argv);
};

struct Registrar {
  explicit Registrar(const Command& command);
};

// True when any argument asks for help.
bool WantsHelp(int argc, char** argv);

// Prints "tav NAME: message" to standard error and answers 1, for `return Fail(...)`.
int Fail(std::string_view command, std::string_view message);

// The most threads a --threads option may ask for.
inline constexpr int kMaxThreads = 256;

// Runs `action` with the debug channel caught into `reason`, which then keeps only its last
// line: the loaders and writers give their reason as one line as they give up, and it goes
// into the command's own error line so that a failure prints one line. Answers `action`'s.
bool WithReason(std::string& reason, const std::function<bool()>& action);

// Runs a command's `work` in a child process, for the commands that hand files to a model
// importer: when the importer crashes on a damaged file, the command fails with one line that
// names the file ("tav make: cannot read model PATH: the reader crashed on it (...)") instead
// of crashing. A child stopped elsewhere by a signal stops this process with the same signal.
int RunReadingModels(std::string_view command, const std::function<int()>& work);

}  // namespace tav::cli
