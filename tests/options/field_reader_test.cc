/*
 * Runs the three fixed-column field readers over texts with known results. The integer and real
 * readers return whether the field is well formed and hand the number back through a pointer,
 * while the text reader returns a string of exactly the requested width. Columns past the width
 * are ignored, and a field that is blank or shorter than the width is accepted.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

#include "options/options.h"

namespace bcpolar {
namespace {

// Blanks are skipped wherever they stand within the ten columns, so " 1 2 3" reads as 123, and a
// field without digits, even a lone sign, gives 0.
TEST(FieldReaderTest, IntegerField) {
  struct Case {
    const char* text;
    bool ok;
    int32_t value;
  };
  const Case cases[] = {
      {"         3", true, 3},
      {"3         ", true, 3},
      {" 1 2 3", true, 123},
      {"", true, 0},
      {"          ", true, 0},
      {"          7", true, 0},  // starts after column 10
      {"123456789012", true, 1234567890},
      {"-  42", true, -42},
      {"+7", true, 7},
      {"-", true, 0},
      {" +  ", true, 0},
      {"2147483647", true, 2147483647},
      {"-2147483648", true, -214748364},  // eleven columns: only the first ten count
      {"2147483648", false, 0},
      {"9999999999", false, 0},
      {"3.0", false, 0},
      {"3.", false, 0},
      {"12-", false, 0},
      {"--1", false, 0},
      {"+-1", false, 0},
      {"1e3", false, 0},
      {"\t1", false, 0},
      {"1\r", false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // No case expects -99, so a reader that returns true without storing a number fails the
    // comparison.
    int32_t value = -99;
    EXPECT_EQ(ReadIntegerField(c.text, 10, &value), c.ok);
    if (c.ok) {
      EXPECT_EQ(value, c.value);
    }
  }
  int32_t value = 0;
  EXPECT_TRUE(ReadIntegerField("-2147483648", 11, &value));
  EXPECT_EQ(value, INT32_MIN);
  EXPECT_FALSE(ReadIntegerField("-2147483649", 11, &value));
  // The explicit length keeps the NUL in the string: it is refused as a bad character, not taken
  // as the end of the text.
  EXPECT_FALSE(ReadIntegerField(std::string("1\0", 2), 10, &value));
}

// With three implied decimals, "1500" is 1500 / 1000 = 1.5. A written point switches them off, an
// exponent does not: "15E2" is 0.015 * 100 = 1.5.
TEST(FieldReaderTest, RealFieldWithImpliedDecimals) {
  struct Case {
    const char* text;
    int width;
    bool ok;
    float value;
  };
  const Case cases[] = {
      {"1500", 12, true, 1.5f},
      {"        1500", 12, true, 1.5f},
      {"1500.", 12, true, 1500.0f},
      {"1.5E3", 12, true, 1500.0f},
      {"1.5E+3", 12, true, 1500.0f},
      {"1.5e-3", 12, true, 0.0015f},
      {"1.5D3", 12, true, 1500.0f},
      {"1.5+3", 12, true, 1500.0f},
      {"15E2", 12, true, 1.5f},
      {"5", 12, true, 0.005f},
      {"-25", 12, true, -0.025f},
      {"1 5 0 0", 12, true, 1.5f},
      {"1 . 5", 12, true, 1.5f},
      {"-.5", 12, true, -0.5f},
      {"5.", 12, true, 5.0f},
      {"0.1", 12, true, 0.1f},
      {"3.4028235E38", 12, true, 3.4028235e38f},
      {"1E-50", 12, true, 0.0f},
      {"1.0E-400", 12, true, 0.0f},
      {"", 12, true, 0.0f},
      {"+", 12, true, 0.0f},
      {"            9", 12, true, 0.0f},
      {"12345.678901234", 10, true, 12345.6789f},  // only ten columns count
      {"1234567890123", 10, true, 1234567.890f},
      {"1E39", 12, true, 1e36f},  // implied decimals: 0.001E39
      {"1.E39", 12, false, 0.0f},
      {"1.0E400", 12, false, 0.0f},
      {"1.5.3", 12, false, 0.0f},
      {".", 12, false, 0.0f},
      {"E3", 12, false, 0.0f},
      {"1.5E", 12, false, 0.0f},
      {"1.5E+", 12, false, 0.0f},
      {"1.5E3.", 12, false, 0.0f},
      {"1.5E3E", 12, false, 0.0f},
      {"1,5", 12, false, 0.0f},
      {"--1", 12, false, 0.0f},
      {"nan", 12, false, 0.0f},
      {"inf", 12, false, 0.0f},
      {"0x10", 12, false, 0.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    float value = -99.0f;
    EXPECT_EQ(ReadRealField(c.text, c.width, 3, &value), c.ok);
    if (c.ok) {
      EXPECT_EQ(value, c.value);
    }
  }
}

TEST(FieldReaderTest, RealFieldRoundsTheDecimalValueOnce) {
  // The float nearest to 0.3 is reached from the decimal text, not from a
  // sum of digit contributions.
  float value = 0.0f;
  ASSERT_TRUE(ReadRealField("300", 12, 3, &value));
  EXPECT_EQ(value, 0.3f);
  // 16777217 is 2^24 + 1, halfway between two floats, and rounds to the even neighbour.
  ASSERT_TRUE(ReadRealField("16777217.", 12, 3, &value));
  EXPECT_EQ(value, 16777216.0f);
  // -0 compares equal to 0, so only the sign bit shows that the minus survived.
  ASSERT_TRUE(ReadRealField("-0", 12, 3, &value));
  EXPECT_TRUE(std::signbit(value));
}

TEST(FieldReaderTest, TextFieldTakesTheFirstColumnsPaddedWithBlanks) {
  EXPECT_EQ(ReadTextField("ABC", 8), "ABC     ");
  EXPECT_EQ(ReadTextField("", 8), "        ");
  EXPECT_EQ(ReadTextField("ABCDEFGHIJ", 8), "ABCDEFGH");
  EXPECT_EQ(ReadTextField(std::string("A\0B", 3), 4), std::string("A\0B ", 4));
}

}  // namespace
}  // namespace bcpolar
