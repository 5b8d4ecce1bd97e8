// Readers of fixed-column input fields: I10, G12.3 / F10.3 and A fields.
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <string>

#include "options/options.h"

namespace bcpolar {

namespace {

// The first `width` columns of the line, a shorter line padded with blanks.
std::string FieldColumns(const std::string& line, int width) {
  if (width <= 0) return {};
  std::string field(static_cast<size_t>(width), ' ');
  field.replace(0, std::min(line.size(), field.size()), line, 0, field.size());
  return field;
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

bool ReadIntegerField(const std::string& line, int width, int32_t* value) {
  const std::string field = FieldColumns(line, width);
  bool negative = false;
  bool sawSign = false;
  bool sawDigit = false;
  int64_t magnitude = 0;
  for (char c : field) {
    if (c == ' ') continue;
    if (c == '+' || c == '-') {
      if (sawSign || sawDigit) return false;
      sawSign = true;
      negative = c == '-';
      continue;
    }
    if (!IsDigit(c)) return false;
    sawDigit = true;
    magnitude = magnitude * 10 + (c - '0');
    // Beyond the 32-bit range the read fails; checking as we go keeps the
    // accumulator from overflowing on a wide field.
    if (magnitude > int64_t{INT32_MAX} + 1) return false;
  }
  if (!negative && magnitude > INT32_MAX) return false;
  // A field of blanks, or of a sign alone, reads as 0.
  *value = static_cast<int32_t>(negative ? -magnitude : magnitude);
  return true;
}

bool ReadRealField(const std::string& line, int width, int impliedDecimals, float* value) {
  std::string text;  // the field without its blanks
  for (char c : FieldColumns(line, width))
    if (c != ' ') text.push_back(c);
  if (text.empty() || text == "+" || text == "-") {
    // A blank field is 0; so is a sign alone, as in an integer field.
    *value = (text == "-") ? -0.0f : 0.0f;
    return true;
  }

  size_t pos = 0;
  const bool negative = text[pos] == '-';
  if (text[pos] == '+' || text[pos] == '-') ++pos;
  std::string integerDigits;
  while (pos < text.size() && IsDigit(text[pos])) integerDigits.push_back(text[pos++]);
  bool hasPoint = false;
  std::string fractionDigits;
  if (pos < text.size() && text[pos] == '.') {
    hasPoint = true;
    ++pos;
    while (pos < text.size() && IsDigit(text[pos])) fractionDigits.push_back(text[pos++]);
  }
  if (integerDigits.empty() && fractionDigits.empty()) return false;

  // The exponent: a letter E or D (either case) with an optional sign, or a
  // sign alone, then at least one digit.
  int64_t exponent = 0;
  if (pos < text.size()) {
    const char marker = text[pos];
    if (marker == 'E' || marker == 'e' || marker == 'D' || marker == 'd') ++pos;
    else if (marker != '+' && marker != '-') return false;
    bool exponentNegative = false;
    if (pos < text.size() && (text[pos] == '+' || text[pos] == '-')) {
      exponentNegative = text[pos] == '-';
      ++pos;
    }
    if (pos >= text.size()) return false;
    for (; pos < text.size(); ++pos) {
      if (!IsDigit(text[pos])) return false;
      // Far beyond any 4-byte real; clamping keeps the arithmetic in range.
      if (exponent < 100000) exponent = exponent * 10 + (text[pos] - '0');
    }
    if (exponentNegative) exponent = -exponent;
  }

  // Without a decimal point the last `impliedDecimals` digits are decimals.
  if (!hasPoint && impliedDecimals > 0) {
    const size_t implied = static_cast<size_t>(impliedDecimals);
    if (integerDigits.size() <= implied)
      integerDigits.insert(0, implied + 1 - integerDigits.size(), '0');
    fractionDigits = integerDigits.substr(integerDigits.size() - implied);
    integerDigits.resize(integerDigits.size() - implied);
  }
  if (integerDigits.empty()) integerDigits = "0";
  std::string decimal = integerDigits + "." + fractionDigits;
  if (fractionDigits.empty()) decimal += "0";
  decimal += "e" + std::to_string(exponent);

  // Correctly rounded to double, independent of the locale, then to float.
  double parsed = 0.0;
  const auto result = std::from_chars(decimal.data(), decimal.data() + decimal.size(), parsed);
  if (result.ec == std::errc::result_out_of_range) {
    // Out of the double range: an underflow reads as 0, an overflow fails
    // below. The rough decimal magnitude of the leading nonzero digit tells
    // which (out of range means it is beyond 300 either way).
    const int64_t firstNonzero = static_cast<int64_t>(decimal.find_first_of("123456789"));
    const int64_t pointPosition = static_cast<int64_t>(integerDigits.size());
    parsed = exponent + pointPosition - firstNonzero > 0 ? HUGE_VAL : 0.0;
  } else if (result.ec != std::errc() || result.ptr != decimal.data() + decimal.size()) {
    return false;
  }
  const float rounded = static_cast<float>(parsed);
  // A value beyond the range of a 4-byte real is a malformed value: no
  // infinity is stored in the options.
  if (!std::isfinite(rounded)) return false;
  *value = negative ? -rounded : rounded;
  return true;
}

std::string ReadTextField(const std::string& line, int width) { return FieldColumns(line, width); }

}  // namespace bcpolar
