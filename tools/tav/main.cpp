#include <sys/resource.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <map>
#include <new>
#include <stdexcept>
#include <string>

#include "platform/ChildProcess.h"
#include "platform/Debug.h"
#include "tav/Command.h"

namespace tav::cli {

static std::map<std::string, Command>& Commands() {
  static std::map<std::string, Command> commands;
  return commands;
}

Registrar::Registrar(const Command& command) {
  Commands()[command.name] = command;
}

bool WantsHelp(int argc, char** argv) {
  for (int i = 1; i < argc; ++i)
    if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) return true;
  return false;
}

int Fail(std::string_view command, std::string_view message) {
  std::cerr << "tav " << command << ": " << message << '\n';
  return 1;
}

bool WithReason(std::string& reason, const std::function<bool()>& action) {
  DebugSink previous = SetDebugSink([&](std::string_view text) { reason.append(text); });
  bool done = false;
  try {
    done = action();
  } catch (...) {
    // The sink writes into `reason`, which may not outlive the exception.
    SetDebugSink(std::move(previous));
    throw;
  }
  SetDebugSink(std::move(previous));
  while (!reason.empty() && reason.back() == '\n') reason.pop_back();
  if (std::size_t newline = reason.rfind('\n'); newline != std::string::npos) {
    reason.erase(0, newline + 1);
  }
  return done;
}

int RunReadingModels(std::string_view command, const std::function<int()>& work) {
  const ChildOutcome outcome = RunInChild(work);
  if (outcome.signal == 0) return outcome.status;
  if (!outcome.stage.empty()) {
    // The kernel kills a process that takes more memory than the system has.
    if (outcome.signal == SIGKILL) {
      return Fail(command, outcome.stage +
                               ": killed while reading it (the system may have run out of memory)");
    }
    return Fail(command, outcome.stage + ": the reader crashed on it (" +
                             ::strsignal(outcome.signal) + "); the file may be damaged");
  }
  // Interrupted, or stopped outside the importers: end as the child ended, without a second
  // core file.
  const rlimit noCore{0, 0};
  ::setrlimit(RLIMIT_CORE, &noCore);
  std::signal(outcome.signal, SIG_DFL);
  std::raise(outcome.signal);
  return 128 + outcome.signal;
}

static void PrintHelp(std::FILE* out) {
  std::fprintf(out,
               "tav: inspect, convert, make and render layered depth images\n\n"
               "usage: tav COMMAND [ARGS...]\n       tav COMMAND --help\n\ncommands:\n");
  for (const auto& [name, command] : Commands())
    std::fprintf(out, "  %-10s %s\n", name.c_str(), command.summary);
}

}  // namespace tav::cli

namespace {

// Output that never reached its destination (a full disk, a closed pipe) is a failure, even
// when the command itself went well.
int CheckedExit(const char* name, int status) {
  errno = 0;
  if (std::fflush(stdout) == 0 && !std::ferror(stdout)) return status;
  const int error = errno;
  std::fprintf(stderr, "tav%s%s: cannot write to standard output%s%s%s\n", *name ? " " : "", name,
               error ? " (" : "", error ? std::strerror(error) : "", error ? ")" : "");
  return status != 0 ? status : 1;
}

int Dispatch(int argc, char** argv) {
  using namespace tav::cli;
  if (argc < 2) {
    PrintHelp(stderr);
    return 2;
  }
  std::string name = argv[1];
  if (name == "--help" || name == "-h" || name == "help") {
    PrintHelp(stdout);
    return 0;
  }
  auto it = Commands().find(name);
  if (it == Commands().end()) {
    std::fprintf(stderr, "tav: unknown command '%s' (see tav --help)\n", name.c_str());
    return 2;
  }
  if (WantsHelp(argc - 1, argv + 1)) {
    std::fputs(it->second.usage, stdout);
    return 0;
  }
  // Memory may run out on any thread of any command (a worker's exception reaches here too):
  // the command ends with its one line, as for any other failure.
  try {
    return it->second.run(argc - 1, argv + 1);
  } catch (const std::bad_alloc&) {
    return tav::cli::Fail(name, "not enough memory");
  } catch (const std::exception& failure) {
    return tav::cli::Fail(name, failure.what());
  }
}

}  // namespace

int main(int argc, char** argv) {
  const int status = Dispatch(argc, argv);
  return CheckedExit(argc >= 2 && tav::cli::Commands().count(argv[1]) ? argv[1] : "", status);
}
