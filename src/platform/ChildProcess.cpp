/*
 * Forks a child to run a callback, sharing one anonymous MAP_SHARED page in which CrashStage
 * records what the child is doing. The parent waits in waitpid while PassedOnSignals forwards stop
 * requests to the child through g_child. It then turns the wait status into a ChildOutcome,
 * reading the page only when a signal ended the child. When the page cannot be mapped or the fork
 * fails, the work runs in the calling process.
 */
#include "platform/ChildProcess.h"

#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace tav {
namespace {

constexpr std::size_t kStageBytes = 4096;

// The page shared with the parent, in the child only.
char* g_stage = nullptr;

// The child the parent waits for, for the handler that passes signals on.
volatile sig_atomic_t g_child = 0;

constexpr int kPassedOn[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

extern "C" void PassOn(int signal) {
  // Only kill and a sig_atomic_t read, both usable in a handler; 0 means there is no child to
  // forward to.
  if (g_child > 0) ::kill(static_cast<pid_t>(g_child), signal);
}

// The parent's handlers while it waits, and the ones they replaced.
class PassedOnSignals {
 public:
  PassedOnSignals() {
    struct sigaction action {};
    action.sa_handler = PassOn;
    // sa_flags stays 0, so a forwarded signal interrupts waitpid, which the loop below retries.
    sigemptyset(&action.sa_mask);
    for (std::size_t i = 0; i < std::size(kPassedOn); ++i)
      ::sigaction(kPassedOn[i], &action, &previous_[i]);
  }
  ~PassedOnSignals() {
    for (std::size_t i = 0; i < std::size(kPassedOn); ++i)
      ::sigaction(kPassedOn[i], &previous_[i], nullptr);
  }
  PassedOnSignals(const PassedOnSignals&) = delete;
  PassedOnSignals& operator=(const PassedOnSignals&) = delete;

 private:
  struct sigaction previous_[std::size(kPassedOn)]{};
};

void WriteStage(std::string_view what) {
  // Caps the text at kStageBytes - 1 so the terminating NUL always fits in the page.
  const std::size_t n = std::min(what.size(), kStageBytes - 1);
  std::memcpy(g_stage, what.data(), n);
  g_stage[n] = '\0';
}

[[noreturn]] void RunAsChild(const std::function<int()>& work, pid_t parent) {
  // The parent may have been killed outright before the request took effect.
  if (::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || ::getppid() != parent) std::_Exit(1);
  const int status = work();
  std::fflush(nullptr);
  std::exit(status);
}

}  // namespace

ChildOutcome RunInChild(const std::function<int()>& work) {
  ChildOutcome outcome;
  void* page =
      ::mmap(nullptr, kStageBytes, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
  if (page == MAP_FAILED) {
    outcome.status = work();
    return outcome;
  }
  auto* stage = static_cast<char*>(page);
  stage[0] = '\0';
  std::fflush(nullptr);
  const pid_t parent = ::getpid();
  const pid_t child = ::fork();
  if (child == 0) {
    g_stage = stage;
    RunAsChild(work, parent);
  }
  if (child < 0) {
    ::munmap(page, kStageBytes);
    outcome.status = work();
    return outcome;
  }
  int wait = 0;
  {
    // Set before the handlers are installed, so a signal arriving right after installation already
    // reaches the child.
    g_child = child;
    PassedOnSignals passOn;
    // EINTR comes from a forwarded signal; the wait resumes until the child has ended.
    while (::waitpid(child, &wait, 0) < 0 && errno == EINTR) {
    }
    g_child = 0;
  }
  if (WIFSIGNALED(wait)) {
    outcome.signal = WTERMSIG(wait);
    // strnlen bounds the read by the page size even if no NUL is found.
    outcome.stage.assign(stage, ::strnlen(stage, kStageBytes));
  } else {
    // Anything that is neither a signal nor a normal exit is reported as status 1.
    outcome.status = WIFEXITED(wait) ? WEXITSTATUS(wait) : 1;
  }
  ::munmap(page, kStageBytes);
  return outcome;
}

CrashStage::CrashStage(std::string_view what) {
  if (g_stage == nullptr) return;
  // Copies the current page text before overwriting it; the destructor writes this copy back.
  previous_ = g_stage;
  WriteStage(what);
}

CrashStage::~CrashStage() {
  if (g_stage != nullptr) WriteStage(previous_);
}

}  // namespace tav
