#include "version.h"

namespace bcpolar::host {

const char* ProgramVersion() { return BCPOLAR_VERSION; }

std::string VersionText() {
  std::string kernel = "portable";
#if defined(__x86_64__)
  if (__builtin_cpu_supports("avx2")) kernel = "AVX2";
  else kernel = "SSE2";
#endif
  return std::string("bcpolar ") + ProgramVersion() + "\nbuilt with g++ " + __VERSION__ +
         "; distance kernel: " + kernel;
}

}  // namespace bcpolar::host
