#include "module_runner.h"

#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <vector>

#include "platform/dynamic_library.h"

namespace bcpolar::host {

std::string DefaultModulePath() {
  std::vector<char> buffer(PATH_MAX + 1, '\0');
  ssize_t length = readlink("/proc/self/exe", buffer.data(), PATH_MAX);
  if (length <= 0) return "libbcpolar.so";
  std::string self(buffer.data(), static_cast<size_t>(length));
  std::string binDirectory = self.substr(0, self.rfind('/'));
  std::string prefix = binDirectory.substr(0, binDirectory.rfind('/'));
  return prefix + "/lib/libbcpolar.so";
}

int RunModuleInDirectory(const std::string& modulePath, const std::string& directory,
                         std::string* error) {
  LibraryHandle module = nullptr;
  if (LoadLibraryByPath(modulePath, &module) != 0) {
    *error = "cannot load the module library " + modulePath;
    return 1;
  }
  void* entry = nullptr;
  if (LookupExport(module, "TAVEN4", &entry) != 0) {
    *error = "the module library " + modulePath + " has no TAVEN4";
    FreeLoadedLibrary(module);
    return 1;
  }
  std::vector<char> previous(PATH_MAX + 1, '\0');
  if (getcwd(previous.data(), previous.size()) == nullptr) previous[0] = '\0';
  if (chdir(directory.c_str()) != 0) {
    *error = "cannot change to the directory " + directory;
    FreeLoadedLibrary(module);
    return 1;
  }
  reinterpret_cast<void (*)()>(entry)();
  if (previous[0] != '\0' && chdir(previous.data()) != 0) {
    // The run is done; a lost previous directory only matters to the caller.
  }
  FreeLoadedLibrary(module);
  return 0;
}

}  // namespace bcpolar::host
