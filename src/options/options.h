// The options file VELTA4.TMP that the host writes before each run, and the
// record RunOptions that READOPTIONS fills from it.
#ifndef BCPOLAR_OPTIONS_OPTIONS_H_
#define BCPOLAR_OPTIONS_OPTIONS_H_

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "base/error_codes.h"
#include "base/module_types.h"

namespace bcpolar {

// The kind of a value line: its notation and width.
enum class OptionKind { kI10, kG12_3, kF10_3, kA8, kA20, kA80, kA128 };

// One item of the options file: its number and the value lines it holds.
// Every value line but the first line of the file follows a label line;
// `extraValueLines` counts value lines that follow the first value line
// directly, without a label line (items 71, 111, 124, 136 have one).
struct OptionsItemLayout {
  int32_t itemNumber;
  OptionKind kind;
  int32_t valueCount;  // value lines after one label line (9 for item 82, 1 otherwise)
  int32_t extraValueLines;
};

// The 174 items (1 to 175, no 135) in file order; item 1 is special (a
// value line A20, then a label line and a value line A80) and is listed
// with kind kA20. The file holds 361 lines.
const std::vector<OptionsItemLayout>& OptionsLayout();

constexpr int32_t kOptionsFileLineCount = 361;

// The width in columns of a value of this kind (I10: 10, G12.3: 12, ...).
int OptionKindWidth(OptionKind kind);

// One line of the options file as OptionsLayout lays it out.
struct OptionsLine {
  int32_t lineNumber;  // 1 to 361
  int32_t itemNumber;  // the item whose number a failure on this line reports
  bool isLabel;        // a label line, skipped unread
  OptionKind kind;     // of the value (item 1: kA20 on line 1, kA80 on line 3)
  int32_t valueIndex;  // 0-based index of the value within its item
};

// The 361 lines of the file, in order, expanded from OptionsLayout.
const std::vector<OptionsLine>& OptionsFileLines();

// The value of one item that this module does not use.
struct SharedItem {
  int32_t itemNumber = 0;
  OptionKind kind = OptionKind::kI10;
  std::vector<int32_t> integers;  // I10 values, in line order
  std::vector<float> reals;       // G12.3 and F10.3 values
  std::string text;               // A fields, blank-padded to the width
};

struct RunOptions {
  std::array<char, 20> VersionText{};  // item 1, line 1
  std::array<char, 80> Title{};        // item 1, line 3
  int32_t DistanceMeasure = 0;         // item 87
  int32_t EndpointMethod = 0;          // item 88
  int32_t ProjectionGeometry = 0;      // item 89
  int32_t ResidualGeometry = 0;        // item 90
  int32_t NumberOfAxes = 0;            // item 91
  int32_t ResidualMatrixAxis = 0;      // item 92
  int32_t WriteDistanceMatrix = 0;     // item 93
  int32_t DistanceMinimized = 0;       // item 94
  int32_t SubjectiveAxes = 0;          // item 95
  int32_t LaterEndpointMethod = 0;     // item 96
  int32_t ColumnScores = 0;            // item 148
  std::vector<SharedItem> SharedItems; // every other item, in file order
};

// An item that this module reads into an integer field of RunOptions.
struct RunOptionsItem {
  int32_t itemNumber;
  int32_t RunOptions::*field;
  const char* description;  // for the label line of the options file
};

// The item `itemNumber` when it is one of the 11 integer items of
// RunOptions (87 to 96 and 148), else null. The one mapping between items
// and fields, read by the reader and the writer.
const RunOptionsItem* FindRunOptionsItem(int32_t itemNumber);


// Reads VELTA4.TMP from the working directory into *options.
// Returns 0 (context 0, item 0) when all 174 items were read;
// 11 (context 0, item 0) when the file cannot be opened;
// 15 with *context 6 and *item the failing item when a line is missing or a
// value malformed; then TMPERR.TMP holds two empty lines and
// " Error reading VELTAWIN.TMP, item:" with the item number in I3.
// Fields read before a failure keep their new values.
int32_t READOPTIONS(RunOptions* options, ErrorContext* context, int32_t* item);

// Field readers of the fixed-column notation (exposed for the tests and the
// host). Each reads the first `width` columns of `line`; a shorter line is
// padded with blanks. Return false on a malformed value.
bool ReadIntegerField(const std::string& line, int width, int32_t* value);
bool ReadRealField(const std::string& line, int width, int impliedDecimals, float* value);
std::string ReadTextField(const std::string& line, int width);

// The whole options file (361 lines, each ended by a line feed) that
// READOPTIONS reads back as `options`: the fields of RunOptions at their
// items, every other item from options.SharedItems when it holds that item,
// else 0 or blanks. Label lines carry a short description. Used by the host
// and the tests. An integer that does not fit I10 (only -2147483648) is
// written as asterisks and would fail the read; a real reads back exactly
// when its shortest exact form fits the field (12 or 10 columns), else it is
// written with as many digits as fit; a real that is not finite is written
// as 0; a line feed inside a text is written as a blank.
std::string FormatOptionsFile(const RunOptions& options);

}  // namespace bcpolar

#endif  // BCPOLAR_OPTIONS_OPTIONS_H_
