// Work spread over a few plain threads, with progress reported from the calling thread.
#pragma once

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <thread>
#include <vector>

namespace tav::make {

// The requested number of worker threads, or every core for 0.
inline unsigned ThreadCount(unsigned requested) {
  if (requested > 0) return requested;
  return std::max(1u, std::thread::hardware_concurrency());
}

// Runs body(i) for every i in [0, count) on `threads` threads, each taking the next index as
// it finishes one; the calling thread reports the share done now and then. One thread is the
// calling thread itself.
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
  auto work = [&] {
    for (int i; (i = next.fetch_add(1)) < count;) {
      body(i);
      done.fetch_add(1);
    }
  };
  std::vector<std::jthread> pool;
  for (unsigned i = 0; i < threads; ++i) pool.emplace_back(work);
  while (progress && done.load() < count) {
    progress(double(done.load()) / count);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  pool.clear();
  if (progress) progress(1.0);
}

}  // namespace tav::make
