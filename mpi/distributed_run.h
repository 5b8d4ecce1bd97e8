// The ordination of a table shared out among the ranks of a communicator,
// with the Result that Engine::Run gives for the same table and settings,
// float for float and byte for byte.
//
// The split: rank r holds the whole rows [n r / K, n (r + 1) / K) of the
// square distance matrix. Every rank computes each of its rows in full
// (the pairs on both sides of the diagonal), which costs twice the pair
// work of the packed triangle but needs no exchange of the transposed half
// and leaves every rank the same number of pairs (n - 1 per row), so the
// split is balanced for the distances, the residual updates and the row
// values of the endpoint methods alike.
#ifndef BCPOLAR_MPI_DISTRIBUTED_RUN_H_
#define BCPOLAR_MPI_DISTRIBUTED_RUN_H_

#include <cstdint>

#include "bcpolar/engine.h"
#include "collectives.h"

namespace bcpolar::mpi {

// Limits a run is checked against before it starts.
struct RunLimits {
  double maxHours = 24;          // minimum deviation refused beyond this estimate
  double memoryPerRankBytes = 0; // 0: what the node reports, shared among the ranks on it
};

// Called on every rank with the same table and settings. On rank 0
// *result is what Engine::Run gives; elsewhere only the status counts.
Status DistributedRun(const Communicator& comm, const Table& table, const Settings& settings,
                      const RunLimits& limits, Result* result);

// The first row of rank `rank`'s block of n rows among `ranks`.
inline int64_t BlockBegin(int64_t n, int rank, int ranks) { return n * rank / ranks; }

}  // namespace bcpolar::mpi

#endif  // BCPOLAR_MPI_DISTRIBUTED_RUN_H_
