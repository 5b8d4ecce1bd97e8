// The values that live in the module from one run to the next: the options,
// the counts and kind names of the matrix, the error values of the current
// report, the cancel flag of the captions, the axes extracted, the running
// values of the ordination and the gauge positions last sent. They are the
// module's only process-wide state: TAVEN4 takes no arguments, so what one
// call leaves the next one sees. The computation itself keeps nothing.
#ifndef BCPOLAR_RUN_MODULE_STATE_H_
#define BCPOLAR_RUN_MODULE_STATE_H_

#include <cstdint>
#include <optional>

#include "options/options.h"
#include "base/module_types.h"
#include "base/run_context.h"
#include "base/ordination_state.h"

namespace bcpolar {

struct ModuleState {
  RunOptions options;
  int32_t rowCount = 0;
  int32_t columnCount = 0;
  Name8 AROWS = BlankName();
  Name8 ACOLS = BlankName();
  int32_t errorItem = 0;
  Name8 errorName = BlankName();
  int32_t cancelFlag = 0;
  int32_t axesExtracted = 0;
  OrdinationState ordination;
  GaugePositions positions;
  std::optional<ClockTime> fixedClock;  // the report's time for tests; else the system clock
};

// The module's one ModuleState. Runs reset only errorName, errorItem,
// cancelFlag and the cumulative percent of the ordination at their start.
ModuleState& ModuleStateOfProcess();

}  // namespace bcpolar

#endif  // BCPOLAR_RUN_MODULE_STATE_H_
