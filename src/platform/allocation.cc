#include "platform/allocation.h"

namespace bcpolar {
namespace allocation_seam {
namespace {
int64_t g_allocationsUntilFailure = 0;  // 0: never fail
int64_t g_releasesUntilFailure = 0;
int64_t g_allocationCount = 0;
int64_t g_releaseCount = 0;
}  // namespace

bool NextAllocationFails() {
  ++g_allocationCount;
  if (g_allocationsUntilFailure == 0) return false;
  return --g_allocationsUntilFailure == 0;
}

bool NextReleaseFails() {
  ++g_releaseCount;
  if (g_releasesUntilFailure == 0) return false;
  return --g_releasesUntilFailure == 0;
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
