// The error file VELTA.ERR: the module's only channel to tell the host that a
// run failed.
#ifndef BCPOLAR_ERRORS_ERROR_REPORT_H_
#define BCPOLAR_ERRORS_ERROR_REPORT_H_

#include <string>
#include <vector>

#include "run/module_types.h"

namespace bcpolar {

// The message lines for one failure: the context's lines (with the " Row:"
// line for contexts 1, 2, 11 and 12 when errorItem is not 0), then the code's
// lines with their number and name lines under the table's conditions.
// Undefined codes and contexts contribute no line. No line ends with '\n'.
std::vector<std::string> ErrorMessageLines(ErrorCode code, ErrorContext context,
                                           int32_t errorItem, const Name8& errorName);

// Rewrites VELTA.ERR in the working directory with the lines of this failure,
// each ended by a line feed. When the file cannot be written the call returns
// quietly: the module has no other channel to the host.
void REPORTERROR(ErrorCode code, ErrorContext context, int32_t errorItem, const Name8& errorName);

// Shorthand for a report with no number and a blank name.
inline void REPORTERROR(ErrorCode code, ErrorContext context) {
  REPORTERROR(code, context, 0, BlankName());
}

}  // namespace bcpolar

#endif  // BCPOLAR_ERRORS_ERROR_REPORT_H_
