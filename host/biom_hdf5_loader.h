// BIOM 2.1 (HDF5) files read through the library libbcpolar_hdf5.so, loaded
// on the first such file from lib/ beside the program's bin/ directory.
#ifndef BCPOLAR_HOST_BIOM_HDF5_LOADER_H_
#define BCPOLAR_HOST_BIOM_HDF5_LOADER_H_

#include <string>

#include "bcpolar/prepare.h"

namespace bcpolar::host {

// The path the reader library is loaded from.
std::string Hdf5ReaderLibraryPath();

// Reads the BIOM 2.1 file at `path` as ReadBiomHdf5File does, through the
// reader library; a missing or damaged library is refused, naming it and
// how to do without it.
Status ReadBiomHdf5OnDemand(const std::string& path, const ReadOptions& options, Table* table,
                            PreparationRecord* record);

}  // namespace bcpolar::host

#endif  // BCPOLAR_HOST_BIOM_HDF5_LOADER_H_
