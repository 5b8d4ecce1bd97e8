// Field formatters of the text layouts: each appends one field to a line.
// Values that do not fit fill their field with asterisks.
#ifndef BCPOLAR_REPORT_FORMAT_H_
#define BCPOLAR_REPORT_FORMAT_H_

#include <cstdint>
#include <string>
#include <string_view>

namespace bcpolar {

// Iw: right-aligned in w columns. Iw.m: at least m digits, zero-filled.
void AppendI(std::string* line, int64_t value, int width, int minDigits = 1);
// Fw.d: fixed point, d decimals, correctly rounded (ties to even) from the
// float value; the leading 0 of a value below 1 only when there is room.
// A negative value that rounds to zero keeps its sign; NaN and infinities
// fill the field with asterisks.
void AppendF(std::string* line, float value, int width, int decimals);
// Ew.d: [0].dddE+xx right-aligned; the leading 0 only when there is room.
void AppendE(std::string* line, float value, int width, int decimals);
// Aw: cut to its first w characters, or right-aligned with leading blanks.
void AppendA(std::string* line, std::string_view text, int width);
// nX.
void AppendX(std::string* line, int count);

}  // namespace bcpolar

#endif  // BCPOLAR_REPORT_FORMAT_H_
