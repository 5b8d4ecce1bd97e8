// POSIX dynamic loading through dlopen/dlsym/dlclose.
#include <dlfcn.h>
#include <elf.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/dynamic_library.h"

namespace bcpolar {
namespace {

// The loader maps a library's segments straight from the file; a file cut
// short inside a segment makes the process die of a bus error on the first
// touch instead of failing the load. So a library is only handed to the
// loader when its header and every loadable segment lie within the file.
bool LooksComplete(const std::string& path) {
  struct stat status;
  if (stat(path.c_str(), &status) != 0 || !S_ISREG(status.st_mode)) return false;
  const uint64_t fileSize = static_cast<uint64_t>(status.st_size);
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) return false;
  Elf64_Ehdr header;
  bool complete = std::fread(&header, sizeof header, 1, file) == 1 &&
                  std::memcmp(header.e_ident, ELFMAG, SELFMAG) == 0 &&
                  header.e_ident[EI_CLASS] == ELFCLASS64 &&
                  header.e_phentsize == sizeof(Elf64_Phdr) &&
                  header.e_phoff <= fileSize &&
                  header.e_phnum <= (fileSize - header.e_phoff) / sizeof(Elf64_Phdr);
  if (complete) {
    std::vector<Elf64_Phdr> segments(header.e_phnum);
    complete = std::fseek(file, static_cast<long>(header.e_phoff), SEEK_SET) == 0 &&
               std::fread(segments.data(), sizeof(Elf64_Phdr), segments.size(), file) ==
                   segments.size();
    for (size_t i = 0; complete && i < segments.size(); ++i) {
      const Elf64_Phdr& segment = segments[i];
      if (segment.p_type == PT_LOAD &&
          (segment.p_offset > fileSize || segment.p_filesz > fileSize - segment.p_offset)) {
        complete = false;
      }
    }
  }
  std::fclose(file);
  return complete;
}

}  // namespace

int LoadLibraryByPath(const std::string& path, LibraryHandle* handle) {
  *handle = nullptr;
  // Only full paths: a bare name would make dlopen search LD_LIBRARY_PATH and
  // the system directories, a relative one the current directory.
  if (path.empty() || path[0] != '/') return 1;
  if (!LooksComplete(path)) return 1;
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
