// Work spread over a few plain threads, with progress reported from the calling thread.
#pragma once

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/FirstFailure.h"

namespace tav::make {

// The requested number of worker threads, or every core for 0.
inline unsigned ThreadCount(unsigned requested) {
  if (requested > 0) return requested;
  return std::max(1u, std::thread::hardware_concurrency());
}

// Worker threads counted down as they finish, for the calling thread to report progress while
// it waits: it wakes when the last one finishes rather than at its next report, so a quick
// stage costs no more with progress shown than without.
class Workers {
 public:
  explicit Workers(unsigned count) : left_(count) {}

  void Finished() {
    const std::lock_guard lock(mutex_);
    if (--left_ == 0) allDone_.notify_all();
  }

  // Calls report() now and every 100 ms until every worker has finished.
  template <typename Report>
  void ReportUntilFinished(Report report) {
    std::unique_lock lock(mutex_);
    while (left_ > 0) {
      lock.unlock();
      report();
      lock.lock();
      allDone_.wait_for(lock, std::chrono::milliseconds(100), [this] { return left_ == 0; });
    }
  }

 private:
  std::mutex mutex_;
  std::condition_variable allDone_;
  unsigned left_;
};

// Runs body(i) for every i in [0, count) on `threads` threads, each taking the next index as
// it finishes one, while the calling thread reports the share done now and then. What a body
// throws reaches the caller: the other threads take no new index after it, all are joined, and
// the first exception is rethrown.
template <typename Body>
void ForEachIndex(int count, unsigned threads, const std::function<void(double)>& progress,
                  Body body) {
  if (threads <= 1) {
    auto shown = std::chrono::steady_clock::now();
    for (int i = 0; i < count; ++i) {
      body(i);
      if (progress && std::chrono::steady_clock::now() - shown > std::chrono::milliseconds(100)) {
        progress(double(i + 1) / count);
        shown = std::chrono::steady_clock::now();
      }
    }
    if (progress) progress(1.0);
    return;
  }
  std::atomic<int> next{0};
  std::atomic<int> done{0};
  FirstFailure failure;
  Workers workers(threads);
  auto work = [&] {
    failure.Run([&] {
      for (int i; !failure.Failed() && (i = next.fetch_add(1)) < count;) {
        body(i);
        done.fetch_add(1);
      }
    });
    workers.Finished();
  };
  {
    std::vector<std::jthread> pool;
    pool.reserve(threads);
    for (unsigned i = 0; i < threads; ++i) pool.emplace_back(work);
    if (progress) {
      failure.Run(
          [&] { workers.ReportUntilFinished([&] { progress(double(done.load()) / count); }); });
    }
  }  // joins
  failure.Rethrow();
  if (progress) progress(1.0);
}

}  // namespace tav::make
