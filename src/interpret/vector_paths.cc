#include "interpret/vector_paths.h"

#include <atomic>

namespace bcpolar::interpret {

namespace {

std::atomic<bool> portableAsked{false};

bool ProcessorHasAvx2() {
#if defined(__x86_64__) || defined(__i386__)
  static const bool has = __builtin_cpu_supports("avx2");
  return has;
#else
  return false;
#endif
}

}  // namespace

bool UseAvx2() { return !portableAsked.load(std::memory_order_relaxed) && ProcessorHasAvx2(); }

void ForcePortablePath(bool portable) { portableAsked.store(portable, std::memory_order_relaxed); }

}  // namespace bcpolar::interpret
