/*
 * Checks how READ1 reads the definition cells A1, B1, A2 and B2 of a worksheet: the counts and
 * kind names it returns, its status and error item, where it leaves the file, and what it logs.
 * Each test appends records to the fixture's sheet and calls Read, which writes them to WORK.WK1,
 * runs READ1 and keeps the results in the fixture's fields. The builder only appends, so tests
 * that read several sheets assign a new Wk1Builder first. READTMP.LOG is expected after a failure
 * and absent after a success.
 */
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/temp_dir.h"
#include "support/wk1_builder.h"
#include "worksheet/worksheet.h"

namespace bcpolar {
namespace {

using testing::FileExists;
using testing::ReadLines;
using testing::Wk1Builder;
using namespace std::literals;

class Read1Test : public testing::WorkingDirectoryTest {
 protected:
  // Writes the sheet, runs READ1 on it and remembers where it left the file.
  int32_t Read() {
    sheet.WriteTo();
    std::FILE* file = std::fopen("WORK.WK1", "rb");
    // Values READ1 would not return here, so the checks for 0 and for a blank name prove that it
    // set both itself.
    errorItem = -99;
    errorName.fill('x');
    int32_t status = READ1(file, &header, &errorItem, &errorName);
    // Must be asked before the file is closed; the tests compare it with offsets in the builder.
    position = std::ftell(file);
    std::fclose(file);
    return status;
  }
  std::string Arows() const { return ToString(header.AROWS); }
  std::string Acols() const { return ToString(header.ACOLS); }

