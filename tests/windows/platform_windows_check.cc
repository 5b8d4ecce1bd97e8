// Checks the Windows loader of the platform layer against the real loader.
// Run with the build's bin directory (which holds testgauge.dll and
// testgauge_nogauge.dll) as the current directory, so that the bare names
// below would be found there if they were searched for.
#include <windows.h>

#include <cstdio>
#include <string>

#include "platform/dynamic_library.h"

namespace {

int failures = 0;

void Expect(bool condition, const char* what) {
  if (!condition) {
    std::printf("FAILED: %s\n", what);
    ++failures;
  }
}

std::string ProgramDirectory() {
  char buffer[MAX_PATH + 1] = {};
  DWORD length = GetModuleFileNameA(nullptr, buffer, MAX_PATH);
  std::string path(buffer, length);
  return path.substr(0, path.find_last_of('\\'));
}

}  // namespace

int main() {
  using namespace bcpolar;
  const std::string bin = ProgramDirectory();

  // Names that the Windows search would resolve through the current
  // directory or the current drive are refused without being loaded.
  const char* relativeNames[] = {"testgauge.dll", ".\\testgauge.dll", "..\\bin\\testgauge.dll",
                                 "\\testgauge.dll", "C:testgauge.dll", ""};
  for (const char* name : relativeNames) {
    LibraryHandle handle = reinterpret_cast<LibraryHandle>(1);
    Expect(LoadLibraryByPath(name, &handle) == 1 && handle == nullptr, name);
  }
  Expect(GetModuleHandleA("testgauge.dll") == nullptr, "a refused name was not loaded");

  LibraryHandle missing = nullptr;
  Expect(LoadLibraryByPath(bin + "\\no_such_gauge.dll", &missing) == 1 && missing == nullptr,
         "a missing file fails");

  // A full path, with either separator, loads; exports resolve by name.
  for (const std::string& path : {bin + "\\testgauge.dll", bin + "/testgauge_nogauge.dll"}) {
    LibraryHandle handle = nullptr;
    Expect(LoadLibraryByPath(path, &handle) == 0 && handle != nullptr, "a full path loads");
    void* update = nullptr;
    Expect(LookupExport(handle, "UPDATE", &update) == 0 && update != nullptr, "UPDATE found");
    void* other = reinterpret_cast<void*>(1);
    Expect(LookupExport(handle, "TAVEN4", &other) == 1 && other == nullptr,
           "a missing export fails and clears the address");
    // The directory of code inside the loaded library is the library's own.
    Expect(DirectoryOfCodeAt(update) == bin, "DirectoryOfCodeAt of the gauge's code");
    Expect(FreeLoadedLibrary(handle) == 0, "the library frees");
  }
  LibraryHandle gauge = nullptr;
  if (LoadLibraryByPath(bin + "\\testgauge_nogauge.dll", &gauge) == 0) {
    void* position = reinterpret_cast<void*>(1);
    Expect(LookupExport(gauge, "GAUGE", &position) == 1 && position == nullptr,
           "a gauge built without GAUGE does not export it");
    FreeLoadedLibrary(gauge);
  }

  Expect(DirectoryOfCodeAt(reinterpret_cast<const void*>(&ProgramDirectory)) == bin,
         "DirectoryOfCodeAt of the program's code");
  Expect(DirectoryOfCodeAt(nullptr).empty(), "no directory for an address outside any module");
  void* none = reinterpret_cast<void*>(1);
  Expect(LookupExport(nullptr, "UPDATE", &none) == 1 && none == nullptr, "no lookup without a library");
  Expect(FreeLoadedLibrary(nullptr) == 1, "nothing to free");
  Expect(std::string(GaugeLibraryFileName()) == "dialex4.dll", "gauge file name");
  Expect(PathSeparator() == '\\', "path separator");

  std::printf("%s\n", failures == 0 ? "ok" : "failures");
  return failures == 0 ? 0 : 1;
}
