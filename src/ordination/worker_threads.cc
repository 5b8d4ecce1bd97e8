/*
 * Chooses a loop's thread count and shares its items among workers through an atomic counter, so
 * each index is handed out once, in no fixed order between threads.
 */
#include "ordination/worker_threads.h"

#include <atomic>
#include <thread>

#include "ordination/ordination.h"
#include "platform/kept_threads.h"
#include "platform/processors.h"

namespace bcpolar {
int32_t LoopThreads(const RunContext* run, uint64_t work, uint64_t minimumWork) {
  // A forced count skips the work test; otherwise work 99 against a minimum of 100 gives 1, which
  // ParallelFor runs inline.
  if (run->forceThreads && run->threads > 0) return run->threads;
  if (work < minimumWork) return 1;
  return run->threads > 0 ? run->threads : AvailableProcessorCount();
}

void RunWorkers(int32_t threads, const std::function<void(int32_t worker)>& worker) {
  RunOnKeptThreads(threads, worker);
}

void ParallelFor(size_t count, int32_t threads, const std::function<void(size_t item)>& body) {
  if (threads <= 1 || count <= 1) {
    for (size_t item = 0; item < count; ++item) body(item);
    return;
  }
  std::atomic<size_t> next{0};
  RunWorkers(threads, [&](int32_t) {
    // Relaxed order is enough for unique indices, but it publishes nothing else between bodies.
    for (size_t item; (item = next.fetch_add(1, std::memory_order_relaxed)) < count;) body(item);
  });
}

bool ParallelFor(size_t count, int32_t threads, const std::function<void(size_t item)>& body,
                 LoopStop* stop) {
  if (threads <= 1 || count <= 1) {
    for (size_t item = 0; item < count; ++item) {
      if (stop->Check()) return false;
      body(item);
    }
    return !stop->Check();
  }
  std::atomic<size_t> next{0};
  RunWorkers(threads, [&](int32_t) {
    // Asked before claiming, so a stop never drops a claimed index.
    while (!stop->Check()) {
      const size_t item = next.fetch_add(1, std::memory_order_relaxed);
      if (item >= count) return;
      body(item);
    }
  });
  // A stop seen here gives false even if every item ran.
  return !stop->Check();
}

}  // namespace bcpolar
