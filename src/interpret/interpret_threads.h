// Threads for the long loops of the interpretation. Each item's result goes
// to a slot of its own, so the outcome does not depend on the number of
// threads or on which thread took which item.
#ifndef BCPOLAR_INTERPRET_INTERPRET_THREADS_H_
#define BCPOLAR_INTERPRET_INTERPRET_THREADS_H_

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>

#include "bcpolar/interpret.h"

namespace bcpolar::interpret {

// Whether the caller asked to stop, shared by the workers of one loop: the
// first true of control.stop is remembered, so every worker sees it.
class StopFlag {
 public:
  explicit StopFlag(const InterpretControl& control) : control_(control) {}
  // Polls control.stop (from any thread); true once it has said stop.
  bool Check() {
    if (stopped_.load(std::memory_order_relaxed)) return true;
    if (control_.stop && control_.stop()) stopped_.store(true, std::memory_order_relaxed);
    return stopped_.load(std::memory_order_relaxed);
  }
  bool stopped() const { return stopped_.load(std::memory_order_relaxed); }

 private:
  const InterpretControl& control_;
  std::atomic<bool> stopped_{false};
};

// The threads for `items` items: control.threads, or the CPUs the process
// may use when it is 0, never more than the items and at least 1.
int32_t ItemThreads(const InterpretControl& control, size_t items);

// Calls body(item, worker) for every item of [0, count), handed out in
// increasing order to ItemThreads(control, count) workers (worker 0 is the
// calling thread; `worker` indexes per-thread scratch). Takes no new item
// once stop->Check() is true; returns false when it stopped early.
bool ForEachItem(size_t count, const InterpretControl& control, StopFlag* stop,
                 const std::function<void(size_t item, int32_t worker)>& body);

}  // namespace bcpolar::interpret

#endif  // BCPOLAR_INTERPRET_INTERPRET_THREADS_H_
