#include "ordination/worker_threads.h"

#include <atomic>
#include <thread>
#include <vector>

#if defined(__linux__)
#include <sched.h>
#endif

#include "ordination/ordination.h"

namespace bcpolar {
namespace {

std::atomic<int32_t> g_forcedThreads{0};

// The CPUs of the process's affinity mask, so that a process confined to
// one CPU runs one thread.
int32_t AvailableCpus() {
#if defined(__linux__)
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) == 0) {
    const int count = CPU_COUNT(&set);
    if (count > 0) return count;
  }
#endif
  const unsigned count = std::thread::hardware_concurrency();
  return count > 0 ? static_cast<int32_t>(count) : 1;
}

}  // namespace

void SetOrdinationThreads(int32_t count) { g_forcedThreads = count > 0 ? count : 0; }

int32_t LoopThreads(uint64_t work, uint64_t minimumWork) {
  const int32_t forced = g_forcedThreads;
  if (forced > 0) return forced;
  if (work < minimumWork) return 1;
  return AvailableCpus();
}

void RunWorkers(int32_t threads, const std::function<void(int32_t worker)>& worker) {
  std::vector<std::thread> started;
  for (int32_t index = 1; index < threads; ++index) {
    try {
      started.emplace_back(worker, index);
    } catch (...) {
      break;  // the others share the work
    }
  }
  worker(0);
  for (std::thread& thread : started) thread.join();
}

void ParallelFor(size_t count, int32_t threads, const std::function<void(size_t item)>& body) {
  if (threads <= 1 || count <= 1) {
    for (size_t item = 0; item < count; ++item) body(item);
    return;
  }
  std::atomic<size_t> next{0};
  RunWorkers(threads, [&](int32_t) {
    for (size_t item; (item = next.fetch_add(1, std::memory_order_relaxed)) < count;) body(item);
  });
}

}  // namespace bcpolar
