// The run driver: one complete Bray-Curtis ordination in the working
// directory, from VELTA4.TMP and WORK.WK1 to RESULT.TXT, the graph files and,
// on failure, VELTA.ERR.
#ifndef BCPOLAR_RUN_RUN_DRIVER_H_
#define BCPOLAR_RUN_RUN_DRIVER_H_

#include <cstdint>
#include <string>

#include "base/run_context.h"

namespace bcpolar {

// Runs one ordination with the gauge library at `gaugeLibraryPath` (a full
// path; an empty or relative one fails like a missing library, 178).
// Returns the code of the failure that ended the run (already reported in
// VELTA.ERR), or 0. Never throws; every file is closed and every array
// released on return. Runs must not overlap in one process.
int32_t RunOrdination(const std::string& gaugeLibraryPath);

// Makes the reports of later runs show `time` in their date line (tests).
void FixReportClock(const ClockTime& time);
// Returns the reports to the system clock.
void UseSystemReportClock();

}  // namespace bcpolar

#endif  // BCPOLAR_RUN_RUN_DRIVER_H_
