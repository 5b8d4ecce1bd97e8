// The BIOM 2.1 (HDF5) reader as a library that bcpolar loads only when it
// reads such a file, so that libhdf5 and the libraries it needs are not
// loaded at every start of the program. Built by the same compiler as the
// program, it takes and gives the program's own types; nothing is thrown
// out of it.
#include <exception>
#include <new>
#include <string>

#include "bcpolar/biom_hdf5.h"

extern "C" __attribute__((visibility("default"))) void BcpolarReadBiomHdf5(
    const std::string* path, const bcpolar::ReadOptions* options, bcpolar::Table* table,
    bcpolar::PreparationRecord* record, bcpolar::Status* status) {
  try {
    *status = bcpolar::ReadBiomHdf5File(*path, *options, table, record);
  } catch (const std::bad_alloc&) {
    *status = bcpolar::Status::OutOfMemory(*path + ": not enough memory to read the table");
  } catch (const std::exception& failure) {
    *status = bcpolar::Status::IoError(*path + ": " + failure.what());
  }
}
