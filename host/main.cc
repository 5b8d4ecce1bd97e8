// bcpolar: the command line of the Bray-Curtis ordination engine.
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <new>

#include "command_line.h"
#include "out_of_memory.h"
#include "text_checks.h"

// Every allocation of the program goes through here, so that a failure can
// say how much memory it needed.
void* operator new(size_t bytes) {
  if (void* memory = std::malloc(bytes == 0 ? 1 : bytes)) return memory;
  bcpolar::host::NoteFailedAllocation(bytes);
  throw std::bad_alloc();
}
void* operator new[](size_t bytes) { return operator new(bytes); }
// The nothrow forms too: memory from any form is given back by the deletes
// below, which must therefore see malloc's memory whichever form made it.
void* operator new(size_t bytes, const std::nothrow_t&) noexcept {
  void* memory = std::malloc(bytes == 0 ? 1 : bytes);
  if (memory == nullptr) bcpolar::host::NoteFailedAllocation(bytes);
  return memory;
}
void* operator new[](size_t bytes, const std::nothrow_t& tag) noexcept {
  return operator new(bytes, tag);
}
void operator delete(void* memory) noexcept { std::free(memory); }
void operator delete[](void* memory) noexcept { std::free(memory); }
void operator delete(void* memory, size_t) noexcept { std::free(memory); }
void operator delete[](void* memory, size_t) noexcept { std::free(memory); }
void operator delete(void* memory, const std::nothrow_t&) noexcept { std::free(memory); }
void operator delete[](void* memory, const std::nothrow_t&) noexcept { std::free(memory); }

int main(int argc, char** argv) {
  // No exception leaves the program: each command catches its own, and
  // anything left is reported here with exit status 1.
  try {
    return bcpolar::host::RunCommandLine(argc, argv);
  } catch (const std::bad_alloc&) {
    std::fprintf(stderr, "bcpolar: %s\n", bcpolar::host::OutOfMemoryMessage().c_str());
  } catch (const std::exception& failure) {
    std::fprintf(stderr, "bcpolar: internal error: %s\n",
                 bcpolar::host::Printable(failure.what()).c_str());
  } catch (...) {
    std::fprintf(stderr, "bcpolar: internal error\n");
  }
  return 1;
}
