// Who runs the engine on a table for `bcpolar run`: Engine::Run in this
// process unless a front (bcpolar-mpi) puts its own runner in its place,
// which gives the same Result from a run shared among processes.
#ifndef BCPOLAR_HOST_TABLE_RUNNER_H_
#define BCPOLAR_HOST_TABLE_RUNNER_H_

#include <functional>

#include "bcpolar/engine.h"

namespace bcpolar::host {

using TableRunner = std::function<Status(const Table&, const Settings&, Result*)>;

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

}  // namespace bcpolar::host

#endif  // BCPOLAR_HOST_TABLE_RUNNER_H_
