// Field decoding shared by READ1 and READ24: little-endian words and reals,
// count truncation and the label texts of the two readers.
#ifndef BCPOLAR_WORKSHEET_WK1_RECORD_H_
#define BCPOLAR_WORKSHEET_WK1_RECORD_H_

#include <bit>
#include <cstdint>

#include "base/error_codes.h"
#include "base/module_types.h"

namespace bcpolar {

// Name of the diagnostic log that both readers write.
inline constexpr const char* kWorksheetLogFileName = "READTMP.LOG";

// Failure codes of the worksheet readers.

// The fixed fields of a LABEL body: format byte, column, row, prefix.
inline constexpr int32_t kLabelFixedBytes = 6;

// A 16-bit signed little-endian word at `bytes`.
inline int16_t DecodeInt16(const unsigned char* bytes) {
  return static_cast<int16_t>(static_cast<uint16_t>(bytes[0] | (bytes[1] << 8)));
}

// An 8-byte little-endian IEEE 754 double at `bytes`.
inline double DecodeDouble(const unsigned char* bytes) {
  uint64_t bits = 0;
  for (int i = 7; i >= 0; --i) bits = (bits << 8) | bytes[i];
  return std::bit_cast<double>(bits);
}

// A count cell's 4-byte value truncated toward zero to 32 bits. Values beyond
// the 32-bit range saturate (a huge count then fails its allocation, a huge
// negative one is a matrix too small) and NaN gives 0, so that no cell
// produces an undefined conversion.
int32_t TruncateCount(float value);

// `text` (length bytes) with its leading blanks removed, cut or padded with
// blanks to 8 characters.
Name8 NameWithoutLeadingBlanks(const char* text, int32_t length);

}  // namespace bcpolar

#endif  // BCPOLAR_WORKSHEET_WK1_RECORD_H_
