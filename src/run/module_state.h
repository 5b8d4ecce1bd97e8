// The values that live in the module from one run to the next: the options,
// the counts and kind names of the matrix, the error values of the current
// report, the cancel flag of the captions and the axes extracted.
#ifndef BCPOLAR_RUN_MODULE_STATE_H_
#define BCPOLAR_RUN_MODULE_STATE_H_

#include <cstdint>

#include "options/options.h"
#include "run/module_types.h"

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
};

// The module's one ModuleState. Runs reset only errorName, errorItem,
// cancelFlag (and the cumulative percent of the ordination) at their start.
ModuleState& ModuleStateOfProcess();

}  // namespace bcpolar

#endif  // BCPOLAR_RUN_MODULE_STATE_H_
