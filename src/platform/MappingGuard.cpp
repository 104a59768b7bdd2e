#include "platform/MappingGuard.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

namespace tav {
namespace {

// The signal the system sends when a lease must be broken. A real-time one, so that it carries
// the leased descriptor and queues rather than merges.
int LeaseSignal() {
  return SIGRTMIN + 3;
}

// Where the signal handler writes the descriptor of a lease to break.
std::atomic<int> gWakeFd{-1};

void OnLeaseBreak(int /*signal*/, siginfo_t* info, void* /*context*/) {
  const int saved = errno;
  const int fd = info->si_fd;
  const int wake = gWakeFd.load(std::memory_order_relaxed);
  if (wake >= 0) {
    // A full pipe drops the message rather than block the handler.
    [[maybe_unused]] const ssize_t written = ::write(wake, &fd, sizeof fd);
  }
  errno = saved;
}

class Guards {
 public:
  // Null where the signal is taken by someone else or no pipe can be made.
  static Guards* Instance() {
    static Guards* guards = Make();
    return guards;
  }

  bool Add(int fd, std::byte* data, std::size_t bytes) {
    const int own = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
    if (own < 0) return false;
    // Under the lock, so that a break arriving at once finds the mapping.
    std::lock_guard lock(mutex_);
    if (::fcntl(own, F_SETSIG, LeaseSignal()) != 0 || ::fcntl(own, F_SETLEASE, F_RDLCK) != 0) {
      ::close(own);
      return false;
    }
    entries_.push_back({own, data, bytes});
    return true;
  }

  void Remove(const std::byte* data) {
    std::lock_guard lock(mutex_);
    if (auto it = Find([data](const Entry& e) { return e.data == data; }); it != entries_.end()) {
      Drop(it);
    }
  }

 private:
  struct Entry {
    int fd;
    std::byte* data;
    std::size_t bytes;
  };

  static Guards* Make() {
    struct sigaction current {};
    if (::sigaction(LeaseSignal(), nullptr, &current) != 0) return nullptr;
    const bool free = (current.sa_flags & SA_SIGINFO) == 0 && current.sa_handler == SIG_DFL;
    int ends[2];
    if (!free || ::pipe2(ends, O_CLOEXEC) != 0) return nullptr;
    ::fcntl(ends[1], F_SETFL, O_NONBLOCK);  // see OnLeaseBreak
    auto* guards = new Guards(ends[0]);
    gWakeFd.store(ends[1]);
    struct sigaction action {};
    action.sa_sigaction = OnLeaseBreak;
    action.sa_flags = SA_SIGINFO | SA_RESTART;
    sigemptyset(&action.sa_mask);
    ::sigaction(LeaseSignal(), &action, nullptr);
    // Lives as long as the process: a mapping may be released during its exit.
    std::thread([guards] { guards->Watch(); }).detach();
    return guards;
  }

  explicit Guards(int wake) : wake_(wake) {}

  void Watch() {
    for (;;) {
      int fd = -1;
      const ssize_t got = ::read(wake_, &fd, sizeof fd);
      if (got == static_cast<ssize_t>(sizeof fd)) {
        Break(fd);
      } else if (got < 0 && errno == EINTR) {
        continue;
      } else {
        return;
      }
    }
  }

  // The lease on `fd` must go: the mapping becomes a private copy first. A descriptor no
  // entry holds any more (its mapping was released meanwhile) is left alone.
  void Break(int fd) {
    std::lock_guard lock(mutex_);
    if (auto it = Find([fd](const Entry& e) { return e.fd == fd; }); it != entries_.end()) {
      Detach(*it);
      Drop(it);
    }
  }

  template <class Match>
  std::vector<Entry>::iterator Find(Match match) {
    return std::find_if(entries_.begin(), entries_.end(), match);
  }

  // Lets the entry's lease go and forgets it.
  void Drop(std::vector<Entry>::iterator it) {
    ::fcntl(it->fd, F_SETLEASE, F_UNLCK);
    ::close(it->fd);
    entries_.erase(it);
  }

  // Puts a private copy of the mapping's bytes in its place. Without memory for the copy the
  // mapping stays on the file, unguarded from then on.
  static void Detach(const Entry& e) {
    void* copy =
        ::mmap(nullptr, e.bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (copy == MAP_FAILED) return;
    std::memcpy(copy, e.data, e.bytes);
    ::mprotect(copy, e.bytes, PROT_READ);
    // Replaces the file's pages with the copy's at the same addresses, atomically for readers.
    if (::mremap(copy, e.bytes, e.bytes, MREMAP_MAYMOVE | MREMAP_FIXED, e.data) == MAP_FAILED) {
      ::munmap(copy, e.bytes);
    }
  }

  int wake_;
  std::mutex mutex_;
  std::vector<Entry> entries_;
};

}  // namespace

bool GuardMapping(int fd, std::byte* data, std::size_t bytes) {
  Guards* guards = Guards::Instance();
  return guards != nullptr && guards->Add(fd, data, bytes);
}

void UnguardMapping(const std::byte* data) {
  if (Guards* guards = Guards::Instance()) guards->Remove(data);
}

}  // namespace tav
