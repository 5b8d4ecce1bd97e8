// Helper threads kept for the life of the process, shared by the parallel
// loops, so that a loop does not start threads of its own each time. A
// thread start waits for the lock of the address space, which a release
// of pages on another thread (or a fault storm) may hold for milliseconds.
#ifndef BCPOLAR_PLATFORM_KEPT_THREADS_H_
#define BCPOLAR_PLATFORM_KEPT_THREADS_H_

#include <cstdint>
#include <functional>

namespace bcpolar {

// Runs worker(0) on the calling thread and worker(1) .. worker(threads - 1)
// on the kept helpers, and returns when all have finished. The helpers
// are started at the first call that needs them, then wait for the next
// call (spinning a little first, since loops often follow each other
// closely, then asleep). When they are already running another call (one
// from another thread, or from inside a worker), the workers get threads
// of their own for this call. Workers that cannot be started are left
// out, so the workers must share the work dynamically rather than count
// on each other.
void RunOnKeptThreads(int32_t threads, const std::function<void(int32_t worker)>& worker);

}  // namespace bcpolar

#endif  // BCPOLAR_PLATFORM_KEPT_THREADS_H_
