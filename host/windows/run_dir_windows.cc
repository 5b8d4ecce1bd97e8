// bcpolar.exe: the Windows command line host of the module. It does what the
// package's host does for one run: loads bcpolar.dll from the program's own
// directory, changes to the working directory, calls TAVEN4 once, changes
// back and frees the library.
//
//   bcpolar.exe run-dir DIR
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "platform/dynamic_library.h"

namespace {

constexpr const char* kModuleFileName = "bcpolar.dll";
constexpr const char* kEntryPointName = "TAVEN4";

// The full path of bcpolar.dll beside this program; empty when the
// program's own path cannot be found.
std::string ModulePathBesideProgram() {
  std::string directory = bcpolar::DirectoryOfCodeAt(reinterpret_cast<const void*>(&ModulePathBesideProgram));
  if (directory.empty()) return std::string();
  if (directory.back() != '\\' && directory.back() != '/') directory += '\\';
  return directory + kModuleFileName;
}

// The current directory, or empty when it cannot be read.
std::string CurrentDirectory() {
  DWORD size = GetCurrentDirectoryA(0, nullptr);
  if (size == 0) return std::string();
  std::vector<char> buffer(size + 1, '\0');
  DWORD length = GetCurrentDirectoryA(static_cast<DWORD>(buffer.size()), buffer.data());
  if (length == 0 || length >= buffer.size()) return std::string();
  return std::string(buffer.data(), length);
}

int RunInDirectory(const char* directory) {
  std::string modulePath = ModulePathBesideProgram();
  bcpolar::LibraryHandle module = nullptr;
  if (bcpolar::LoadLibraryByPath(modulePath, &module) != 0) {
    std::fprintf(stderr, "bcpolar: cannot load the module library %s\n", modulePath.c_str());
    return 2;
  }
  void* entry = nullptr;
  if (bcpolar::LookupExport(module, kEntryPointName, &entry) != 0) {
    std::fprintf(stderr, "bcpolar: the module library %s has no %s\n", modulePath.c_str(),
                 kEntryPointName);
    bcpolar::FreeLoadedLibrary(module);
    return 2;
  }
  std::string previous = CurrentDirectory();
  if (!SetCurrentDirectoryA(directory)) {
    std::fprintf(stderr, "bcpolar: cannot change to the directory %s\n", directory);
    bcpolar::FreeLoadedLibrary(module);
    return 2;
  }
  reinterpret_cast<void (*)()>(entry)();
  // The run is done; a lost previous directory only matters to this program,
  // which ends here.
  if (!previous.empty()) SetCurrentDirectoryA(previous.c_str());
  bcpolar::FreeLoadedLibrary(module);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::strcmp(argv[1], "run-dir") == 0) return RunInDirectory(argv[2]);
  std::fprintf(stderr, "usage: bcpolar run-dir DIR\n");
  return 2;
}
