/*
 * Checks the functions that append one fixed-width field to a line, following the Fortran I, F, E,
 * A and X edit descriptors. Tables of cases cover padding, rounding and overflow, and the exponent
 * field is also swept over the float range against a reference built from printf. A number that
 * does not fit fills its field with asterisks and never widens it, so the columns after it keep
 * their place. AppendExponentRows is checked last, for the way it breaks values into lines.
 */
#include "report/format.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cstdint>
#include <limits>

namespace bcpolar {
namespace {

// One Iw.m field: width characters in all, with zeros added up to minDigits digits. The value -5
// with width 4 and 3 digits gives "-005".
struct IntegerCase {
  int64_t value;
  int width;
  int minDigits;
  const char* expected;
};

TEST(FormatTest, IntegerFields) {
  // The sign takes up a character, so -10 overflows a width of 2. The smallest int64_t fills
  // exactly 20 characters, and its magnitude has no positive int64_t counterpart, so plain
  // negation would overflow.
  const IntegerCase cases[] = {
      {5, 2, 2, "05"},
      {7, 2, 2, "07"},
      {42, 2, 2, "42"},
      {100, 2, 1, "**"},
      {-10, 2, 1, "**"},
      {-5, 6, 1, "    -5"},
      {0, 2, 1, " 0"},
      {-5, 4, 3, "-005"},
      {123456, 6, 1, "123456"},
      {1234567, 6, 1, "******"},
      {std::numeric_limits<int64_t>::min(), 20, 1, "-9223372036854775808"},
  };
  for (const IntegerCase& c : cases) {
    // Starting from a bar shows that the field is added to the line and does not replace it.
    std::string line = "|";
    AppendI(&line, c.value, c.width, c.minDigits);
    EXPECT_EQ(line, std::string("|") + c.expected)
        << "I" << c.width << "." << c.minDigits << " of " << c.value;
  }
}

// Used for both F and E fields. The value is a float, since rounding is judged on the stored
// binary value.
struct RealCase {
  float value;
  int width;
  int decimals;
  const char* expected;
};

TEST(FormatTest, FixedFields) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  // Whether a value fits is decided after rounding: 9.9996 becomes 10.00 and fits 6 characters,
  // while 999.996 becomes 1000.00, which needs 7.
  const RealCase cases[] = {
      {0.5f, 8, 3, "   0.500"},
      {-0.5f, 8, 3, "  -0.500"},
      {0.0f, 8, 3, "   0.000"},
      {1.25f, 8, 3, "   1.250"},
      // Exact ties of the stored value round to even.
      {0.0625f, 8, 3, "   0.062"},
      {0.1875f, 8, 3, "   0.188"},
      // Rounded from the stored float 1.00499999..., not from the decimal text.
      {1.005f, 18, 2, "              1.00"},
      // Rounding carries into a new integer digit.
      {9.9996f, 6, 2, " 10.00"},
      {99.996f, 6, 2, "100.00"},
      {999.996f, 6, 2, "******"},
      // Widest values that fit, and the first that do not.
      {9999.999f, 8, 3, "9999.999"},
      {-999.999f, 8, 3, "-999.999"},
      {10000.0f, 8, 3, "********"},
      {-1000.0f, 8, 3, "********"},
      {999999.9375f, 12, 5, "999999.93750"},
      {1000000.0f, 12, 5, "************"},
      {-100000.0f, 12, 5, "************"},
      {-99999.5f, 12, 5, "-99999.50000"},
      // The leading 0 only when there is room for it.
      {0.5f, 4, 3, ".500"},
      {-0.5f, 5, 3, "-.500"},
      {-0.5f, 4, 3, "****"},
      // A negative value keeps its sign when it rounds to zero.
      {-0.0001f, 8, 3, "  -0.000"},
      {-0.0f, 8, 3, "  -0.000"},
      {nan, 8, 3, "********"},
      {inf, 6, 2, "******"},
      {-inf, 12, 5, "************"},
  };
  for (const RealCase& c : cases) {
    std::string line = "|";
    AppendF(&line, c.value, c.width, c.decimals);
    EXPECT_EQ(line, std::string("|") + c.expected)
        << "F" << c.width << "." << c.decimals << " of " << c.value;
  }
}

TEST(FormatTest, ExponentFields) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // The digits stand after the point, so 123.456 is .123456E+03. With 6 decimals a positive value
  // fills all 11 characters without a leading 0, and a minus sign would be the twelfth, hence the
  // asterisks for -0.5.
  const RealCase cases[] = {
      {0.5f, 11, 6, ".500000E+00"},
      {0.5f, 11, 4, " 0.5000E+00"},
      {0.5f, 12, 6, "0.500000E+00"},
      {-0.5f, 11, 6, "***********"},
      {-0.5f, 11, 4, "-0.5000E+00"},
      {-0.5f, 10, 4, "-.5000E+00"},
      {0.0f, 11, 6, ".000000E+00"},
      {0.0f, 11, 4, " 0.0000E+00"},
      {1.0f, 11, 6, ".100000E+01"},
      // A rounding carry raises the exponent.
      {0.9999999f, 11, 6, ".100000E+01"},
      {9.9999995f, 11, 4, " 0.1000E+02"},
      {123.456f, 11, 6, ".123456E+03"},
      {1234567.0f, 11, 6, ".123457E+07"},
      {1.0e-5f, 11, 6, ".100000E-04"},
      {0.0123f, 11, 4, " 0.1230E-01"},
      // Ties to even.
      {0.125f, 11, 2, "   0.12E+00"},
      {0.375f, 11, 2, "   0.38E+00"},
      {1234565.0f, 11, 6, ".123456E+07"},
      {1234575.0f, 11, 6, ".123458E+07"},
      // The float range keeps to two exponent digits.
      {std::numeric_limits<float>::max(), 11, 6, ".340282E+39"},
      {std::numeric_limits<float>::denorm_min(), 11, 6, ".140130E-44"},
      {nan, 11, 6, "***********"},
  };
  for (const RealCase& c : cases) {
    std::string line = "|";
    AppendE(&line, c.value, c.width, c.decimals);
    EXPECT_EQ(line, std::string("|") + c.expected)
        << "E" << c.width << "." << c.decimals << " of " << c.value;
  }
}

