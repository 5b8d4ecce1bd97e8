// Loading a dynamic library and looking up its exports. One implementation
// per operating system; nothing outside platform/ includes the OS headers.
#ifndef BCPOLAR_PLATFORM_DYNAMIC_LIBRARY_H_
#define BCPOLAR_PLATFORM_DYNAMIC_LIBRARY_H_

#include <string>

namespace bcpolar {

// An opaque handle of a loaded library; nullptr when none is loaded.
using LibraryHandle = void*;

// Loads the library at the full path `path`. Never searches the current
// directory or a search path: a relative or bare name is refused.
// Returns 0 and sets *handle, or returns 1.
int LoadLibraryByPath(const std::string& path, LibraryHandle* handle);

// Looks up the export `name` of a loaded library. Returns 0 and sets
// *address, or returns 1 (and sets *address to nullptr) when it is missing.
int LookupExport(LibraryHandle handle, const char* name, void** address);

// Frees a library loaded by LoadLibraryByPath. Returns 0, or 1 on failure.
int FreeLoadedLibrary(LibraryHandle handle);

// The directory of the file that holds the code at `address` (a function of
// the module), without a trailing separator; empty when it cannot be found.
std::string DirectoryOfCodeAt(const void* address);

// The file name that the platform gives the package's gauge library,
// "dialex4.dll" on Windows: libdialex4.so on Linux.
const char* GaugeLibraryFileName();

// The path separator of the platform.
char PathSeparator();

}  // namespace bcpolar

#endif  // BCPOLAR_PLATFORM_DYNAMIC_LIBRARY_H_
