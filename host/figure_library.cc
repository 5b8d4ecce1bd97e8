/*
 * Loads the figure library on first use and hands every later caller the same function table, or
 * the same failure, since a failed load is not tried again.
 */
#include "figure_library.h"

#include <mutex>

#include "installed_library.h"
#include "platform/dynamic_library.h"

namespace bcpolar::host {

std::string FigureLibraryPath() {
  return InstalledLibraryPath("libbcpolar_figure.so");
}

const FigureLibrary* LoadedFigureLibrary(std::string* error) {
  // Loaded once and kept for the life of the process.
  static std::once_flag loading;
  static const FigureLibrary* library = nullptr;
  static std::string path;
  std::call_once(loading, [] {
    // Kept in a static so that later calls can still name it in their message.
    path = FigureLibraryPath();
    LibraryHandle handle = nullptr;
    void* address = nullptr;
    if (LoadLibraryByPath(path, &handle) != 0) return;
    if (LookupExport(handle, kFigureLibraryEntryName, &address) != 0) {
      FreeLoadedLibrary(handle);
      return;
    }
    // The handle is not freed on this path, because the table's functions live in the library.
    library = reinterpret_cast<FigureLibraryEntry>(address)();
  });
  if (library == nullptr && error != nullptr)
    *error = "the figure library " + path +
             " (installed in lib/ beside bin/bcpolar, with librsvg and pango) cannot be loaded; "
             "reinstall bcpolar to draw figures";
  return library;
}

}  // namespace bcpolar::host
