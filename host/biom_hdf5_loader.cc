#include "biom_hdf5_loader.h"

#include <limits.h>
#include <unistd.h>

#include <mutex>
#include <vector>

#include "platform/dynamic_library.h"

namespace bcpolar::host {

namespace {

using ReaderEntry = void (*)(const std::string*, const ReadOptions*, Table*, PreparationRecord*,
                             Status*);

}  // namespace

std::string Hdf5ReaderLibraryPath() {
  std::vector<char> buffer(PATH_MAX + 1, '\0');
  const ssize_t length = readlink("/proc/self/exe", buffer.data(), PATH_MAX);
  if (length <= 0) return "libbcpolar_hdf5.so";
  const std::string self(buffer.data(), static_cast<size_t>(length));
  const std::string binDirectory = self.substr(0, self.rfind('/'));
  return binDirectory.substr(0, binDirectory.rfind('/')) + "/lib/libbcpolar_hdf5.so";
}

Status ReadBiomHdf5OnDemand(const std::string& path, const ReadOptions& options, Table* table,
                            PreparationRecord* record) {
  // Loaded once and kept for the life of the process.
  static std::once_flag loading;
  static ReaderEntry entry = nullptr;
  static std::string library;
  std::call_once(loading, [] {
    library = Hdf5ReaderLibraryPath();
    LibraryHandle handle = nullptr;
    void* address = nullptr;
    if (LoadLibraryByPath(library, &handle) != 0) return;
    if (LookupExport(handle, "BcpolarReadBiomHdf5", &address) != 0) {
      FreeLoadedLibrary(handle);
      return;
    }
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
