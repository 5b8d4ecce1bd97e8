/*
 * Spreads a loop's items over threads through a shared counter from which each worker claims the
 * next index. Workers poll the stop flag before claiming, so an item once claimed is run.
 */
#include "interpret/interpret_threads.h"

#include <algorithm>

#include "platform/kept_threads.h"
#include "platform/processors.h"

namespace bcpolar::interpret {

int32_t ItemThreads(const InterpretControl& control, size_t items) {
  int64_t threads = control.threads > 0 ? control.threads : AvailableProcessorCount();
  // No more than 1024 threads, however many items there are; zero items still give one thread.
  threads = std::min<int64_t>(threads, static_cast<int64_t>(std::min<size_t>(items, 1024)));
  return static_cast<int32_t>(std::max<int64_t>(threads, 1));
}

bool ForEachItem(size_t count, const InterpretControl& control, StopFlag* stop,
                 const std::function<void(size_t item, int32_t worker)>& body) {
  // Relaxed order is enough: the atomic increment alone makes each index go to one worker.
  std::atomic<size_t> next{0};
  auto work = [&](int32_t worker) {
    for (;;) {
      if (stop->Check()) return;
      const size_t item = next.fetch_add(1, std::memory_order_relaxed);
      if (item >= count) return;
      body(item, worker);
    }
  };
  // Fewer threads than asked for is fine: the others take the items.
  RunOnKeptThreads(ItemThreads(control, count), work);
  return !stop->stopped();
}

}  // namespace bcpolar::interpret