// The E field built from printf's correctly rounded %.*e conversion.
std::string ReferenceE(float value, int decimals) {
  char text[64];
  // The printf form has one digit before the point, so asking for one decimal fewer yields the
  // same number of significant digits.
  std::snprintf(text, sizeof text, "%.*e", decimals - 1, std::fabs(static_cast<double>(value)));
  std::string digits;
  const char* p = text;
  for (; *p != 'e'; ++p)
    if (*p != '.') digits += *p;
  // Moving the point ahead of the first digit raises the exponent by one: 1.23456e+02 becomes
  // .123456E+03. Zero is the exception and keeps +00.
  int exponent = std::atoi(p + 1) + (value == 0.0f ? 0 : 1);
  char field[64];
  // The sign comes from the sign bit and not from a comparison, so negative zero gets its minus.
  std::snprintf(field, sizeof field, "%s.%sE%c%02d", std::signbit(value) ? "-" : "",
                digits.c_str(), exponent < 0 ? '-' : '+', exponent < 0 ? -exponent : exponent);
  return field;
}

TEST(FormatTest, ExponentFieldsAcrossTheFloatRange) {
  // Every 4099th bit pattern of the finite floats, both signs, each in the
  // narrowest field that holds it (so without the leading 0).
  for (int decimals : {4, 6}) {
    // 0x7F800000 is the bit pattern of infinity, so stopping short of it keeps infinities and NaNs
    // out, while 0 and the denormals are included.
    for (uint64_t bits = 0; bits < 0x7F800000u; bits += 4099) {
      for (uint32_t sign : {0u, 0x80000000u}) {
        const uint32_t pattern = static_cast<uint32_t>(bits) | sign;
        // The five extra characters are the point, the E, the exponent's sign and its two digits:
        // 11 for 6 decimals, 12 with a minus.
        const int width = decimals + 5 + (sign != 0 ? 1 : 0);
        float value;
        // Copying the bytes reads the pattern as a float without breaking the aliasing rules.
        std::memcpy(&value, &pattern, sizeof value);
        std::string field;
        AppendE(&field, value, width, decimals);
        std::string expected = ReferenceE(value, decimals);
        // The reference must not be longer than the width, or the unsigned subtraction would wrap
        // round. Float exponents need at most two digits, so it holds.
        expected.insert(0, static_cast<size_t>(width) - expected.size(), ' ');
        ASSERT_EQ(field, expected) << "bits " << std::hex << pattern;
      }
    }
  }
}

TEST(FormatTest, TextAndBlankFields) {
  // Short text is set to the right, long text keeps its first characters, and trailing blanks in
  // the text count as text. A width of 0 adds nothing.
  std::string line;
  AppendA(&line, "abc", 5);
  AppendA(&line, "abcdef", 3);
  AppendA(&line, "ab  ", 4);
  AppendX(&line, 2);
  AppendA(&line, "x", 0);
  AppendX(&line, 0);
  EXPECT_EQ(line, "  abcabcab    ");
}

TEST(FormatTest, ExponentRowsSixToALine) {
  float values[13];
  for (int i = 0; i < 13; ++i) values[i] = static_cast<float>(i + 1);
  std::string text;
  // Thirteen values make lines of 6, 6 and 1. The fields fill their width of 11, so the blank
  // between them is a separator of its own.
  AppendExponentRows(&text, values, 13, 11, 6);
  EXPECT_EQ(text,
            ".100000E+01 .200000E+01 .300000E+01 .400000E+01 .500000E+01 .600000E+01\n"
            ".700000E+01 .800000E+01 .900000E+01 .100000E+02 .110000E+02 .120000E+02\n"
            ".130000E+02\n");
  text.clear();
  // No values give no text at all, not an empty line.
  AppendExponentRows(&text, values, 0, 11, 6);
  EXPECT_EQ(text, "");
}

}  // namespace
}  // namespace bcpolar
