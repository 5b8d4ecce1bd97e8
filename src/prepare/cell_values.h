// What a cell of a table holds: a number, a missing-value marker, nothing,
// or text; and numbers written back as text.
#ifndef BCPOLAR_PREPARE_CELL_VALUES_H_
#define BCPOLAR_PREPARE_CELL_VALUES_H_

#include <string>
#include <string_view>

namespace bcpolar::prepare {

enum class CellKind {
  kNumber,   // *value holds it
  kEmpty,    // blank: an absence, read as 0
  kMissing,  // NA, NaN, N/A, #N/A, null, None (any case)
  kText,     // anything else
  kTooLarge, // a number beyond the range of a 4-byte real
};

// Reads `cell` (already trimmed of surrounding blanks) strictly: an
// optional sign, digits with an optional point and exponent, and nothing
// else; with `decimalComma` a single comma in place of the point. The value
// is the float nearest to the decimal number; a number too small for a
// float reads as 0.
CellKind ReadCell(std::string_view cell, bool decimalComma, float* value);

// True for the texts that mean a missing value.
bool IsMissingMarker(std::string_view cell);

// The shortest text that reads back as exactly `value`.
std::string FloatText(float value);

// `text` quoted for a message: "text", cut after 40 bytes.
std::string Quote(std::string_view text);

}  // namespace bcpolar::prepare

#endif  // BCPOLAR_PREPARE_CELL_VALUES_H_
