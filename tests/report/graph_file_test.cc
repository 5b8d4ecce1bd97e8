/*
 * Checks the graph file that WRITEGRAPH produces: a title line of 80 characters, the number of
 * items, then a line for each item with its name and its score on each axis. The tests work with
 * relative file names under the WorkingDirectoryTest fixture and compare the file as text. When
 * writing fails they check both the returned number and the message left in VELTA.ERR.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "support/test_run.h"
#include "errors/error_report.h"
#include "report/result_report.h"
#include "support/temp_dir.h"

namespace bcpolar {
namespace {

using ::bcpolar::testing::FileExists;
using ::bcpolar::testing::ReadFile;
using ::bcpolar::testing::ReadLines;
using ::bcpolar::testing::WriteFile;

// The title is a fixed block of 80 characters without a terminator: shorter text is filled with
// blanks, longer text is cut.
std::array<char, 80> Title(std::string_view text) {
  std::array<char, 80> title;
  title.fill(' ');
  for (size_t i = 0; i < text.size() && i < title.size(); ++i) title[i] = text[i];
  return title;
}

// The expected text comes from the same message function as the program uses, so the failure tests
// also search for a fixed phrase.
std::string ErrorFileFor(ErrorCode code, ErrorContext context) {
  std::string text;
  for (const std::string& line : ErrorMessageLines(code, context, 0, BlankName()))
    text += line + "\n";
  return text;
}

class GraphFileTest : public testing::WorkingDirectoryTest {};

TEST_F(GraphFileTest, TwoAxesColumnMajorReplacingAnOldFile) {
  // The old file is longer than the new one, so any part of it left behind would show in the
  // comparison.
  WriteFile("GRAPHROW.GPH", std::string(1000, 'x') + "\n");
  const std::vector<Name8> names = {MakeName("alpha"), MakeName("beta"), MakeName("gamma")};
  // Axis 1 then axis 2, three items each.
  const float scores[] = {1.5f, -2.25f, 0.0f, 10.0f, 1000000.0f, -0.000001f};
  // The score of item i on axis k is at k * items + i, counted from 0, so alpha gets scores 0 and
  // 3, which are 1.5 and 10. Beta's 1000000.00000 needs 13 characters and its field has 12.
  ASSERT_EQ(WRITEGRAPH(testing::TestRun(), "GRAPHROW.GPH", Title("Row scores"), 2, 3, scores, names.data()), 0);
  EXPECT_EQ(ReadFile("GRAPHROW.GPH"),
            "Row scores" + std::string(70, ' ') + "\n"
            "     3\n"
            "alpha        1.50000    10.00000\n"
            "beta        -2.25000************\n"
            "gamma        0.00000    -0.00000\n");
}

TEST_F(GraphFileTest, AtMostSixAxes) {
  const int items = 2, axes = 8;
  // Values tell their place: sp2 has 11 on axis 1 and 61 on axis 6. Its 71 and 81 on the last two
  // axes must not be written.
  std::vector<float> scores(items * axes);
  for (int k = 0; k < axes; ++k)
    for (int i = 0; i < items; ++i) scores[k * items + i] = static_cast<float>(10 * (k + 1) + i);
  const std::vector<Name8> names = {MakeName("sp1"), MakeName("sp2")};
  ASSERT_EQ(WRITEGRAPH(testing::TestRun(), "GRAPHCOL.GPH", Title("t"), axes, items, scores.data(), names.data()), 0);
  const std::vector<std::string> lines = ReadLines("GRAPHCOL.GPH");
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[3],
            "sp2         11.00000    21.00000    31.00000    41.00000    51.00000    61.00000");
}

TEST_F(GraphFileTest, OneItemAndNoAxes) {
  const Name8 name = MakeName("only");
  const float score = 0.5f;
  ASSERT_EQ(WRITEGRAPH(testing::TestRun(), "GRAPHROW.GPH", Title(""), 1, 1, &score, &name), 0);
  EXPECT_EQ(ReadLines("GRAPHROW.GPH"),
            (std::vector<std::string>{std::string(80, ' '), "     1", "only         0.50000"}));
  // With no axes the item line holds the name alone, still padded to 8 characters.
  ASSERT_EQ(WRITEGRAPH(testing::TestRun(), "GRAPHROW.GPH", Title(""), 0, 1, &score, &name), 0);
  EXPECT_EQ(ReadLines("GRAPHROW.GPH"),
            (std::vector<std::string>{std::string(80, ' '), "     1", "only    "}));
}

TEST_F(GraphFileTest, FullDiskFailsWithContext13) {
  // On Linux /dev/full can be opened but refuses data with a disk-full error, so the failure
  // arises in writing and not in opening.
  ASSERT_EQ(symlink("/dev/full", "GRAPHROW.GPH"), 0);
  const Name8 name = MakeName("only");
  const float score = 0.5f;
  EXPECT_EQ(WRITEGRAPH(testing::TestRun(), "GRAPHROW.GPH", Title("t"), 1, 1, &score, &name), 13);
  // A write failure has code 0 and returns its context, 13; a file that cannot be opened has
  // context 0 and returns its code, -6.
  EXPECT_EQ(ReadFile("VELTA.ERR"), ErrorFileFor(0, 13));
  EXPECT_NE(ReadFile("VELTA.ERR").find("Error writing graph file."), std::string::npos);
}

TEST_F(GraphFileTest, UnopenableFileFailsWithMinus6) {
  const Name8 name = MakeName("only");
  const float score = 0.5f;
  // The directory does not exist, so opening fails, and the call must not create it.
  EXPECT_EQ(WRITEGRAPH(testing::TestRun(), "NODIR/GRAPHROW.GPH", Title("t"), 1, 1, &score, &name), -6);
  EXPECT_FALSE(FileExists("NODIR/GRAPHROW.GPH"));
  EXPECT_EQ(ReadFile("VELTA.ERR"), ErrorFileFor(-6, 0));
  EXPECT_NE(ReadFile("VELTA.ERR").find("Error writing temporary file."), std::string::npos);
}

}  // namespace
}  // namespace bcpolar
