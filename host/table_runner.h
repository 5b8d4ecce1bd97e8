// Who runs the engine on a table for `bcpolar run`: Engine::Run in this
// process unless a front (bcpolar-mpi) puts its own runner in its place,
// which gives the same Result from a run shared among processes.
#ifndef BCPOLAR_HOST_TABLE_RUNNER_H_
#define BCPOLAR_HOST_TABLE_RUNNER_H_

#include <functional>
#include <string>

#include "bcpolar/engine.h"

namespace bcpolar::host {

using TableRunner = std::function<Status(const Table&, const Settings&, Result*)>;
using MatrixRunner = std::function<Status(const DistanceInput&, const Settings&, Result*)>;

// Replaces Engine::Run for the tables of later runs; an empty runner puts
// Engine::Run back. With `anyRows` the runner takes tables beyond the
// worksheet's rows (their runs then leave no module input files).
void SetTableRunner(TableRunner runner, bool anyRows = false);

// Whether the runner in force takes tables beyond the worksheet's rows.
bool TableRunnerTakesAnyRows();

// Whether a front's runner is in force in place of Engine::Run (it keeps
// the distances for Settings::keepDistances but may not call the
// distance sink).
bool TableRunnerReplaced();

// Runs `table` with the runner in force.
Status RunTable(const Table& table, const Settings& settings, Result* result);

// The same for a distance matrix given as input: Engine::Run unless a
// front puts its own runner in place (an empty one puts Engine::Run back).
void SetMatrixRunner(MatrixRunner runner);
Status RunMatrix(const DistanceInput& distances, const Settings& settings, Result* result);
// Whether a front's matrix runner is in force (see TableRunnerReplaced).
bool MatrixRunnerReplaced();

// A front whose runner writes the --distances matrix as .npy itself (in
// parallel) says so here, with the number of processes a run is shared
// among (1 for Engine::Run) and the threads of each (0: those of the run's
// settings), which the run's time estimates count.
void SetRunnerShape(bool writesNpyDistances, int processes, int threadsPerProcess = 0);
bool RunnerWritesNpyDistances();
int RunnerProcesses();
int RunnerThreadsPerProcess();

// Where the next run writes the .npy matrix when RunnerWritesNpyDistances:
// the temporary file that the host moves into place with the other
// outputs ("" for none). The Result then holds the distances only when
// Settings::keepDistances asks for them for another output.
void SetRunnerDistancesFile(const std::string& path);
const std::string& RunnerDistancesFile();

}  // namespace bcpolar::host

#endif  // BCPOLAR_HOST_TABLE_RUNNER_H_
