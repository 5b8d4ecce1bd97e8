// A run as bytes, from rank 0 to the other ranks: the table and the
// settings (all but the progress callback, which stays on rank 0).
#ifndef BCPOLAR_MPI_JOB_MESSAGE_H_
#define BCPOLAR_MPI_JOB_MESSAGE_H_

#include <string>

#include "bcpolar/engine.h"

namespace bcpolar::mpi {

std::string EncodeJob(const Table& table, const Settings& settings);

// Returns false when `bytes` is not a job that EncodeJob wrote.
bool DecodeJob(const std::string& bytes, Table* table, Settings* settings);

}  // namespace bcpolar::mpi

#endif  // BCPOLAR_MPI_JOB_MESSAGE_H_
