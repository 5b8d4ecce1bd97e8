// Reading BIOM 2.1 tables, stored in HDF5. Needs libhdf5: link the
// bcpolar_biom_hdf5 library, and hand ReadBiomHdf5File to
// ReadOptions::hdf5Reader so that ReadTableFile reads these files too.
#ifndef BCPOLAR_BIOM_HDF5_H_
#define BCPOLAR_BIOM_HDF5_H_

#include <string>

#include "bcpolar/prepare.h"

namespace bcpolar {

// Reads the BIOM 2.x file at `path`: samples become the rows, observations
// the columns, with their ids as names, from the sample-major sparse
// matrix (/sample/matrix). Refuses another format version, a file without
// the BIOM groups, and indices or offsets outside the table, naming what is
// wrong. Honours options.transpose and options.missing (NaN values).
Status ReadBiomHdf5File(const std::string& path, const ReadOptions& options, Table* table,
                        PreparationRecord* record);

}  // namespace bcpolar

#endif  // BCPOLAR_BIOM_HDF5_H_
