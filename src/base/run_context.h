// What one run carries with it instead of process-wide state: where its
// progress and its failure reports go, how many threads it may use, the
// time its report shows, and the gauge positions its loops last sent.
// Every computing function takes the run's context explicitly, so that two
// runs in one process never share anything.
#ifndef BCPOLAR_BASE_RUN_CONTEXT_H_
#define BCPOLAR_BASE_RUN_CONTEXT_H_

#include <cstdint>
#include <string>
#include <vector>

namespace bcpolar {

// The progress display of a run: the module's gauge library, or the
// engine's callback. Both are called only from the thread that started the
// run. Either sets *cancelFlag to 1 when the user asked to stop.
class Gauge {
 public:
  virtual ~Gauge() = default;
  // `caption` is a buffer of 70 characters: the text, a NUL, blanks.
  virtual void Update(const char* caption, int32_t* cancelFlag) = 0;
  // `position` is 0..1000 within the phase of the last caption.
  virtual void Move(const int32_t* position, int32_t* cancelFlag) = 0;
  // Asks whether the user has asked to stop, the display left as it is.
  // A gauge that can only be asked by moving it (the module's gauge
  // library) leaves the flag alone, so that its calls stay as they are.
  virtual void Poll(int32_t* cancelFlag) { (void)cancelFlag; }
  // Poll, from a loop that shows its position (0..1000 within the phase)
  // only where it is asked to stop. The module's gauge library is shown no
  // positions there (its calls stay as they were): by default only Poll.
  virtual void PollAt(const int32_t* position, int32_t* cancelFlag) {
    (void)position;
    Poll(cancelFlag);
  }
};

// Receives the lines of each failure report of a run; the last report is
// the one that counts (an error file is rewritten by each).
class ErrorSink {
 public:
  virtual ~ErrorSink() = default;
  virtual void Report(const std::vector<std::string>& lines) = 0;
};

// Which pair loop the distance matrix runs.
enum class DistanceKernel {
  kAutomatic,     // the fast loop, widest instruction set available
  kReference,     // the plain loop
  kFastPortable,  // the fast loop, baseline instruction set
  kFastAvx2,      // the fast loop, at most AVX2's 256-bit registers
};

// The date and time of day that the report's date line shows.
struct ClockTime {
  int32_t year = 0;
  int32_t month = 1;  // 1..12
  int32_t day = 1;
  int32_t hour = 0;   // 0..23
  int32_t minute = 0;
};

// The gauge positions that the run's loops sent last. The module keeps
// them from one call to the next (a position equal to the last one is not
// sent again); the engine starts each run from zero.
struct GaugePositions {
  int32_t distanceRows = 0;  // the rows of the distance matrix
  int32_t candidates = 0;    // the candidates of variance-regression endpoints
};

class SumLog;

struct RunContext {
  Gauge* gauge = nullptr;        // null: no progress is shown, no stop is asked
  SumLog* sums = nullptr;        // null: which sums went to double is not recorded
  ErrorSink* errors = nullptr;   // null: failure reports are dropped
  // Threads for the long loops: 0 for as many as the process may use
  // (one where the work is too small to gain), a positive count as the
  // most. With forceThreads the count is used whatever the size (tests).
  // The results never depend on it.
  int32_t threads = 0;
  bool forceThreads = false;
  DistanceKernel distanceKernel = DistanceKernel::kAutomatic;
  ClockTime reportTime;
  GaugePositions positions;
  // StopRequested's state: whether the gauge has said stop, and when it
  // was last asked (steady-clock nanoseconds).
  bool stopRequested = false;
  int64_t lastPollNanoseconds = 0;
};

}  // namespace bcpolar

#endif  // BCPOLAR_BASE_RUN_CONTEXT_H_
