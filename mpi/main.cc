// bcpolar-mpi: `bcpolar run` with the ordination shared out among the
// ranks of an MPI job. Rank 0 reads the data, checks the options and writes
// every output with the code of `bcpolar run`; the ranks compute together.
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <new>
#include <string>
#include <vector>

#include <mpi.h>

#include "collectives.h"
#include "command_line.h"
#include "distributed_run.h"
#include "interrupt.h"
#include "job_message.h"
#include "mpi_options.h"
#include "table_runner.h"

namespace {

const bcpolar::mpi::Communicator* gComm = nullptr;

// A rank that fails takes the job down with one line naming it and why.
extern "C" void AbortOnSignal(int signal) {
  char line[96];
  std::snprintf(line, sizeof line, "bcpolar-mpi: rank %d: %s\n", gComm != nullptr ? gComm->rank() : -1,
                signal == SIGSEGV ? "crashed (segmentation fault)"
                : signal == SIGBUS ? "crashed (bus error)"
                : signal == SIGFPE ? "crashed (arithmetic fault)"
                                   : "stopped by a signal");
  if (std::fputs(line, stderr) >= 0) std::fflush(stderr);
  bcpolar::host::RemoveTemporaryFilesNow();
  MPI_Abort(MPI_COMM_WORLD, 1);
  std::_Exit(1);
}

// A call that fails because another rank is gone (it failed, or the job is
// being torn down) ends this rank too, as MPI would; rank 0 first removes
// the outputs' temporary files, which MPI's own end would leave behind.
extern "C" void EndRunOnMpiError(MPI_Comm* comm, int* code, ...) {
  bcpolar::host::RemoveTemporaryFilesNow();
  char text[MPI_MAX_ERROR_STRING];
  int length = 0;
  if (MPI_Error_string(*code, text, &length) != MPI_SUCCESS) length = 0;
  std::fprintf(stderr, "bcpolar-mpi: rank %d: the job ended: %.*s\n",
               gComm != nullptr ? gComm->rank() : -1, length, text);
  std::fflush(stderr);
  MPI_Abort(*comm, 1);
  std::_Exit(1);
}

// The ranks' side of a run; any failure aborts the job.
bcpolar::Status RunGuarded(const bcpolar::mpi::Communicator& comm, const bcpolar::Table& table,
                           const bcpolar::Settings& settings, const bcpolar::mpi::RunLimits& limits,
                           bool matrixInput, const bcpolar::mpi::RootInputs& root,
                           bcpolar::Result* result) {
  try {
    // A test seam: the rank named by BCPOLAR_MPI_TEST_FAIL_RANK runs out of
    // memory, so that the tests see how a failing rank ends the job.
    const char* failing = std::getenv("BCPOLAR_MPI_TEST_FAIL_RANK");
    if (failing != nullptr && std::atoi(failing) == comm.rank()) throw std::bad_alloc();
    return bcpolar::mpi::DistributedRun(comm, table, settings, limits, matrixInput, root, result);
  } catch (const std::bad_alloc&) {
    comm.Abort("out of memory (the estimate of what a rank needs is in docs/scale.md; give --memory-per-rank or run on more ranks)");
  } catch (const std::exception& failure) {
    comm.Abort(std::string("failed: ") + failure.what());
  }
}

// Open MPI hands a rank's stderr to mpirun through a pipe, so no rank sees
// a terminal there: rank 0 asks whether its launcher's stderr is one.
bool LauncherOnTerminal() {
  const std::string fd = "/proc/" + std::to_string(getppid()) + "/fd/2";
  char target[256];
  const ssize_t length = readlink(fd.c_str(), target, sizeof target - 1);
  if (length <= 0) return false;
  const std::string path(target, static_cast<size_t>(length));
  return path.rfind("/dev/pts/", 0) == 0 || path.rfind("/dev/tty", 0) == 0;
}

// `run` with the progress line on when bcpolar run would draw it: its
// launcher is on a terminal, and neither --quiet nor --progress is given.
void ShowProgressOnTerminal(std::vector<char*>* arguments) {
  static char progress[] = "--progress";
  if (arguments->size() < 2 || std::string((*arguments)[1]) != "run") return;
  for (const char* argument : *arguments) {
    const std::string text(argument);
    if (text == "-q" || text == "--quiet" || text == "--progress") return;
  }
  if (LauncherOnTerminal()) arguments->insert(arguments->begin() + 2, progress);
}

// While the ranks compute, a signal on rank 0 is the job being torn down
// (mpirun passes Ctrl-C on as SIGTERM to every rank, and ends a job whose
// rank failed the same way): the other ranks are gone or going, so rank 0
// cannot finish the run. It removes the outputs' temporary files, so that
// nothing is left that looks like a result, and ends at once.
extern "C" void EndRunOnSignal(int) {
  bcpolar::host::RemoveTemporaryFilesNow();
  static const char kMessage[] = "bcpolar-mpi: rank 0: stopped by a signal; nothing of the run is kept\n";
  ssize_t ignored = write(2, kMessage, sizeof kMessage - 1);
  (void)ignored;
  _exit(130);
}

// EndRunOnSignal in force for the life of the object, the handlers before
// it restored after.
class SignalsEndTheRun {
 public:
  SignalsEndTheRun() {
    struct sigaction action {};
    action.sa_handler = EndRunOnSignal;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, &interrupt_);
    sigaction(SIGTERM, &action, &terminate_);
  }
  ~SignalsEndTheRun() {
    sigaction(SIGINT, &interrupt_, nullptr);
    sigaction(SIGTERM, &terminate_, nullptr);
  }

