// The checks a distributed run makes before it starts: the memory each rank
// will need against what it may use, and the time minimum deviation will
// take against --max-hours.
#ifndef BCPOLAR_MPI_RUN_LIMITS_H_
#define BCPOLAR_MPI_RUN_LIMITS_H_

#include <cstdint>
#include <string>

#include "bcpolar/engine.h"
#include "collectives.h"
#include "distributed_run.h"

namespace bcpolar::mpi {

// The bytes the busiest rank needs for `settings` on a table of `rows` x
// `columns` shared among `ranks`:
//   every rank   the table twice (the values and the run's copy sent by
//                rank 0) at 4 bytes a value, its block of whole rows of
//                the distance matrix ((rows / ranks + 1) x rows x 4), and
//                a few arrays of `rows` floats per axis;
//   with minimum deviation the whole residual matrix on every rank
//                (rows x rows x 4);
//   rank 0       also the whole matrix when it is kept for the outputs
//                (--distances, the report's matrix blocks, axes.csv's r2 up
//                to 10,000 rows), and the scores of every axis.
double EstimateRankBytes(int64_t rows, int64_t columns, int ranks, const Settings& settings);

// The memory this rank may use: --memory-per-rank when given, else the
// node's available memory (MemAvailable of /proc/meminfo) shared evenly
// among the ranks of the job on this node. 0 when unknown.
double RankMemoryBytes(const Communicator& comm, const RunLimits& limits);

// Refuses (InvalidInput, the same on every rank) a run whose estimated
// memory exceeds what the tightest rank may use, or whose minimum-deviation
// axes would take longer than limits.maxHours.
Status CheckRunLimits(const Communicator& comm, const Table& table, const Settings& settings,
                      const RunLimits& limits);

}  // namespace bcpolar::mpi

#endif  // BCPOLAR_MPI_RUN_LIMITS_H_
