// What a cell of a table holds: a number, a missing-value marker, nothing,
// or text; and numbers written back as text.
#ifndef BCPOLAR_PREPARE_CELL_VALUES_H_
#define BCPOLAR_PREPARE_CELL_VALUES_H_

#include <algorithm>
#include <cfloat>
#include <cstddef>
#include <cstdint>
#include <cstring>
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

// Reads the decimal digits from `at` up to the first byte that is no digit
// (or `end`) into *significand, times ten for each digit before it, and
// returns where it stopped. Runs of eight digits (the decimals of numbers
// written with many) are read eight at a time, their value made with a
// few multiplications as a loop over the digits would make it.
inline const char* ReadDigits(const char* at, const char* end, uint64_t* significand) {
  uint64_t number = *significand;
  while (end - at >= 8) {
    uint64_t bytes;
    std::memcpy(&bytes, at, sizeof bytes);
    // Eight digits: every byte 0x30 to 0x39, bytes taken from the lowest in
    // the order of the text.
    if ((((bytes & 0xF0F0F0F0F0F0F0F0u) | (((bytes + 0x0606060606060606u) & 0xF0F0F0F0F0F0F0F0u) >> 4)) !=
         0x3333333333333333u))
      break;
    uint64_t word = bytes - 0x3030303030303030u;
    word = word * 10 + (word >> 8);
    word = (((word & 0x000000FF000000FFu) * (100 + (uint64_t{1000000} << 32))) +
            (((word >> 16) & 0x000000FF000000FFu) * (1 + (uint64_t{10000} << 32)))) >>
           32;
    number = number * 100000000 + word;
    at += 8;
  }
  while (at < end && static_cast<unsigned>(*at - '0') <= 9) number = number * 10 + static_cast<unsigned>(*at++ - '0');
  *significand = number;
  return at;
}

// ReadCell for the cells that are not plain decimals (below).
CellKind ReadGeneralCell(std::string_view cell, bool decimalComma, float* value);

// Reads a plain decimal, [-]digits[.digits] (with `decimalComma` a comma
// in place of the point), from `at`, up to the first byte that cannot
// continue it, where *stop is set. Returns true with *value when the text
// read gives the float nearest to it by the exact means below; false when
// the general parser must decide (no digits, "1.", more than 19 digits, a
// significand or a count of decimals beyond the exact range).
inline bool ReadPlainDecimal(const char* at, const char* end, bool decimalComma, const char** stop,
                             float* value) {
  // Counts up to 15 digits are rounded to the nearest float from the exact
  // integer, and a significand below 2^24 with at most ten decimals is
  // divided by the power of ten, both exact, so that the one rounding of
  // the division gives the float nearest the decimal number (where float
  // arithmetic is not carried out in a wider type).
  const bool negative = at < end && *at == '-';
  at += negative;
  // More than 19 digits wrap the significand; such cells are refused below.
  uint64_t significand = 0;
  const char* const whole = at;
  while (at < end && static_cast<unsigned>(*at - '0') <= 9) significand = significand * 10 + static_cast<unsigned>(*at++ - '0');
  const size_t wholeDigits = static_cast<size_t>(at - whole);
  ptrdiff_t decimals = -1;  // -1: no point
  if (at < end && wholeDigits > 0 && (*at == '.' || (*at == ',' && decimalComma))) {
    const char* const fraction = ++at;
    at = ReadDigits(at, end, &significand);
    decimals = at - fraction;
  }
  *stop = at;
  if (wholeDigits > 0 && decimals != 0 && wholeDigits + static_cast<size_t>(std::max<ptrdiff_t>(decimals, 0)) <= 19) {
    if (decimals < 0 && !negative && wholeDigits <= 15) {
      *value = static_cast<float>(static_cast<int64_t>(significand));
      return true;
    }
#if FLT_EVAL_METHOD == 0
    static constexpr float kPowersOfTen[] = {1e0f, 1e1f, 1e2f, 1e3f, 1e4f, 1e5f,
                                             1e6f, 1e7f, 1e8f, 1e9f, 1e10f};
    if (significand < (uint64_t{1} << 24) && decimals <= 10) {
      float number = static_cast<float>(significand);
      if (decimals > 0) number /= kPowersOfTen[decimals];
      *value = negative ? -number : number;
      return true;
    }
#endif
  }
  return false;
}

// Reads `cell` (already trimmed of surrounding blanks) strictly: an
// optional sign, digits with an optional point and exponent, and nothing
// else; with `decimalComma` a single comma in place of the point. The value
// is the float nearest to the decimal number; a number too small for a
// float reads as 0. Plain decimals are read inline, as they make up most
// cells of a table.
inline CellKind ReadCell(std::string_view cell, bool decimalComma, float* value) {
  if (cell.empty()) return CellKind::kEmpty;
  const char* const end = cell.data() + cell.size();
  const char* stop;
  float plain;
  if (ReadPlainDecimal(cell.data(), end, decimalComma, &stop, &plain) && stop == end) {
    *value = plain;
    return CellKind::kNumber;
  }
  return ReadGeneralCell(cell, decimalComma, value);
}

// True for the texts that mean a missing value.
bool IsMissingMarker(std::string_view cell);

// The shortest text that reads back as exactly `value`.
std::string FloatText(float value);

// `text` quoted for a message: "text", cut after 40 bytes.
std::string Quote(std::string_view text);

}  // namespace bcpolar::prepare

#endif  // BCPOLAR_PREPARE_CELL_VALUES_H_
