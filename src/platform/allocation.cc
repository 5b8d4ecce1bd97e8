#include "platform/allocation.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

#if !defined(_WIN32)
#include <sys/mman.h>
#include <unistd.h>
#endif

namespace bcpolar {
namespace allocation_seam {
// A test seam, not run state: tests arm it around a single run. Atomic,
// so that runs on several threads (which never arm it) stay race-free.
namespace {
std::atomic<int64_t> g_allocationsUntilFailure{0};  // 0: never fail
std::atomic<int64_t> g_releasesUntilFailure{0};
std::atomic<int64_t> g_allocationCount{0};
std::atomic<int64_t> g_releaseCount{0};

// Counts one step down to a failure armed at `counter`; true at the step
// that reaches 0.
bool StepTowardFailure(std::atomic<int64_t>* counter) {
  int64_t left = counter->load(std::memory_order_relaxed);
  while (left != 0) {
    if (counter->compare_exchange_weak(left, left - 1, std::memory_order_relaxed))
      return left == 1;
  }
  return false;
}
}  // namespace

bool NextAllocationFails() {
  g_allocationCount.fetch_add(1, std::memory_order_relaxed);
  return StepTowardFailure(&g_allocationsUntilFailure);
}

bool NextReleaseFails() {
  g_releaseCount.fetch_add(1, std::memory_order_relaxed);
  return StepTowardFailure(&g_releasesUntilFailure);
}

void FailAllocationAt(int64_t n) { g_allocationsUntilFailure = n; }
void FailReleaseAt(int64_t n) { g_releasesUntilFailure = n; }
int64_t AllocationCount() { return g_allocationCount; }
int64_t ReleaseCount() { return g_releaseCount; }
void Reset() {
  g_allocationsUntilFailure = 0;
  g_releasesUntilFailure = 0;
  g_allocationCount = 0;
  g_releaseCount = 0;
}

}  // namespace allocation_seam

void ReturnPagesOnThreads(void* data, size_t bytes, int32_t threads) {
#if defined(_WIN32) || !defined(MADV_DONTNEED)
  (void)data;
  (void)bytes;
  (void)threads;
#else
  if (data == nullptr || bytes < kParallelReleaseBytes) return;
  const long pageSize = sysconf(_SC_PAGESIZE);
  if (pageSize <= 0) return;
  const uintptr_t page = static_cast<uintptr_t>(pageSize);
  // Only whole pages inside the array: the allocator's own records lie
  // just before it and may share its first page.
  const uintptr_t start = (reinterpret_cast<uintptr_t>(data) + page - 1) / page * page;
  const uintptr_t end = (reinterpret_cast<uintptr_t>(data) + bytes) / page * page;
  if (end <= start) return;
  // Chunks of 2 to 16 MB, one or more for each thread: small enough to
  // share out evenly, large enough that the calls cost nothing beside the
  // work.
  const uintptr_t share = (end - start) / static_cast<uintptr_t>(std::max<int32_t>(threads, 1));
  const uintptr_t chunkBytes =
      std::max(std::clamp<uintptr_t>(share, uintptr_t{2} << 20, uintptr_t{16} << 20) / page * page,
               page);
  const size_t chunks = static_cast<size_t>((end - start + chunkBytes - 1) / chunkBytes);
  std::atomic<size_t> next{0};
  auto work = [&]() {
    for (size_t chunk = next.fetch_add(1); chunk < chunks; chunk = next.fetch_add(1)) {
      const uintptr_t from = start + chunk * chunkBytes;
      const uintptr_t to = std::min(from + chunkBytes, end);
      // A failed call leaves the pages to the free that follows.
      madvise(reinterpret_cast<void*>(from), to - from, MADV_DONTNEED);
    }
  };
  const size_t helpers = std::min(chunks, static_cast<size_t>(std::max<int32_t>(threads, 1))) - 1;
  std::vector<std::thread> started;
  started.reserve(helpers);
  for (size_t i = 0; i < helpers; ++i) {
    try {
      started.emplace_back(work);
    } catch (...) {
      break;  // a thread that cannot start leaves its chunks to the others
    }
  }
  work();
  for (std::thread& thread : started) thread.join();
#endif
}

namespace {

// The thread of the latest FreeInBackground; joined by the next one, by
// WaitForBackgroundFrees and, at the end of the process, by the destructor.
class BackgroundFrees {
 public:
  ~BackgroundFrees() { Wait(); }

  void Start(void* data, size_t bytes, int32_t threads, void (*free)(void*)) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (thread_.joinable()) thread_.join();
    try {
      thread_ = std::thread([=] {
        ReturnPagesOnThreads(data, bytes, threads);
        free(data);
      });
    } catch (...) {
      ReturnPagesOnThreads(data, bytes, threads);
      free(data);
    }
  }

  void Wait() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (thread_.joinable()) thread_.join();
  }

 private:
  std::mutex mutex_;
  std::thread thread_;
};

BackgroundFrees& TheBackgroundFrees() {
  static BackgroundFrees frees;
  return frees;
}

}  // namespace

void FreeInBackground(void* data, size_t bytes, int32_t threads, void (*free)(void*)) {
  if (bytes < kParallelReleaseBytes) {
    free(data);
    return;
  }
  // A few threads: they share the processors with the work that goes on
  // (4.3 GB: 0.32 s on 4, 0.25 s on 8 or 15, 0.75 s on one).
  constexpr int32_t kMostBackgroundThreads = 4;
  TheBackgroundFrees().Start(data, bytes, std::min(threads, kMostBackgroundThreads), free);
}

void WaitForBackgroundFrees() { TheBackgroundFrees().Wait(); }

namespace {

std::mutex g_parkMutex;
ParkedBlock g_parked;  // empty when nothing is parked

void FreeRaw(void* data) { ::operator delete(data); }

}  // namespace

void ParkLargeBlock(ParkedBlock block, int32_t threads) {
  ParkedBlock earlier;
  {
    std::lock_guard<std::mutex> lock(g_parkMutex);
    earlier = g_parked;
    g_parked = block;
  }
  if (earlier.data != nullptr) FreeInBackground(earlier.data, earlier.bytes, threads, FreeRaw);
}

ParkedBlock TakeParkedBlock(size_t bytes) {
  std::lock_guard<std::mutex> lock(g_parkMutex);
  if (g_parked.data == nullptr || g_parked.bytes < bytes || g_parked.bytes / 2 > bytes)
    return ParkedBlock();
  const ParkedBlock taken = g_parked;
  g_parked = ParkedBlock();
  return taken;
}

void ReleaseParkedBlock(int32_t threads) {
  ParkedBlock parked;
  {
    std::lock_guard<std::mutex> lock(g_parkMutex);
    parked = g_parked;
    g_parked = ParkedBlock();
  }
  if (parked.data != nullptr) FreeInBackground(parked.data, parked.bytes, threads, FreeRaw);
}

}  // namespace bcpolar
