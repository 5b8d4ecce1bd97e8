// Every code a run can end with, and the contexts that say which file was
// being read or written, in one place. The values are those of the error
// file's message tables (errors/error_messages.cc); 0 is success.
#ifndef BCPOLAR_BASE_ERROR_CODES_H_
#define BCPOLAR_BASE_ERROR_CODES_H_

#include <cstdint>

namespace bcpolar {

enum ModuleErrorCode : int32_t {
  kLabelInDataRow = -1,         // a label where the worksheet holds numbers
  kNumberInNameColumn = -2,     // a number where a row name belongs
  kRowNameMissing = -3,
  kResultWriteFailed = -4,      // with kResultWriteContext: the result file took no data
  kTemporaryFileFailed = -6,    // the worksheet log, or a graph file, cannot be opened
  kFileNotClosed = -7,
  kWorksheetNotOpened = 1,
  kOutOfData = 2,               // the worksheet ends early
  kDataReadError = 3,           // a damaged record, a read error, a value that is not finite
  kMatrixTooSmall = 5,
  kDefinitionLines = 6,         // the worksheet's counts and kinds are wrong, or changed
  kColumnNamesError = 7,
  kVariableTypesError = 8,
  kOutOfMemory = 9,
  kResultNotOpened = 10,
  kOptionsFileMissing = 11,
  kReleaseFailed = 12,
  kOptionsReadFailed = 15,
  kFormulaFound = 19,
  kZeroVariance = 26,
  kUserInterrupt = 50,
  kDistanceOverflow = 51,       // a distance too large for a 4-byte real
  kChoicesOutOfData = 57,
  kNameNotFound = 58,           // a subjective endpoint is not a row name
  kChoicesNotOpened = 59,
  kOptionsNotRecognized = 60,   // an option value outside its range (a measure, a method)
  kEmptyVariables = 63,         // a column whose values sum to 0
  kEmptyRow = 77,
  kGaugeNotLoaded = 178,
  kGaugeExportsMissing = 179,
  kGaugeNotFreed = 180,
  kNegativeValue = 185,
};

// Which file a failure concerns (0: none).
enum ModuleErrorContext : int32_t {
  kMainMatrixContext = 1,
  kOptionsVersionContext = 6,
  kGraphWriteContext = 13,
  kResultWriteContext = 16,
};

}  // namespace bcpolar

#endif  // BCPOLAR_BASE_ERROR_CODES_H_
