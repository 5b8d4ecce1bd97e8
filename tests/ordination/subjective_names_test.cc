#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "support/test_run.h"
#include "ordination/ordination.h"
#include "support/temp_dir.h"

namespace bcpolar {
namespace {

using testing::FileExists;
using testing::ReadFile;
using testing::WriteFile;

constexpr const char* kNotFoundLine = " Variable name in CHOICES.TMP doesn`t match data.\n";

class SubjectiveNamesTest : public testing::WorkingDirectoryTest {};

TEST_F(SubjectiveNamesTest, FindNameComparesAllEightBytes) {
  const std::vector<Name8> rows = {MakeName("Plot1"), MakeName("Plot2"), MakeName("Plot2"),
                                   MakeName(" Plot3")};
  struct Case {
    const char* name;
    int32_t index;  // 0: not found
  } cases[] = {{"Plot2", 2}, {" Plot3", 4}, {"plot1", 0}, {"Plot3", 0}, {"Plot1 x", 0}};
  for (const Case& c : cases) {
    int32_t index = -1;
    int32_t result = 0;
    std::remove("VELTA.ERR");
    FINDNAME(testing::TestRun(), rows.data(), static_cast<int32_t>(rows.size()), MakeName(c.name), &index, &result);
    if (c.index > 0) {
      EXPECT_EQ(index, c.index) << c.name;
      EXPECT_EQ(result, 0) << c.name;
      EXPECT_FALSE(FileExists("VELTA.ERR")) << c.name;
    } else {
      EXPECT_EQ(result, 58) << c.name;
      EXPECT_EQ(index, -1) << c.name;
      EXPECT_EQ(ReadFile("VELTA.ERR"), kNotFoundLine) << c.name;
    }
  }
}

TEST_F(SubjectiveNamesTest, ReadsTheFirstEightCharactersOfEachLine) {
  // CR LF and LF line ends, a long line cut, a short one padded, an empty
  // line, a CR inside a name kept, a last line without its line feed.
  WriteFile("CHOICES.TMP", "Plot1\r\nSpecies_long_name\nab\n\r\nx\ry\r\nlast");
  std::vector<Name8> names;
  ASSERT_EQ(ReadSubjectiveNames(testing::TestRun(), 3, &names), 0);
  const std::vector<std::string> expected = {"Plot1   ", "Species_", "ab      ",
                                             "        ", "x\ry     ", "last    "};
  ASSERT_EQ(names.size(), expected.size());
  for (size_t i = 0; i < names.size(); ++i) EXPECT_EQ(ToString(names[i]), expected[i]) << i;
}

TEST_F(SubjectiveNamesTest, ReadsExactlyTheNamesAskedFor) {
  std::string lines;
  for (int i = 1; i <= 30; ++i) lines += "N" + std::to_string(i) + "\r\n";
  WriteFile("CHOICES.TMP", lines);
  std::vector<Name8> names = {MakeName("stale")};
  ASSERT_EQ(ReadSubjectiveNames(testing::TestRun(), 0, &names), 0);  // opened and closed, nothing read
  EXPECT_TRUE(names.empty());
  ASSERT_EQ(ReadSubjectiveNames(testing::TestRun(), 2, &names), 0);  // further lines ignored
  EXPECT_EQ(names.size(), 4u);
  ASSERT_EQ(ReadSubjectiveNames(testing::TestRun(), 12, &names), 0);  // more than nine axes: every name held
  ASSERT_EQ(names.size(), 24u);
  EXPECT_EQ(ToString(names[23]), "N24     ");
  EXPECT_FALSE(FileExists("VELTA.ERR"));
}

TEST_F(SubjectiveNamesTest, MissingFileAndTooFewLinesFail) {
  std::vector<Name8> names;
  EXPECT_EQ(ReadSubjectiveNames(testing::TestRun(), 0, &names), 59);  // the file must exist even for no axes
  EXPECT_EQ(ReadFile("VELTA.ERR"), "Cannot find or open file CHOICES.TMP\n");
  WriteFile("CHOICES.TMP", "A\nB\nC\n");
  EXPECT_EQ(ReadSubjectiveNames(testing::TestRun(), 2, &names), 57);
  EXPECT_EQ(ReadFile("VELTA.ERR"), " Out of data reading CHOICES.TMP\n");
  EXPECT_EQ(ReadSubjectiveNames(testing::TestRun(), 2147483647, &names), 57);  // no overflow, no huge list
}

}  // namespace
}  // namespace bcpolar
