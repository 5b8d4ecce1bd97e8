// Field formatters of the text layouts: each appends one field to a line.
// Values that do not fit fill their field with asterisks.
#ifndef BCPOLAR_REPORT_FORMAT_H_
#define BCPOLAR_REPORT_FORMAT_H_

#include <cstddef>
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
// Rounding and signs as for Fw.d; zero is .000...E+00.
void AppendE(std::string* line, float value, int width, int decimals);
// Aw: cut to its first w characters, or right-aligned with leading blanks.
void AppendA(std::string* line, std::string_view text, int width);
// nX.
void AppendX(std::string* line, int count);

// The repeated group 6(Ew.d 1X): appends `count` values to *text as whole
// lines, six to a line, one blank between neighbours and none after the
// last value of a line, each line ended by a line feed. Nothing for 0.
void AppendExponentRows(std::string* text, const float* values, size_t count, int width,
                        int decimals);

}  // namespace bcpolar

#endif  // BCPOLAR_REPORT_FORMAT_H_
