// Threads for the ordination's long loops. The loops hand out their work
// through shared counters and combine the partial results in the sequential
// order, so the outcome does not depend on the number of threads.
#ifndef BCPOLAR_ORDINATION_WORKER_THREADS_H_
#define BCPOLAR_ORDINATION_WORKER_THREADS_H_

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <thread>

#include "base/gauge.h"
#include "base/run_context.h"

namespace bcpolar {

// The threads for a loop of `work` units: the run's count when it is
// forced; otherwise 1 when `work` is below `minimumWork` (too small to
// gain), else the run's count, or the CPUs the process may run on when it
// is 0.
int32_t LoopThreads(const RunContext* run, uint64_t work, uint64_t minimumWork);

// Runs worker(0) on the calling thread and worker(1) .. worker(threads - 1)
// on the process's kept helper threads (RunOnKeptThreads); returns when
// all have finished. Workers that cannot be started are left out, so the
// workers must share the work dynamically rather than count on each other.
void RunWorkers(int32_t threads, const std::function<void(int32_t worker)>& worker);

// Calls body(item) once for every item of [0, count), the items handed out
// in increasing order to `threads` workers.
void ParallelFor(size_t count, int32_t threads, const std::function<void(size_t item)>& body);

// Whether the user asked a loop to stop, for the workers of one loop: the
// thread that started the run asks the gauge (StopRequested), the others
// see what it found. Check() may be called from any worker, as often as
// once per row. A loop that counts its work (CountWork, Advance) also shows
// the share done as the gauge position whenever the gauge is asked.
class LoopStop {
 public:
  explicit LoopStop(RunContext* run) : run_(run), owner_(std::this_thread::get_id()) {}
  // From now on the work is `total` units (set before the workers start).
  void CountWork(uint64_t total) { total_ = total; }
  // `units` of the work are done; from any worker.
  void Advance(uint64_t units) {
    if (total_ > 0) done_.fetch_add(units, std::memory_order_relaxed);
  }
  bool Check() {
    if (std::this_thread::get_id() == owner_ &&
        (total_ > 0 ? StopRequested(run_, Position()) : StopRequested(run_)))
      stopped_.store(true, std::memory_order_relaxed);
    return stopped_.load(std::memory_order_relaxed);
  }

 private:
  // The share done, 0..1000.
  int32_t Position() const {
    const uint64_t done = done_.load(std::memory_order_relaxed);
    if (done >= total_) return 1000;
    return static_cast<int32_t>(1000.0 * static_cast<double>(done) / static_cast<double>(total_));
  }

  RunContext* run_;
  std::thread::id owner_;
  std::atomic<bool> stopped_{false};
  uint64_t total_ = 0;
  std::atomic<uint64_t> done_{0};
};

// ParallelFor that takes no new item once stop->Check() says stop; false
// when it stopped before the end (some items then not done).
bool ParallelFor(size_t count, int32_t threads, const std::function<void(size_t item)>& body,
                 LoopStop* stop);

}  // namespace bcpolar

#endif  // BCPOLAR_ORDINATION_WORKER_THREADS_H_
