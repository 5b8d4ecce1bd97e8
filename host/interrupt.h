// Ctrl-C during a run: the first interrupt asks the run to stop at its next
// progress step; a second one ends the process at once, after removing the
// temporary files of outputs not yet in place, so nothing left behind looks
// like a result.
#ifndef BCPOLAR_HOST_INTERRUPT_H_
#define BCPOLAR_HOST_INTERRUPT_H_

#include <string>

namespace bcpolar::host {

// Installs the handler of SIGINT and SIGTERM. Safe to call more than once.
void InstallInterruptHandler();

// While set, an interrupt ends the program at once (with status 130): for
// the time before a run has written anything, such as reading DATA.
void SetExitAtOnce(bool atOnce);

// True once an interrupt arrived.
bool InterruptRequested();

// While deferred, an interrupt waits until the deferral ends: the outputs
// of a finished run are moved into place as a whole.
void DeferInterrupts(bool defer);

// The temporary files that a second interrupt removes (at most 64 at a
// time are kept track of; the rest are left).
void RegisterTemporaryFile(const std::string& path);
void UnregisterTemporaryFile(const std::string& path);

// Removes the registered temporary files now. Async-signal-safe: for a
// front whose own signal handler ends the process (bcpolar-mpi, while its
// job is torn down around it).
void RemoveTemporaryFilesNow();

}  // namespace bcpolar::host

#endif  // BCPOLAR_HOST_INTERRUPT_H_
