// Helpers shared by the fuzz targets: one private working directory per
// process, entered once, and whole-file writes into it.
#ifndef BCPOLAR_FUZZ_FUZZ_SUPPORT_H_
#define BCPOLAR_FUZZ_FUZZ_SUPPORT_H_

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

namespace bcpolar::fuzz {

// Creates a fresh temporary directory and makes it the working directory;
// it is removed when the process exits normally. Called once per process;
// aborts when no directory can be made, since no input could then be tried.
void EnterScratchDirectory();

// Replaces the file `path` with `size` bytes of `data`. Aborts on failure
// (a full scratch disk is no finding of the module).
void WriteWholeFile(const char* path, const uint8_t* data, size_t size);
void WriteWholeFile(const char* path, const std::string& text);

// A read-only stream over `size` bytes of `data` (which must outlive it).
// The empty input gets a stream that is at its end at once.
std::FILE* OpenMemoryStream(const uint8_t* data, size_t size);

// True when the file `path` exists.
bool Exists(const char* path);

}  // namespace bcpolar::fuzz

#endif  // BCPOLAR_FUZZ_FUZZ_SUPPORT_H_
