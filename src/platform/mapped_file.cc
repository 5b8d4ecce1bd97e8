#include "platform/mapped_file.h"

#if !defined(_WIN32)

#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <mutex>

namespace bcpolar {

namespace {

// The mappings a bus error may fall in, for the handler: it may take no
// lock, so each is a pair of atomics, `begin` 0 when the slot is free.
struct GuardedRange {
  std::atomic<uintptr_t> begin{0};
  std::atomic<uintptr_t> end{0};
  std::atomic<int> changed{0};
};

constexpr int kGuardedRanges = 8;
GuardedRange g_ranges[kGuardedRanges];
std::atomic<uintptr_t> g_pageSize{4096};
std::mutex g_guardMutex;  // claims and frees the slots, installs the handler
int g_guarded = 0;        // slots in use
struct sigaction g_previousAction;

// A read of a mapped page that the file no longer holds: the pages from
// there to the end of the mapping become pages of zeros, the range is
// marked changed, and the read is made again. A bus error elsewhere goes
// to the action that was in place before.
void OnBusError(int signal, siginfo_t* info, void* context) {
  const uintptr_t address = reinterpret_cast<uintptr_t>(info->si_addr);
  for (GuardedRange& range : g_ranges) {
    const uintptr_t begin = range.begin.load(std::memory_order_acquire);
    const uintptr_t end = range.end.load(std::memory_order_acquire);
    if (info->si_code > 0 && begin != 0 && address >= begin && address < end) {
      const uintptr_t page = address & ~(g_pageSize.load(std::memory_order_relaxed) - 1);
      if (mmap(reinterpret_cast<void*>(page), end - page, PROT_READ,
               MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0) != MAP_FAILED) {
        range.changed.store(1, std::memory_order_release);
        return;
      }
    }
  }
  sigaction(SIGBUS, &g_previousAction, nullptr);
  if (!(g_previousAction.sa_flags & SA_SIGINFO) && g_previousAction.sa_handler != SIG_DFL &&
      g_previousAction.sa_handler != SIG_IGN) {
    g_previousAction.sa_handler(signal);
    return;
  }
  if ((g_previousAction.sa_flags & SA_SIGINFO) && g_previousAction.sa_sigaction != nullptr) {
    g_previousAction.sa_sigaction(signal, info, context);
    return;
  }
  // A fault repeats under the default action; a signal sent is sent again.
  if (info->si_code <= 0) raise(signal);
}

}  // namespace

bool MappedFile::Map(int descriptor, size_t size) {
  if (data_ != nullptr || size == 0) return false;
  const long pageSize = sysconf(_SC_PAGESIZE);
  if (pageSize <= 0) return false;
  std::lock_guard<std::mutex> lock(g_guardMutex);
  int slot = 0;
  while (slot < kGuardedRanges && g_ranges[slot].begin.load(std::memory_order_relaxed) != 0) ++slot;
  if (slot == kGuardedRanges) return false;
  if (g_guarded == 0) {
    struct sigaction action = {};
    action.sa_sigaction = OnBusError;
    action.sa_flags = SA_SIGINFO;
    sigemptyset(&action.sa_mask);
    if (sigaction(SIGBUS, &action, &g_previousAction) != 0) return false;
  }
  void* data = mmap(nullptr, size, PROT_READ, MAP_PRIVATE, descriptor, 0);
  if (data == MAP_FAILED) {
    if (g_guarded == 0) sigaction(SIGBUS, &g_previousAction, nullptr);
    return false;
  }
  ++g_guarded;
  g_pageSize.store(static_cast<uintptr_t>(pageSize), std::memory_order_relaxed);
  const uintptr_t begin = reinterpret_cast<uintptr_t>(data);
  const uintptr_t page = static_cast<uintptr_t>(pageSize);
  GuardedRange& range = g_ranges[slot];
  range.changed.store(0, std::memory_order_relaxed);
  range.end.store((begin + size + page - 1) / page * page, std::memory_order_release);
  range.begin.store(begin, std::memory_order_release);
  data_ = static_cast<const char*>(data);
  size_ = size;
  slot_ = slot;
  return true;
}

bool MappedFile::Changed() const {
  return slot_ >= 0 && g_ranges[slot_].changed.load(std::memory_order_acquire) != 0;
}

MappedFile::~MappedFile() {
  if (data_ == nullptr) return;
  munmap(const_cast<char*>(data_), size_);
  std::lock_guard<std::mutex> lock(g_guardMutex);
  g_ranges[slot_].begin.store(0, std::memory_order_release);
  g_ranges[slot_].end.store(0, std::memory_order_release);
  if (--g_guarded == 0) sigaction(SIGBUS, &g_previousAction, nullptr);
}

}  // namespace bcpolar

#else  // _WIN32: files are read, not mapped

namespace bcpolar {

bool MappedFile::Map(int, size_t) { return false; }
bool MappedFile::Changed() const { return false; }
MappedFile::~MappedFile() = default;

}  // namespace bcpolar

#endif
