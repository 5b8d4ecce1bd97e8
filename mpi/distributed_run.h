// The ordination of a table (or of a distance matrix) shared out among the
// ranks of a communicator, with the Result that Engine::Run gives for the
// same input and settings, float for float and byte for byte.
//
// The split: rank r holds the whole rows [n r / K, n (r + 1) / K) of the
// square distance matrix. Every rank computes each of its rows in full
// (the pairs on both sides of the diagonal), which costs twice the pair
// work of the packed triangle but needs no exchange of the transposed half
// and leaves every rank the same number of pairs (n - 1 per row), so the
// split is balanced for the distances, the residual updates and the row
// values of the endpoint methods alike. Minimum deviation, whose outer row
// i has n - i pairs, shares its outer rows by pairs instead
// (DeviationBlockBegin).
#ifndef BCPOLAR_MPI_DISTRIBUTED_RUN_H_
#define BCPOLAR_MPI_DISTRIBUTED_RUN_H_

#include <cstdint>
#include <string>
#include <vector>

#include "bcpolar/engine.h"
#include "collectives.h"

namespace bcpolar::mpi {

// Limits a run is checked against before it starts.
struct RunLimits {
  double maxHours = 24;          // minimum deviation refused beyond this estimate
  double memoryPerRankBytes = 0; // 0: what the node reports, shared among the ranks on it
  // The threads of each rank when --threads is not given (Settings::threads
  // is used when it is): see DefaultRankThreads.
  int32_t defaultThreads = 1;
  bool threadsGiven = false;
};

// The threads a rank takes when --threads is not given: the CPUs it may run
// on, but no more than its share of the node's CPUs among the job's ranks
// there (Open MPI binds more than 2 ranks to a whole socket each). Called
// on every rank at once.
int32_t DefaultRankThreads(const Communicator& comm);

// What rank 0 alone brings to a run besides the table (ignored elsewhere).
struct RootInputs {
  // A distance matrix given as input, for a matrix run.
  const DistanceInput* matrix = nullptr;
  // The file the .npy distance matrix is written to in parallel ("" none):
  // it exists, and the host moves it into place with the other outputs.
  std::string distancesNpy;
};

// Called on every rank with the same table and settings. On rank 0
// *result is what Engine::Run gives; elsewhere only the status counts.
// With `matrixInput` the table holds only the row names, labels and kind
// of a distance matrix that rank 0 has in root.matrix: the run is
// Engine::Run of that DistanceInput.
Status DistributedRun(const Communicator& comm, const Table& table, const Settings& settings,
                      const RunLimits& limits, bool matrixInput, const RootInputs& root,
                      Result* result);

// The first row of rank `rank`'s block of n rows among `ranks`.
inline int64_t BlockBegin(int64_t n, int rank, int ranks) { return n * rank / ranks; }

// The first outer row (1-based) of rank `rank`'s share of minimum
// deviation's pairs (i, j > i), i = 1 .. n - 1, row i having n - i pairs:
// the smallest i with at least rank / ranks of the n (n - 1) / 2 pairs
// before it (n for rank == ranks). Every share then differs from the mean
// by less than one row's pairs.
int64_t DeviationBlockBegin(int64_t n, int rank, int ranks);

}  // namespace bcpolar::mpi

#endif  // BCPOLAR_MPI_DISTRIBUTED_RUN_H_
