// POSIX dynamic loading through dlopen/dlsym/dlclose.
#include <dlfcn.h>
#include <limits.h>
#include <stdlib.h>

#include <cstdlib>

#include "platform/dynamic_library.h"

namespace bcpolar {

int LoadLibraryByPath(const std::string& path, LibraryHandle* handle) {
  *handle = nullptr;
  // Only full paths: a bare name would make dlopen search LD_LIBRARY_PATH and
  // the system directories, a relative one the current directory.
  if (path.empty() || path[0] != '/') return 1;
  void* loaded = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (loaded == nullptr) return 1;
  *handle = loaded;
  return 0;
}

int LookupExport(LibraryHandle handle, const char* name, void** address) {
  *address = nullptr;
  if (handle == nullptr) return 1;
  dlerror();
  void* found = dlsym(handle, name);
  if (found == nullptr) return 1;
  *address = found;
  return 0;
}

int FreeLoadedLibrary(LibraryHandle handle) {
  if (handle == nullptr) return 1;
  return dlclose(handle) == 0 ? 0 : 1;
}

std::string DirectoryOfCodeAt(const void* address) {
  Dl_info info;
  if (dladdr(address, &info) == 0 || info.dli_fname == nullptr) return std::string();
  // The loader keeps the name the library was opened by, which may be
  // relative to the directory current at that time: make it absolute.
  std::string file = info.dli_fname;
  if (char* resolved = realpath(info.dli_fname, nullptr)) {
    file = resolved;
    std::free(resolved);
  }
  size_t slash = file.rfind('/');
  if (slash == std::string::npos) return std::string();
  if (slash == 0) return "/";
  return file.substr(0, slash);
}

// The package names its gauge library "dialex4.dll"; on Linux the same
// library is libdialex4.so, kept beside the module library.
const char* GaugeLibraryFileName() { return "libdialex4.so"; }

char PathSeparator() { return '/'; }

}  // namespace bcpolar
