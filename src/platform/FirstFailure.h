// The first exception any of a job's threads throws, kept for the thread that started the job.
// An exception that leaves a thread's own function ends the process; the job's threads catch
// theirs here instead, stop taking new work once one has failed, and the starting thread
// rethrows the first after it has joined them, so the caller refuses the input as it would had
// the work run on its own thread.
#pragma once

#include <atomic>
#include <exception>
#include <mutex>
#include <utility>

namespace tav {

class FirstFailure {
 public:
  // Runs work(), keeping what it throws.
  template <class Work>
  void Run(Work&& work) noexcept {
    try {
      work();
    } catch (...) {
      Keep(std::current_exception());
    }
  }

  void Keep(std::exception_ptr failure) noexcept {
    const std::lock_guard lock(mutex_);
    if (!first_) first_ = std::move(failure);
    failed_.store(true, std::memory_order_release);
  }

  // Whether a thread has failed: the others take no new work after that.
  [[nodiscard]] bool Failed() const { return failed_.load(std::memory_order_acquire); }

  // Throws the first failure, if any; call once every thread has finished.
  void Rethrow() {
    if (failed_.load(std::memory_order_acquire)) std::rethrow_exception(first_);
  }

 private:
  std::mutex mutex_;
  std::exception_ptr first_;
  std::atomic<bool> failed_{false};
};

}  // namespace tav
