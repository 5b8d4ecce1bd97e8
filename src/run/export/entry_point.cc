// The module's single export.
#include <mutex>
#include <string>

#include "platform/dynamic_library.h"
#include "run/run_driver.h"

extern "C" __attribute__((visibility("default"))) void TAVEN4(void);

namespace {

// The gauge library is taken from the module's own directory only, never
// from the working directory (the user's data) or a search path. The
// directory is found when the module is loaded, while a relative name that
// the host loaded it by still means what the host meant.
std::string GaugeLibraryPath() {
  std::string directory = bcpolar::DirectoryOfCodeAt(reinterpret_cast<const void*>(&TAVEN4));
  if (directory.empty()) return std::string();
  if (directory.back() != bcpolar::PathSeparator()) directory += bcpolar::PathSeparator();
  return directory + bcpolar::GaugeLibraryFileName();
}

const std::string& GaugeLibraryPathAtLoad() {
  static const std::string path = GaugeLibraryPath();
  return path;
}

// Computed at load time, before the host can change directory.
const std::string& g_gaugeLibraryPath = GaugeLibraryPathAtLoad();

// One run at a time: a run works in the process's working directory and
// keeps the module's state between calls, so a call made while another is
// running (from another thread of the host) waits for it to end.
std::mutex g_runMutex;

}  // namespace

extern "C" __attribute__((visibility("default"))) void TAVEN4(void) {
  // No exception crosses into the host, which may not be C++ at all: the
  // run reports its own failures in VELTA.ERR, and one that cannot (the
  // lock failing, memory gone before the run starts) ends without outputs,
  // which the host reads as a run that did not complete.
  try {
    std::lock_guard<std::mutex> oneRunAtATime(g_runMutex);
    bcpolar::RunOrdination(GaugeLibraryPathAtLoad());
  } catch (...) {
  }
}
