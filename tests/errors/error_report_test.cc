/*
 * Checks the error texts twice over: first as lines in memory, then as the contents of the file
 * the reporting call leaves behind. The parameterized cases and the sweep call ErrorMessageLines
 * directly, which turns a code, a context, an item number and a name into lines. The context's
 * lines come first, with a row line straight after them where there is one; then come the code's
 * own lines, with the line carrying its item number last. The ErrorFileTest cases go through
 * REPORTERROR and a file sink instead, and read VELTA.ERR back from the working directory.
 */
#include "errors/error_report.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <string>
#include <vector>

#include "support/temp_dir.h"

namespace bcpolar {
namespace {

using Lines = std::vector<std::string>;

// One row of the table below, filled by position, so the order of the fields matters.
struct MessageCase {
  // Becomes part of the test's name, so it must be unique and hold no blanks or punctuation.
  const char* label;
  ErrorCode code;
  ErrorContext context;
  // A row, variable, column or options item number, depending on the code and context.
  int32_t item;
  // Goes through MakeName; the expected lines show it filled with blanks to eight characters, as
  // in "X       ".
  const char* name;
  // Compared blank for blank, leading and trailing ones included; an empty list means that nothing
  // is reported.
  Lines expected;
};

class ErrorMessageLinesTest : public ::testing::TestWithParam<MessageCase> {};

// Whole vectors are compared, so a missing, extra or reordered line fails as surely as a wrong
// text.
TEST_P(ErrorMessageLinesTest, WritesTheTableLines) {
  const MessageCase& c = GetParam();
  EXPECT_EQ(ErrorMessageLines(c.code, c.context, c.item, MakeName(c.name)), c.expected);
}

// Numbers are right-aligned in six columns, or in ten for code 112, and one that does not fit
// turns into asterisks: -12345 fills six columns, while -123456 needs seven and gives "******".
// Whether the number's line appears at all differs by message. The row line of contexts 1, 2, 11
// and 12 and the item line of code 15 vanish only for zero, so -5 and -2 are still written. Codes
// 26 and 76 drop theirs for negative items too, while code 112 writes even a zero.
const MessageCase kMessageCases[] = {
    {"OptionsItemAfterVersionContext", 15, 6, 57, "",
     {"Check for possible", " mixed or multiple version numbers of VELTA.",
      "Error reading VELTA options file.", "Item:    57"}},
    {"OptionsItemNegativeStillWritten", 15, 0, -2, "",
     {"Error reading VELTA options file.", "Item:    -2"}},
    {"OptionsItemZeroSuppressed", 15, 0, 0, "", {"Error reading VELTA options file."}},
    {"MissingOptionsFile", 11, 0, 0, "", {"Cannot find VELTA options file, VELTA4.TMP"}},
    {"RowAfterMainMatrixContext", -1, 1, 12, "",
     {"Error reading main matrix.", " Row:    12",
      "Label encountered in spreadsheet when expecting number."}},
    {"NoRowLineForItemZero", -1, 1, 0, "",
     {"Error reading main matrix.", "Label encountered in spreadsheet when expecting number."}},
    {"RowLineSecondMatrixNegative", 0, 2, -5, "", {"Error reading second matrix.", " Row:    -5"}},
    {"RowLineWritingMainMatrix", 0, 11, 3, "", {"Error writing main matrix.", " Row:     3"}},
    {"RowLineWritingSecondMatrix", 0, 12, 999999, "",
     {"Error writing second matrix.", " Row:999999"}},
    {"NoRowLineForOtherContexts", 0, 3, 5, "", {"Error reading graph file."}},
    {"SevenDigitsOverflowI6", 0, 1, 1234567, "", {"Error reading main matrix.", " Row:******"}},
    {"NegativeFitsI6", 0, 1, -12345, "", {"Error reading main matrix.", " Row:-12345"}},
    {"NegativeOverflowsI6", 0, 1, -123456, "", {"Error reading main matrix.", " Row:******"}},
    {"ZeroVarianceWithVariable", 26, 0, 3, "ABIES",
     {"Zero variance in one or more variables;", "attempt to divide by zero.",
      "Variable number     3       Name: ABIES   "}},
    {"ZeroVarianceItemZero", 26, 0, 0, "ABIES",
     {"Zero variance in one or more variables;", "attempt to divide by zero."}},
    {"ZeroVarianceItemNegative", 26, 0, -1, "ABIES",
     {"Zero variance in one or more variables;", "attempt to divide by zero."}},
    {"RelativizeSumWithVariable", 27, 0, 12, "Picea ab",
     {"Sum for relativizing is zero; cannot divide by zero",
      "Variable number    12       Name: Picea ab"}},
    {"EmptyVariableShortNameGap", 63, 0, 4, "X",
     {"Empty variables; attempt to divide by zero.", "Variable number     4   Name: X       "}},
    {"EmptyVariableItemZero", 63, 0, 0, "X", {"Empty variables; attempt to divide by zero."}},
    {"EmptyColumn", 76, 0, 8, "",
     {"Delete empty columns from matrix, then rerun", "Column number     8"}},
    {"EmptyColumnItemNegative", 76, 0, -8, "", {"Delete empty columns from matrix, then rerun"}},
    {"EmptyRow", 77, 0, 2, "", {"Delete empty rows from matrix, then rerun", "Row number     2"}},
    {"EmptyRowItemZero", 77, 0, 0, "", {"Delete empty rows from matrix, then rerun"}},
    {"CondensedItemsZeroAlwaysWritten", 112, 0, 0, "",
     {"Are data in decorana condensed format?", "Number of items per data line is incorrect.",
      "         0 read as number of items/line."}},
    {"CondensedItemsOverflowI10", 112, 0, -2147483647 - 1, "",
     {"Are data in decorana condensed format?", "Number of items per data line is incorrect.",
      "********** read as number of items/line."}},
    {"CondensedItemsTenDigitsFit", 112, 0, 1234567890, "",
     {"Are data in decorana condensed format?", "Number of items per data line is incorrect.",
      "1234567890 read as number of items/line."}},
    {"ChoicesOutOfData", 57, 0, 0, "", {" Out of data reading CHOICES.TMP"}},
    {"ChoicesNameGraveAccent", 58, 0, 0, "",
     {" Variable name in CHOICES.TMP doesn`t match data."}},
    {"TwoLineMessage", 101, 0, 0, "",
     {"Eigenvalue is negative or zero. ", "Cannot solve transition equations."}},
    {"JoinedTextsCalibration", 176, 0, 0, "",
     {"Names in calibration data do not match those with scores.More information in result file."}},
    {"JoinedTextsNegativeData", 185, 0, 0, "",
     {"Negative number(s) in data not compatible with this distance measure"}},
    {"JoinedTextsGraveAccent", 187, 0, 0, "",
     {"Eigenvalue greater than or equal to 1 is not compatible with Hill`s scaling. Check "
      "stability of CCA solution."}},
    {"FiveLineMessage", 115, 0, 0, "",
     {"2nd matrix is empty after excluding categorical variables. ",
      "Consider recoding categorical variables into binary ",
      "variables (0/1 dummy variables) treated as ",
      "Quantitative.  A variable with n classes should be ", "represented by n-1 dummy variables."}},
    {"UndefinedCode23", 23, 3, 0, "", {"Error reading graph file."}},
    {"UndefinedCode53", 53, 3, 0, "", {"Error reading graph file."}},
    {"UndefinedCode189", 189, 3, 0, "", {"Error reading graph file."}},
    {"UndefinedCodeMinus10", -10, 3, 0, "", {"Error reading graph file."}},
    {"UndefinedContext17", 50, 17, 4, "", {"Program interrupted by user."}},
    {"UndefinedContextNegative", 50, -1, 4, "", {"Program interrupted by user."}},
    {"NothingDefined", 0, 0, 0, "", {}},
};

// The label replaces the default numeric suffix, so a failure names its case instead of an index.
INSTANTIATE_TEST_SUITE_P(Table, ErrorMessageLinesTest, ::testing::ValuesIn(kMessageCases),
                         [](const auto& info) { return std::string(info.param.label); });

// Exactly the defined codes and contexts have lines: a value typed wrongly in
// the table shows up here as a gap or an extra.
TEST(ErrorMessageTable, DefinedValues) {
  // Kept apart from the table under test, so a new code has to be entered here as well.
  auto defined = [](int32_t code) {
    return (code >= -9 && code <= -1) || (code >= 1 && code <= 22) ||
           (code >= 25 && code <= 27) || (code >= 30 && code <= 52) ||
           (code >= 57 && code <= 77) || (code >= 80 && code <= 87) || code == 90 ||
           code == 91 || (code >= 95 && code <= 102) || (code >= 110 && code <= 120) ||
           (code >= 164 && code <= 188);
  };
  int codes = 0;
  // The range runs past both ends of the defined codes, to catch strays outside them. Context and
  // item stay 0, so any line found comes from the code alone.
  for (int32_t code = -50; code <= 300; ++code) {
    bool hasLines = !ErrorMessageLines(code, 0, 0, BlankName()).empty();
    EXPECT_EQ(hasLines, defined(code)) << "code " << code;
    codes += hasLines;
  }
  // Guards the ranges above against a slip of their own: 9 + 22 + 3 + 23 + 21 + 8 + 2 + 8 + 11 +
  // 25 = 132.
  EXPECT_EQ(codes, 132);
  for (int32_t context = -5; context <= 30; ++context)
    EXPECT_EQ(!ErrorMessageLines(0, context, 0, BlankName()).empty(),
              context >= 1 && context <= 16)
        << "context " << context;
  // Free-standing texts keep their exact blanks and the duplicates stay apart.
  EXPECT_EQ(ErrorMessageLines(-4, 0, 0, BlankName()),
            Lines{"Error writing to output file.  Disk full?"});
  // Two codes share one text, and below a context shares its text with a code; changing only one
  // of a pair fails here.
  EXPECT_EQ(ErrorMessageLines(180, 0, 0, BlankName()), ErrorMessageLines(182, 0, 0, BlankName()));
  EXPECT_EQ(ErrorMessageLines(0, 15, 0, BlankName()), ErrorMessageLines(-6, 0, 0, BlankName()));
}

class ErrorFileTest : public testing::WorkingDirectoryTest {
 protected:
  void SetUp() override {
    // This override replaces the base's SetUp, so it has to be called by hand, before any test
    // touches files by relative name.
    testing::WorkingDirectoryTest::SetUp();
    run_.errors = &sink_;
  }
  // Declared before run_, which keeps a pointer to it, so that it is destroyed after run_.
  ErrorFileSink sink_;
  RunContext run_;
};

// Same arguments as the first table case, so the file must hold those four lines, the last one
// also ended by a line feed.
TEST_F(ErrorFileTest, WritesEachLineWithLineFeed) {
  REPORTERROR(&run_, 15, 6, 57, BlankName());
  EXPECT_EQ(testing::ReadFile("VELTA.ERR"),
            "Check for possible\n mixed or multiple version numbers of VELTA.\n"
            "Error reading VELTA options file.\nItem:    57\n");
}

// The first report has seven lines and the second just one, so text left over from the longer
// report would show up after the shorter one.
TEST_F(ErrorFileTest, LaterCallReplacesEarlierLines) {
  REPORTERROR(&run_, 115, 1, 3, BlankName());
  REPORTERROR(&run_, 180, 0);
  EXPECT_EQ(testing::ReadFile("VELTA.ERR"), "Could not free dialex4.dll.\n");
}

// Code 0 with context 0 yields no lines, yet the old file must still be emptied, or a stale error
// would pass for a new one.
TEST_F(ErrorFileTest, CallWithoutLinesLeavesEmptyFile) {
  testing::WriteFile("VELTA.ERR", "Old report from an earlier run.\n");
  REPORTERROR(&run_, 0, 0);
  ASSERT_TRUE(testing::FileExists("VELTA.ERR"));
  EXPECT_EQ(testing::ReadFile("VELTA.ERR"), "");
}

TEST_F(ErrorFileTest, UnwritableErrorFileReturnsQuietly) {
  // A directory of that name makes opening the file for writing fail whatever the user's
  // permissions, even for root.
  ASSERT_EQ(mkdir("VELTA.ERR", 0755), 0);
  REPORTERROR(&run_, 50, 0);
  struct stat info;
  ASSERT_EQ(stat("VELTA.ERR", &info), 0);
  // The failed report must leave the directory in place, not remove it to make room for the file.
  EXPECT_TRUE(S_ISDIR(info.st_mode));
}

}  // namespace
}  // namespace bcpolar
