// The options that bcpolar-mpi adds to those of `bcpolar run`.
#ifndef BCPOLAR_MPI_MPI_OPTIONS_H_
#define BCPOLAR_MPI_MPI_OPTIONS_H_

#include <string>
#include <vector>

#include "distributed_run.h"

namespace bcpolar::mpi {

// Takes --max-hours H and --memory-per-rank SIZE (a number of bytes with
// an optional K, M, G or T, powers of 1024) out of *arguments into
// *limits, and notes there whether --threads is given (it stays for
// `bcpolar run`'s parser). Returns false with *error for a bad value.
bool TakeMpiOptions(std::vector<char*>* arguments, RunLimits* limits, std::string* error);

}  // namespace bcpolar::mpi

#endif  // BCPOLAR_MPI_MPI_OPTIONS_H_
