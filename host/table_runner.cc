/*
 * Keeps the runner that stands in for Engine::Run, and what a front declares about it, in
 * process-wide state. RunTable and RunMatrix look that state up at each call and use a fresh
 * Engine when the matching runner is empty. The setters take no lock, so they belong before the
 * runs that depend on them.
 */
#include "table_runner.h"

#include <utility>

namespace bcpolar::host {
namespace {

// A static inside the function is built at first use, so a setter called during another file's
// static initialization still finds it constructed.
TableRunner& Runner() {
  static TableRunner runner;
  return runner;
}

bool& AnyRows() {
  static bool anyRows = false;
  return anyRows;
}

struct Shape {
  MatrixRunner matrixRunner;
  bool writesNpy = false;
  int processes = 1;
  int threadsPerProcess = 0;
  std::string distancesFile;
};

Shape& RunnerShape() {
  static Shape shape;
  return shape;
}

}  // namespace

void SetTableRunner(TableRunner runner, bool anyRows) {
  Runner() = std::move(runner);
  // Asks Runner() because `runner` has been moved from; an empty runner clears the flag even when
  // anyRows is true.
  AnyRows() = anyRows && Runner() != nullptr;
}

bool TableRunnerTakesAnyRows() { return AnyRows(); }

bool TableRunnerReplaced() { return Runner() != nullptr; }

Status RunTable(const Table& table, const Settings& settings, Result* result) {
  if (Runner()) return Runner()(table, settings, result);
  return Engine().Run(table, settings, result);
}

void SetMatrixRunner(MatrixRunner runner) { RunnerShape().matrixRunner = std::move(runner); }

Status RunMatrix(const DistanceInput& distances, const Settings& settings, Result* result) {
  if (RunnerShape().matrixRunner) return RunnerShape().matrixRunner(distances, settings, result);
  return Engine().Run(distances, settings, result);
}

bool MatrixRunnerReplaced() { return RunnerShape().matrixRunner != nullptr; }

void SetRunnerShape(bool writesNpyDistances, int processes, int threadsPerProcess) {
  RunnerShape().writesNpy = writesNpyDistances;
  RunnerShape().processes = processes > 0 ? processes : 1;
  RunnerShape().threadsPerProcess = threadsPerProcess > 0 ? threadsPerProcess : 0;
}

bool RunnerWritesNpyDistances() { return RunnerShape().writesNpy; }

int RunnerProcesses() { return RunnerShape().processes; }

int RunnerThreadsPerProcess() { return RunnerShape().threadsPerProcess; }

void SetRunnerDistancesFile(const std::string& path) { RunnerShape().distancesFile = path; }

const std::string& RunnerDistancesFile() { return RunnerShape().distancesFile; }

}  // namespace bcpolar::host
