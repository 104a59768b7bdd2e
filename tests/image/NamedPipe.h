// Named pipes as hostile inputs: opening one for reading waits for a writer, so a loader that
// does not refuse it hangs. The helper turns such a hang into a test failure.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <future>

namespace tav::testing {

// Runs load on a thread of its own. A load still waiting after a few seconds is released by
// opening the pipe for writing (so that the test ends) and counts as blocked.
inline bool ReturnsWithoutAWriter(const std::filesystem::path& fifo,
                                  const std::function<void()>& load) {
  auto done = std::async(std::launch::async, load);
  if (done.wait_for(std::chrono::seconds(5)) == std::future_status::ready) return true;
  while (done.wait_for(std::chrono::milliseconds(50)) != std::future_status::ready) {
    int fd = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
    if (fd >= 0) ::close(fd);
  }
  return false;
}

}  // namespace tav::testing
