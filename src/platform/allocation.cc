#include "platform/allocation.h"

#include <atomic>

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
}  // namespace bcpolar
