/*
 * Decides at run time which vector instructions may be used, combining a process-wide limit with
 * what the processor supports. A path is taken only when both agree, so raising the limit cannot
 * enable missing instructions.
 */
#include "interpret/vector_paths.h"

#include <atomic>

namespace bcpolar::interpret {

namespace {

std::atomic<int> widestAsked{static_cast<int>(VectorPath::kAvx512)};

bool ProcessorHasAvx2() {
#if defined(__x86_64__) || defined(__i386__)
  // The static is initialised on the first call, so the processor is queried once.
  static const bool has = __builtin_cpu_supports("avx2");
  return has;
#else
  return false;
#endif
}

bool ProcessorHasAvx512() {
#if defined(__x86_64__) || defined(__i386__)
  static const bool has = __builtin_cpu_supports("avx512f");
  return has;
#else
  return false;
#endif
}

// Relies on the enum values rising with width: a limit of kAvx2 (1) admits kAvx2 but not kAvx512
// (2).
bool Allowed(VectorPath path) { return widestAsked.load(std::memory_order_relaxed) >= static_cast<int>(path); }

}  // namespace

bool UseAvx2() { return Allowed(VectorPath::kAvx2) && ProcessorHasAvx2(); }

bool UseAvx512() { return Allowed(VectorPath::kAvx512) && ProcessorHasAvx512(); }

void ForceVectorPath(VectorPath widest) { widestAsked.store(static_cast<int>(widest), std::memory_order_relaxed); }

void ForcePortablePath(bool portable) { ForceVectorPath(portable ? VectorPath::kPortable : VectorPath::kAvx512); }

}  // namespace bcpolar::interpret
