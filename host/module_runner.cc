#include "module_runner.h"

#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <vector>

#include "platform/dynamic_library.h"
#include "text_checks.h"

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
  // The module opens its outputs by name: a symbolic link planted under one
  // would have it overwrite the link's target.
  for (const char* name : {"RESULT.TXT", "GRAPHROW.GPH", "GRAPHCOL.GPH", "VELTA.ERR", "TMPERR.TMP",
                           "READTMP.LOG"}) {
    const std::string path = directory + "/" + name;
    struct stat info;
    if (lstat(path.c_str(), &info) == 0 && S_ISLNK(info.st_mode)) {
      *error = Printable(path) + " is a symbolic link; the module would write through it. "
               "Remove it and run again";
      return 1;
    }
  }
  LibraryHandle module = nullptr;
  if (LoadLibraryByPath(modulePath, &module) != 0) {
    *error = "cannot load the module library " + modulePath +
             " (run-dir runs the module, installed as lib/libbcpolar.so beside bin/bcpolar; "
             "run does not need it)";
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