  Wk1Builder sheet;
  WorksheetHeader header;
  int32_t errorItem = 0;
  Name8 errorName;
  long position = 0;
};

TEST_F(Read1Test, ReadsDefinitionLinesAndStopsBehindB2) {
  sheet.Bof().Definition(20, 35, "PLOTS", "SPECIES");
  // The size at this point is the offset just behind B2's record, where READ1 must stop although
  // more records follow.
  size_t behindB2 = sheet.size();
  sheet.LabelRow(2, {"q"}).Eof();
  ASSERT_EQ(Read(), 0);
  EXPECT_EQ(header.rowCount, 20);
  EXPECT_EQ(header.columnCount, 35);
  EXPECT_EQ(Arows(), "PLOTS   ");
  EXPECT_EQ(Acols(), "SPECIES ");
  EXPECT_EQ(errorItem, 0);
  EXPECT_EQ(ToString(errorName), "        ");
  EXPECT_EQ(position, static_cast<long>(behindB2));
  EXPECT_FALSE(FileExists("READTMP.LOG"));
}

// The number 5 in B2 comes after A2 and must not change the column count of 2. The bodies use sv
// literals because a plain char pointer would end at the first zero byte.
TEST_F(Read1Test, SkipsOtherRecordsByTheirLength) {
  // BLANK (12), FORMULA and an unknown record among the definition lines;
  // number cells after A2 are ignored wherever they stand.
  sheet.Bof().Raw(12, 5, "\xff\x00\x00\x05\x00"sv).Number(0, 0, 4).Formula(3, 0)
      .Label(1, 0, "PLOT").Raw(0x1234, 3, "abc").Integer(0, 1, 2)
      .Number(7, 9, 99).Integer(1, 1, 5).Label(1, 1, "TAXA");
  ASSERT_EQ(Read(), 0);
  EXPECT_EQ(header.rowCount, 4);
  EXPECT_EQ(header.columnCount, 2);
  EXPECT_EQ(Acols(), "TAXA    ");
  EXPECT_EQ(position, static_cast<long>(sheet.size()));
}

// The value is first rounded to a float, then cut toward zero and held to the int32_t range.
// 16777217 is 2^24 + 1, one bit too long for a float, so it becomes 16777216; 2.9 becomes 2, and
// 1e10 stops at the maximum.
TEST_F(Read1Test, CountIsTruncatedFourByteValue) {
  struct Case {
    double value;
    int32_t count;
  } cases[] = {
      {2.9, 2},
      {7.0, 7},
      {16777217.0, 16777216},  // rounded to a 4-byte real first
      {1e10, std::numeric_limits<int32_t>::max()},
      {1e300, std::numeric_limits<int32_t>::max()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    sheet = Wk1Builder();
    sheet.Number(0, 0, c.value).Label(1, 0, "R").Number(0, 1, c.value).Label(1, 1, "C");
    ASSERT_EQ(Read(), 0);
    EXPECT_EQ(header.rowCount, c.count);
    EXPECT_EQ(header.columnCount, c.count);
  }
}

// The order of the steps shows in the third case: "   ABCDEFGHIJ" is cut to "   ABCDE", loses its
// blanks and is padded to "ABCDE   ". Dropping the blanks first would have given "ABCDEFGH".
TEST_F(Read1Test, KindNamesLoseLeadingBlanksAfterCutToEight) {
  struct Case {
    const char* text;
    const char* name;
  } cases[] = {
      {"   PLOTS", "PLOTS   "},
      {"QUADRATSTOTAL", "QUADRATS"},
      {"   ABCDEFGHIJ", "ABCDE   "},
      {"AB", "AB      "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    sheet = Wk1Builder();
    sheet.Integer(0, 0, 3).Label(1, 0, c.text).Integer(0, 1, 2).Label(1, 1, c.text);
    ASSERT_EQ(Read(), 0);
    EXPECT_EQ(Arows(), c.name);
    EXPECT_EQ(Acols(), c.name);
  }
}

TEST_F(Read1Test, ZeroByteInsideLabelIsBlank) {
  // The explicit length 3 keeps the zero byte and the B, which a conversion from a plain literal
  // would lose.
  sheet.Integer(0, 0, 3).Label(1, 0, std::string("A\0B", 3)).Integer(0, 1, 2).Label(1, 1, "C");
  ASSERT_EQ(Read(), 0);
  EXPECT_EQ(Arows(), "A B     ");
}

// The repeated label comes before A2, where READ1 still accepts B1 and keeps the later text.
TEST_F(Read1Test, SecondLabelInB1ReplacesTheName) {
  sheet.Integer(0, 0, 3).Label(1, 0, "FIRST").Label(1, 0, "SECOND").Integer(0, 1, 2)
      .Label(1, 1, "C");
  ASSERT_EQ(Read(), 0);
  EXPECT_EQ(Arows(), "SECOND  ");
}

// One damaged or misplaced sheet: build fills an empty builder, code is the status READ1 must
// return, and errorItem tells which count was concerned, 1 for rows, 2 for columns and 0 for
// neither.
struct FailureCase {
  const char* what;
  std::function<void(Wk1Builder&)> build;
  int32_t code;
  int32_t errorItem;
};

// In this table, status 2 means the file ended too early, 3 an impossible record length, 5 a count
// that is too small, and 6 a definition cell that is missing, blank or out of place. For an early
// end, the item is 1 until A2 has been read completely and 2 from then on, so a cut inside A2's
// value still gives 1.
TEST_F(Read1Test, Failures) {
  const FailureCase cases[] = {
      {"empty file", [](Wk1Builder&) {}, 2, 1},
      {"only BOF", [](Wk1Builder& s) { s.Bof(); }, 2, 1},
      {"EOF record after A2",
       [](Wk1Builder& s) { s.Integer(0, 0, 3).Label(1, 0, "R").Integer(0, 1, 2).Eof(); }, 2, 2},
      {"cut inside A2's value",
       [](Wk1Builder& s) { s.Integer(0, 0, 3).Label(1, 0, "R").Integer(0, 1, 2).DropLast(1); },
       2, 1},
      {"cut inside B2's text",
       [](Wk1Builder& s) {
         // DropLast(2) takes the closing zero and the S, so the record states more bytes than the
         // file holds.
         s.Integer(0, 0, 3).Label(1, 0, "R").Integer(0, 1, 2).Label(1, 1, "COLS").DropLast(2);
       },
       2, 2},
      {"cut inside a skipped record", [](Wk1Builder& s) { s.Integer(0, 0, 3).Filler(9).DropLast(1); },
       2, 1},
      {"A1 is 1", [](Wk1Builder& s) { s.Integer(0, 0, 1); }, 5, 1},
      {"A1 is -3", [](Wk1Builder& s) { s.Number(0, 0, -3); }, 5, 1},
      {"A1 is NaN", [](Wk1Builder& s) { s.Number(0, 0, std::nan("")); }, 5, 1},
      {"A1 far below the 32-bit range", [](Wk1Builder& s) { s.Number(0, 0, -1e12); }, 5, 1},
      {"A2 is 0", [](Wk1Builder& s) { s.Integer(0, 0, 3).Integer(0, 1, 0); }, 5, 2},
      {"A2 is -0.5 (truncates to 0)", [](Wk1Builder& s) { s.Integer(0, 0, 3).Number(0, 1, -0.5); },
       5, 2},
      {"label in A1, then a number that cannot be A1",
       [](Wk1Builder& s) { s.Label(0, 0, "X").Integer(0, 1, 3); }, 6, 0},
      {"first number in B1", [](Wk1Builder& s) { s.Integer(1, 0, 3); }, 6, 0},
      {"second number not in A2", [](Wk1Builder& s) { s.Integer(0, 0, 3).Integer(0, 2, 2); }, 6, 0},
      {"label after A1 not in B1", [](Wk1Builder& s) { s.Integer(0, 0, 3).Label(2, 0, "R"); }, 6, 0},
      {"label after A2 not in B2",
       [](Wk1Builder& s) { s.Integer(0, 0, 3).Label(1, 0, "R").Integer(0, 1, 2).Label(1, 2, "C"); },
       6, 0},
      {"no B1", [](Wk1Builder& s) { s.Integer(0, 0, 3).Integer(0, 1, 2).Label(1, 1, "C"); }, 6, 0},
      {"blank B2",
       [](Wk1Builder& s) { s.Integer(0, 0, 3).Label(1, 0, "R").Integer(0, 1, 2).Label(1, 1, "   "); },
       6, 0},
      {"LABEL shorter than its fixed fields",
       [](Wk1Builder& s) { s.Integer(0, 0, 3).Raw(15, 5, "\xff\x01\x00\x00\x00"sv); }, 3, 0},
      {"LABEL of negative length", [](Wk1Builder& s) { s.Raw(15, -2, "xxxxxxxx"); }, 3, 0},
      {"skipped record of negative length", [](Wk1Builder& s) { s.Raw(0x55, -4, "xxxx"); }, 3, 0},
  };
  for (const FailureCase& c : cases) {
    SCOPED_TRACE(c.what);
    sheet = Wk1Builder();
    c.build(sheet);
    EXPECT_EQ(Read(), c.code);
    EXPECT_EQ(errorItem, c.errorItem);
    EXPECT_EQ(ToString(errorName), "        ");
    EXPECT_TRUE(FileExists("READTMP.LOG"));
    // Removed so that the next case's check can only be met by a log of its own.
    std::remove("READTMP.LOG");
  }
}

// B1 is missing here as well, yet the bad count decides the status: 5, not the 6 that the "no B1"
// case gives for a valid A2.
TEST_F(Read1Test, RejectedCountsAreStillHandedBack) {
  sheet.Integer(0, 0, 5).Integer(0, 1, -7);
  EXPECT_EQ(Read(), 5);
  EXPECT_EQ(header.rowCount, 5);
  EXPECT_EQ(header.columnCount, -7);
}

TEST_F(Read1Test, LogHoldsEveryRecordUpToTheFailure) {
  // B2 is a LABEL with no text bytes at all: a blank kind name.
  sheet.Bof(1030).Number(0, 0, 20.25).Label(1, 0, "PLOTS").Raw(0x63, 2, "zz").Integer(0, 1, 7)
      .Raw(15, 6, "\xff\x01\x00\x01\x00'"sv);
  // The blank B2 is what fails, and it is logged before it is rejected, so the =ACOLS line still
  // appears. The logged text length is the record length less 6 and so counts the closing zero: 12
  // gives 6 for PLOTS, and 6 gives 0 for the empty label.
  EXPECT_EQ(Read(), 6);
  // One blank that starts the log line, then the eight blanks of the name.
  const std::string blankText = " " + std::string(8, ' ');
  EXPECT_EQ(ReadLines("READTMP.LOG"),
            (std::vector<std::string>{
                " OPENED LOG FILE.",
                " 0 =OPCODE",
                " 2 =RECLGTH, BEGINNING OF FILE",
                " 1030 =FILEFORM",
                " 14 =OPCODE",
                " 20.25 =DBLENUM",
                " 15 =OPCODE",
                " Reading string. 6 =length 12 =reclgth",
                " PLOTS    =AOP",
                " PLOTS    =AROWS 0 =ROW 1 =COL",
                " 99 =OPCODE",
                " 99 =opcode skipped 2 =reclgth",
                " 13 =OPCODE",
                " 7 =INUM",
                " 15 =OPCODE",
                " Reading string. 0 =length 6 =reclgth",
                blankText + " =AOP",
                blankText + " =ACOLS 1 =ROW 1 =COL",
            }));
}

// The label's record length is 7 + 12 = 19. Less 6 that would be 13, but the logged length is held
// to the 8 characters of a name, so "89AB" is lost. The EOF record then ends the read with item 1,
// as A2 was never seen.
TEST_F(Read1Test, LogOfRealAndLongLabel) {
  sheet.Number(0, 0, 3.1).Label(1, 0, "0123456789AB").Eof();
  EXPECT_EQ(Read(), 2);
  EXPECT_EQ(errorItem, 1);
  EXPECT_EQ(ReadLines("READTMP.LOG"),
            (std::vector<std::string>{" OPENED LOG FILE.", " 14 =OPCODE", " 3.1 =DBLENUM",
                                      " 15 =OPCODE", " Reading string. 8 =length 19 =reclgth",
                                      " 01234567 =AOP", " 01234567 =AROWS 0 =ROW 1 =COL",
                                      " 1 =OPCODE", "  Reached end of file"}));
}

TEST_F(Read1Test, LogOfEofRecord) {
  sheet.Eof();
  EXPECT_EQ(Read(), 2);
  EXPECT_EQ(ReadLines("READTMP.LOG"),
            (std::vector<std::string>{" OPENED LOG FILE.", " 1 =OPCODE", "  Reached end of file"}));
}

TEST_F(Read1Test, UnwritableLogFailsAtOnce) {
  // A directory of that name keeps the log from being opened as a file. READ1 must then return
  // before it reads any of the valid sheet, hence position 0 and blank names.
  std::filesystem::create_directory("READTMP.LOG");
  sheet.Bof().Definition(3, 2);
  EXPECT_EQ(Read(), -6);
  EXPECT_EQ(errorItem, 0);
  EXPECT_EQ(position, 0);
  EXPECT_EQ(Arows(), "        ");
}

TEST_F(Read1Test, EachCallStartsAfresh) {
  sheet.Bof().Definition(3, 2, "R", "C");
  ASSERT_EQ(Read(), 0);
  sheet = Wk1Builder();
  // The header still holds 3, 2, "R" and "C" from the first read. This sheet sets A1 alone, so the
  // zero column count and the blank name below can only come from READ1 clearing the header.
  sheet.Integer(0, 0, 4).Eof();
  EXPECT_EQ(Read(), 2);
  EXPECT_EQ(errorItem, 1);
  EXPECT_EQ(header.columnCount, 0);
  EXPECT_EQ(Arows(), "        ");
}

}  // namespace
}  // namespace bcpolar
