#include "platform/WorkerPool.h"

#include <algorithm>
#include <cfenv>

#include "platform/FirstFailure.h"

namespace tav {

namespace {

// Set on the pool's workers and on a caller while it runs a job, so a job started from
// inside a job runs inline instead of waiting for itself.
thread_local bool insideJob = false;

// A short pause between polls of a value another thread is about to change.
inline void Relax() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#else
  std::this_thread::yield();
#endif
}

// Polls long enough to catch the next frame's job or a band finishing a little later than the
// caller's (some tens of microseconds), then sleeps: waking a sleeping thread costs more than
// that, and a busy poll must not hold a shared processor for long.
constexpr int kSpins = 4000;

}  // namespace

int HardwareThreads() {
  return std::max(1, static_cast<int>(std::thread::hardware_concurrency()));
}

struct WorkerPool::Job {
  int count = 0;
  Callback callback = nullptr;
  void* context = nullptr;
  std::fenv_t environment{};
  int helpers = 0;               // workers that may take indices
  std::atomic<int> joined{0};    // workers that looked at the job
  std::atomic<int> next{0};      // next index to hand out
  std::atomic<int> finished{0};  // indices done, or passed over after a failure
  FirstFailure failure;
};

WorkerPool& WorkerPool::Shared() {
  static WorkerPool pool;
  return pool;
}

WorkerPool::WorkerPool() : threads_(HardwareThreads()) {}

WorkerPool::~WorkerPool() {
  for (std::jthread& worker : workers_) worker.request_stop();
  { std::lock_guard lock(mutex_); }
  wake_.notify_all();
  workers_.clear();  // joins
}

void WorkerPool::SetThreads(int threads) {
  threads_.store(threads < 1 ? HardwareThreads() : threads, std::memory_order_relaxed);
}

void WorkerPool::StartWorkers(int wanted) {
  while (static_cast<int>(workers_.size()) < wanted) {
    workers_.emplace_back([this](std::stop_token stop) { WorkerLoop(stop); });
  }
}

void WorkerPool::Work(Job& job) {
  for (int i; (i = job.next.fetch_add(1, std::memory_order_relaxed)) < job.count;) {
    // After a failure the remaining indices are only counted off, so the caller's wait ends as
    // usual.
    if (!job.failure.Failed()) job.failure.Run([&] { job.callback(job.context, i); });
    if (job.finished.fetch_add(1, std::memory_order_acq_rel) + 1 == job.count) {
      job.finished.notify_all();
    }
  }
}

void WorkerPool::RunErased(int count, Callback callback, void* context, int maxThreads) {
  int threads = std::min(Threads(), count);
  if (maxThreads > 0) threads = std::min(threads, maxThreads);
  if (threads <= 1 || insideJob) {
    for (int i = 0; i < count; ++i) callback(context, i);
    return;
  }
  std::lock_guard runLock(runMutex_);
  Job job;
  job.count = count;
  job.callback = callback;
  job.context = context;
  job.helpers = threads - 1;
  std::fegetenv(&job.environment);
  StartWorkers(job.helpers);
  {
    std::lock_guard lock(mutex_);
    job_ = &job;
    generation_.fetch_add(1, std::memory_order_release);
  }
  wake_.notify_all();

  insideJob = true;
  Work(job);
  insideJob = false;
  for (int spins = 0;; ++spins) {
    const int finished = job.finished.load(std::memory_order_acquire);
    if (finished == count) break;
    if (spins < kSpins) {
      Relax();
    } else {
      job.finished.wait(finished, std::memory_order_acquire);
    }
  }
  // No worker may pick the job up from now on; wait for those that did to let go of it.
  {
    std::lock_guard lock(mutex_);
    job_ = nullptr;
  }
  for (int holding; (holding = holding_.load(std::memory_order_acquire)) != 0;) {
    holding_.wait(holding, std::memory_order_acquire);
  }
  job.failure.Rethrow();
}

void WorkerPool::WorkerLoop(std::stop_token stop) {
  insideJob = true;
  std::uint64_t seen = generation_.load(std::memory_order_acquire);
  while (!stop.stop_requested()) {
    for (int spins = 0; spins < kSpins; ++spins) {
      if (generation_.load(std::memory_order_acquire) != seen || stop.stop_requested()) break;
      Relax();
    }
    Job* job = nullptr;
    {
      std::unique_lock lock(mutex_);
      wake_.wait(lock, [&] {
        return generation_.load(std::memory_order_relaxed) != seen || stop.stop_requested();
      });
      seen = generation_.load(std::memory_order_relaxed);
      job = job_;
      if (job != nullptr) holding_.fetch_add(1, std::memory_order_relaxed);
    }
    if (job == nullptr) continue;
    if (job->joined.fetch_add(1, std::memory_order_relaxed) < job->helpers) {
      std::fenv_t own;
      std::fegetenv(&own);
      std::fesetenv(&job->environment);
      Work(*job);
      std::fesetenv(&own);
    }
    if (holding_.fetch_sub(1, std::memory_order_acq_rel) == 1) holding_.notify_all();
  }
}

}  // namespace tav
