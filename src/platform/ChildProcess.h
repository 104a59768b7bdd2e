// Running a piece of work in a child process, so that a crash inside a library that reads an
// untrusted file (a model importer fed a damaged file) takes only the child down, and the
// parent can say in one line what was being read instead of dying with it.
//
// The child shares one page with its parent, in which the work names what it is doing
// (CrashStage) while it does something that may crash; the parent reads it back when the child
// is stopped by a signal. Signals asking the parent to stop (interrupt, terminate, hang-up,
// quit) are passed on to the child, and the child is killed when the parent dies, so a caller
// that stops the parent never leaves the work running on its own.
#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace tav {

struct ChildOutcome {
  int status = 0;     // the work's exit status, when it ended by itself
  int signal = 0;     // the signal that stopped the child, or 0
  std::string stage;  // what the child was doing when the signal came ("" if nothing was named)
};

// Runs `work` in a child process (forked, so it sees everything the caller has) that ends with
// its answer as the exit status, after flushing the standard streams; the caller's own streams
// are flushed before the fork so nothing is written twice. Where no child can be made the work
// runs here. Call it from the main thread before any other thread starts: the child holds only
// the calling thread (a worker pool made before would not exist in it), and it is killed when
// the calling thread ends.
ChildOutcome RunInChild(const std::function<int()>& work);

// Names what the process is doing while the mark lives, for the parent's report should it
// crash here. Outside a child of RunInChild it does nothing. Marks nest: the outer one comes
// back when an inner one ends.
class CrashStage {
 public:
  explicit CrashStage(std::string_view what);
  ~CrashStage();
  CrashStage(const CrashStage&) = delete;
  CrashStage& operator=(const CrashStage&) = delete;

 private:
  std::string previous_;
};

}  // namespace tav
