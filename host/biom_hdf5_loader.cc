/*
 * Resolves one function from a shared library at run time and forwards the BIOM read to it. The
 * first call does the loading; that call and later ones then share the static entry pointer.
 */
#include "biom_hdf5_loader.h"

#include <mutex>

#include "installed_library.h"
#include "platform/dynamic_library.h"

namespace bcpolar::host {

namespace {

using ReaderEntry = void (*)(const std::string*, const ReadOptions*, Table*, PreparationRecord*,
                             Status*);

}  // namespace

std::string Hdf5ReaderLibraryPath() {
  return InstalledLibraryPath("libbcpolar_hdf5.so");
}

Status ReadBiomHdf5OnDemand(const std::string& path, const ReadOptions& options, Table* table,
                            PreparationRecord* record) {
  // Loaded once and kept for the life of the process.
  static std::once_flag loading;
  static ReaderEntry entry = nullptr;
  static std::string library;
  // A return from this lambda counts as done even when loading failed, so a failed load is not
  // retried and later calls get the same refusal. Concurrent first callers wait here until entry
  // is settled.
  std::call_once(loading, [] {
    library = Hdf5ReaderLibraryPath();
    LibraryHandle handle = nullptr;
    void* address = nullptr;
    if (LoadLibraryByPath(library, &handle) != 0) return;
    if (LookupExport(handle, "BcpolarReadBiomHdf5", &address) != 0) {
      FreeLoadedLibrary(handle);
      return;
    }
    // The cast is unchecked: ReaderEntry must match the exported function's signature exactly.
    entry = reinterpret_cast<ReaderEntry>(address);
  });
  if (entry == nullptr)
    return Status::InvalidInput(
        path + " is a BIOM 2.1 (HDF5) file, and its reader " + library +
        " (installed in lib/ beside bin/bcpolar, with libhdf5) cannot be loaded; reinstall "
        "bcpolar, or convert the file with `biom convert -i " + path +
        " -o table.biom --to-json`");
  Status status;
  entry(&path, &options, table, record, &status);
  return status;
}

}  // namespace bcpolar::host
