// The process's worker threads, made once and kept: Run hands the indices of one job to the
// calling thread and to the workers, and returns when every index has run. The renderers cut
// a frame into bands this way, so no thread is created per frame.
//
// Workers take the calling thread's floating-point environment for the job (the rounding mode
// a frame runs in is per-thread processor state), and put their own back afterwards.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <thread>
#include <type_traits>
#include <vector>

namespace tav {

// Processor threads the system offers (at least 1).
int HardwareThreads();

class WorkerPool {
 public:
  // The pool every renderer shares; its thread count starts at HardwareThreads().
  static WorkerPool& Shared();

  WorkerPool();
  ~WorkerPool();
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  // Threads a job may use, the caller included; values below 1 mean every processor
  // thread. Workers are started the first time a job needs them and kept.
  void SetThreads(int threads);
  [[nodiscard]] int Threads() const { return threads_.load(std::memory_order_relaxed); }

  // Runs task(part, parts) for the parts a job over `cells` cells (pixels, samples) is cut
  // into: one on the calling thread below kCellsPerPart, where handing work to the workers
  // costs more than it saves, else one per thread.
  static constexpr std::size_t kCellsPerPart = std::size_t{1} << 16;
  template <class Task>
  void RunParts(std::size_t cells, Task&& task) {
    const int parts = cells >= kCellsPerPart ? Threads() : 1;
    if (parts == 1) {
      task(0, 1);
    } else {
      Run(parts, [&](int part) { task(part, parts); });
    }
  }

  // Runs task(i) for every i in [0, count) on up to Threads() threads (and no more than
  // maxThreads when that is positive) and returns when all have finished. What a task throws
  // reaches the caller once every thread has let go of the job (the first exception, when
  // several throw); the threads start no further index once they see it. A job started
  // from inside a job runs on the calling thread alone; jobs from two outside threads take
  // turns.
  template <class Task>
  void Run(int count, Task&& task, int maxThreads = 0) {
    using Stored = std::remove_reference_t<Task>;
    RunErased(
        count, [](void* context, int index) { (*static_cast<Stored*>(context))(index); },
        const_cast<void*>(static_cast<const void*>(&task)), maxThreads);
  }

 private:
  using Callback = void (*)(void* context, int index);
  struct Job;

  void RunErased(int count, Callback callback, void* context, int maxThreads);
  void StartWorkers(int wanted);
  void WorkerLoop(std::stop_token stop);
  static void Work(Job& job);

  std::atomic<int> threads_;
  std::mutex runMutex_;  // one job at a time
  std::mutex mutex_;     // guards job_ and generation_ for the workers' wait
  std::condition_variable wake_;
  Job* job_ = nullptr;
  std::atomic<std::uint64_t> generation_{0};
  // Workers that hold a pointer to the current job; kept here rather than in the job, which
  // lives on the caller's stack, so the last one can still notify after letting go.
  std::atomic<int> holding_{0};
  std::vector<std::jthread> workers_;
};

}  // namespace tav
