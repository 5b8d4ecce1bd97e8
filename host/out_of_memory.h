// What the command line says when memory runs out: the size of the
// allocation that failed, recorded by the program's operator new.
#ifndef BCPOLAR_HOST_OUT_OF_MEMORY_H_
#define BCPOLAR_HOST_OUT_OF_MEMORY_H_

#include <cstddef>
#include <string>

namespace bcpolar::host {

// Records the size of an allocation that failed (called by operator new).
void NoteFailedAllocation(size_t bytes) noexcept;

// "out of memory: an allocation of N bytes (M MiB) failed", naming the
// last failed allocation of this thread when it is known.
std::string OutOfMemoryMessage();

}  // namespace bcpolar::host

#endif  // BCPOLAR_HOST_OUT_OF_MEMORY_H_
