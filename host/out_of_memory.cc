/*
 * Remembers, per thread, the size last noted for a failed allocation and turns it into the text
 * shown when memory runs out.
 */
#include "out_of_memory.h"

namespace bcpolar::host {

namespace {
thread_local size_t t_failedBytes = 0;
}

void NoteFailedAllocation(size_t bytes) noexcept { t_failedBytes = bytes; }

std::string OutOfMemoryMessage() {
  if (t_failedBytes == 0) return "out of memory";
  std::string message = "out of memory: an allocation of " + std::to_string(t_failedBytes) + " bytes";
  // The shift drops the fraction: 1572864 bytes reads as 1 MiB.
  if (t_failedBytes >= (size_t{1} << 20))
    message += " (" + std::to_string(t_failedBytes >> 20) + " MiB)";
  return message + " failed";
}

}  // namespace bcpolar::host
