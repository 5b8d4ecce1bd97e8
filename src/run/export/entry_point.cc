// The module's single export.
#include "platform/dynamic_library.h"
#include "run/run_driver.h"

extern "C" __attribute__((visibility("default"))) void TAVEN4(void) {
  // The gauge library is taken from the module's own directory only, never
  // from the working directory (the user's data) or a search path.
  std::string directory =
      bcpolar::DirectoryOfCodeAt(reinterpret_cast<const void*>(&TAVEN4));
  std::string gaugePath;
  if (!directory.empty()) {
    gaugePath = directory;
    if (gaugePath.back() != bcpolar::PathSeparator()) gaugePath += bcpolar::PathSeparator();
    gaugePath += bcpolar::GaugeLibraryFileName();
  }
  bcpolar::RunOrdination(gaugePath);
}