 private:
  struct sigaction interrupt_ {};
  struct sigaction terminate_ {};
};

}  // namespace

int main(int argc, char** argv) {
  MPI_Init(&argc, &argv);
  MPI_Errhandler endOnError;
  if (MPI_Comm_create_errhandler(EndRunOnMpiError, &endOnError) == MPI_SUCCESS)
    MPI_Comm_set_errhandler(MPI_COMM_WORLD, endOnError);
  bcpolar::mpi::Communicator comm(MPI_COMM_WORLD);
  gComm = &comm;
  for (int signal : {SIGSEGV, SIGBUS, SIGFPE}) std::signal(signal, AbortOnSignal);

  bcpolar::mpi::RunLimits limits;
  std::vector<char*> arguments(argv, argv + argc);
  std::string error;
  if (!bcpolar::mpi::TakeMpiOptions(&arguments, &limits, &error)) {
    if (comm.root()) std::fprintf(stderr, "bcpolar-mpi: %s\n", error.c_str());
    MPI_Finalize();
    return 2;
  }

  limits.defaultThreads = bcpolar::mpi::DefaultRankThreads(comm);

  int exitStatus = 0;
  if (comm.root()) {
    // Tables ("J") and distance matrices ("M": the names alone, the rows
    // follow from rank 0 in the run) go to every rank; the .npy matrix is
    // written by all of them.
    bcpolar::host::SetTableRunner([&](const bcpolar::Table& table, const bcpolar::Settings& settings,
                                      bcpolar::Result* result) {
      SignalsEndTheRun ending;
      std::string job = "J" + bcpolar::mpi::EncodeJob(table, settings);
      comm.BroadcastBytes(&job);
      bcpolar::mpi::RootInputs root;
      root.distancesNpy = bcpolar::host::RunnerDistancesFile();
      return RunGuarded(comm, table, settings, limits, false, root, result);
    }, true);
    bcpolar::host::SetMatrixRunner([&](const bcpolar::DistanceInput& distances,
                                       const bcpolar::Settings& settings, bcpolar::Result* result) {
      bcpolar::Table names;
      names.rowNames = distances.names;
      names.rowLabels = distances.labels;
      names.rowKind = distances.rowKind;
      SignalsEndTheRun ending;
      std::string job = "M" + bcpolar::mpi::EncodeJob(names, settings);
      comm.BroadcastBytes(&job);
      bcpolar::mpi::RootInputs root;
      root.matrix = &distances;
      root.distancesNpy = bcpolar::host::RunnerDistancesFile();
      return RunGuarded(comm, names, settings, limits, true, root, result);
    });
    bcpolar::host::SetRunnerShape(true, comm.size(), limits.threadsGiven ? 0 : limits.defaultThreads);
    try {
      ShowProgressOnTerminal(&arguments);
      arguments.push_back(nullptr);
      exitStatus = bcpolar::host::RunCommandLine(static_cast<int>(arguments.size()) - 1,
                                                 arguments.data());
    } catch (const std::exception& failure) {
      comm.Abort(std::string("failed: ") + failure.what());
    }
    std::string quit = "Q" + std::to_string(exitStatus);
    comm.BroadcastBytes(&quit);
  } else {
    for (;;) {
      std::string job;
      comm.BroadcastBytes(&job);
      if (job.empty() || (job[0] != 'J' && job[0] != 'M')) {
        exitStatus = job.size() > 1 ? std::atoi(job.c_str() + 1) : 0;
        break;
      }
      bcpolar::Table table;
      bcpolar::Settings settings;
      if (!bcpolar::mpi::DecodeJob(job.substr(1), &table, &settings))
        comm.Abort("the run sent by rank 0 could not be read");
      bcpolar::Result result;
      RunGuarded(comm, table, settings, limits, job[0] == 'M', bcpolar::mpi::RootInputs(), &result);
    }
  }
  MPI_Finalize();
  return exitStatus;
}
