#include "report/format.h"

#include <charconv>
#include <cmath>

namespace bcpolar {

namespace {

// Most decimals an F or E field may ask for (no layout comes near it); the
// digit buffers are sized from it. A field asking for more fills with
// asterisks.
constexpr int kMaxDecimals = 300;

void AppendStars(std::string* line, int width) {
  line->append(static_cast<size_t>(width), '*');
}

// Powers of ten that a double holds exactly.
constexpr double kExactPowersOfTen[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                        1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                        1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

// `count` significant digits of `magnitude` (> 0) and its decimal exponent
// (magnitude ~ d1.d2... x 10^exponent), the quick way: one correctly
// rounded scaling by an exact power of ten, then rounding to an integer.
// The scaling errs by at most half an ulp, so the rounding is the exact
// one unless the scaled value lies near a half; then, and outside the
// range of exact powers, it returns false and the caller converts exactly.
bool QuickSignificantDigits(double magnitude, int count, char* digits, int* exponent) {
  if (count > 9) return false;
  int binaryExponent;
  std::frexp(magnitude, &binaryExponent);
  // 10^e10 <= magnitude < 10^(e10+1) holds for this guess or the next one up.
  int e10 = static_cast<int>(std::floor((binaryExponent - 1) * 0.30102999566398120));
  const double low = kExactPowersOfTen[count - 1];
  const double high = kExactPowersOfTen[count];
  double scaled = 0.0;
  for (int attempt = 0; attempt < 3; ++attempt) {
    const int shift = count - 1 - e10;
    if (shift > 22 || shift < -22) return false;
    scaled = shift >= 0 ? magnitude * kExactPowersOfTen[shift] : magnitude / kExactPowersOfTen[-shift];
    if (scaled < low) {
      --e10;
    } else if (scaled >= high) {
      ++e10;
    } else {
      break;
    }
  }
  if (scaled < low || scaled >= high) return false;
  const double whole = std::floor(scaled);
  const double fraction = scaled - whole;
  if (std::fabs(fraction - 0.5) <= scaled * 1e-15) return false;  // a tie or close to one
  uint64_t rounded = static_cast<uint64_t>(whole) + (fraction > 0.5 ? 1 : 0);
  if (rounded >= static_cast<uint64_t>(high)) {  // 99..9.5 rounds up to 10..0
    rounded /= 10;
    ++e10;
  }
  for (int i = count - 1; i >= 0; --i) {
    digits[i] = static_cast<char>('0' + rounded % 10);
    rounded /= 10;
  }
  *exponent = e10;
  return true;
}

}  // namespace

void AppendI(std::string* line, int64_t value, int width, int minDigits) {
  if (width <= 0) return;
  if (minDigits < 1) minDigits = 1;
  if (minDigits > width) return AppendStars(line, width);
  const bool negative = value < 0;
  const uint64_t magnitude =
      negative ? 0 - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
  char digits[24];
  const size_t digitCount =
      static_cast<size_t>(std::to_chars(digits, digits + sizeof digits, magnitude).ptr - digits);
  const size_t shown = digitCount > static_cast<size_t>(minDigits) ? digitCount
                                                                    : static_cast<size_t>(minDigits);
  const size_t length = shown + (negative ? 1 : 0);
  if (length > static_cast<size_t>(width)) return AppendStars(line, width);
  line->append(static_cast<size_t>(width) - length, ' ');
  if (negative) line->push_back('-');
  line->append(shown - digitCount, '0');
  line->append(digits, digitCount);
}

void AppendF(std::string* line, float value, int width, int decimals) {
  if (width <= 0) return;
  if (!std::isfinite(value) || decimals < 0 || decimals > kMaxDecimals || decimals + 1 > width)
    return AppendStars(line, width);
  // The float widened to double is exact, so to_chars rounds the stored
  // value itself, exact ties to even.
  char digits[64 + kMaxDecimals];
  const double magnitude = std::fabs(static_cast<double>(value));
  const char* end =
      std::to_chars(digits, digits + sizeof digits, magnitude, std::chars_format::fixed, decimals)
          .ptr;
  std::string_view text(digits, static_cast<size_t>(end - digits));
  // The sign bit decides, so -0.0 and negatives rounding to zero show "-".
  const bool negative = std::signbit(value);
  size_t length = text.size() + (decimals == 0 ? 1 : 0) + (negative ? 1 : 0);
  if (length > static_cast<size_t>(width) && decimals > 0 && text[0] == '0') {
    text.remove_prefix(1);  // the leading 0 goes only when the field is too narrow for it
    --length;
  }
  if (length > static_cast<size_t>(width)) return AppendStars(line, width);
  line->append(static_cast<size_t>(width) - length, ' ');
  if (negative) line->push_back('-');
  line->append(text);
  if (decimals == 0) line->push_back('.');
}

void AppendE(std::string* line, float value, int width, int decimals) {
  if (width <= 0) return;
  // The shortest form .dE+xx needs d + 5 columns.
  if (!std::isfinite(value) || decimals < 1 || decimals > kMaxDecimals || decimals + 5 > width)
    return AppendStars(line, width);
  char digits[kMaxDecimals + 1];
  int exponent = 0;
  const double magnitude = std::fabs(static_cast<double>(value));
  if (magnitude == 0.0) {
    for (int i = 0; i < decimals; ++i) digits[i] = '0';
  } else if (QuickSignificantDigits(magnitude, decimals, digits, &exponent)) {
    ++exponent;  // 0.d1d2...dd E±(x+1)
  } else {
    // d significant digits d1.d2...dd e±x read as 0.d1d2...dd E±(x+1); a
    // rounding carry (9.99.. -> 1.00..) is already in to_chars's exponent.
    char scientific[32 + kMaxDecimals];
    const char* end = std::to_chars(scientific, scientific + sizeof scientific, magnitude,
                                    std::chars_format::scientific, decimals - 1)
                          .ptr;
    int count = 0;
    const char* p = scientific;
    for (; p < end && *p != 'e'; ++p)
      if (*p != '.') digits[count++] = *p;
    // p is at 'e', followed by the sign and at least two digits.
    const bool negativeExponent = p + 1 < end && p[1] == '-';
    for (p += 2; p < end; ++p) exponent = exponent * 10 + (*p - '0');
    exponent = (negativeExponent ? -exponent : exponent) + 1;
  }
  if (exponent > 99 || exponent < -99) return AppendStars(line, width);  // not for floats
  const bool negative = std::signbit(value);
  size_t length = static_cast<size_t>(decimals) + 5 + (negative ? 1 : 0);
  if (length > static_cast<size_t>(width)) return AppendStars(line, width);
  const bool leadingZero = length < static_cast<size_t>(width);
  if (leadingZero) ++length;
  // Composed in place: this runs once per value of a matrix block.
  line->append(static_cast<size_t>(width) - length, ' ');
  char field[kMaxDecimals + 8];
  char* out = field;
  if (negative) *out++ = '-';
  if (leadingZero) *out++ = '0';
  *out++ = '.';
  for (int i = 0; i < decimals; ++i) *out++ = digits[i];
  const int absExponent = exponent < 0 ? -exponent : exponent;
  *out++ = 'E';
  *out++ = exponent < 0 ? '-' : '+';
  *out++ = static_cast<char>('0' + absExponent / 10);
  *out++ = static_cast<char>('0' + absExponent % 10);
  line->append(field, static_cast<size_t>(out - field));
}

void AppendA(std::string* line, std::string_view text, int width) {
  if (width <= 0) return;
  const size_t columns = static_cast<size_t>(width);
  if (text.size() >= columns) {
    line->append(text.substr(0, columns));
  } else {
    line->append(columns - text.size(), ' ');
    line->append(text);
  }
}

void AppendX(std::string* line, int count) {
  if (count > 0) line->append(static_cast<size_t>(count), ' ');
}

void AppendExponentRows(std::string* text, const float* values, size_t count, int width,
                        int decimals) {
  for (size_t i = 0; i < count; ++i) {
    if (i % 6 != 0) text->push_back(' ');
    AppendE(text, values[i], width, decimals);
    if (i % 6 == 5 || i + 1 == count) text->push_back('\n');
  }
}

}  // namespace bcpolar
