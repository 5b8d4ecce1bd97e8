#include "worksheet_names.h"

#include <gtest/gtest.h>

namespace bcpolar::host {
namespace {

TEST(WorksheetNamesTest, CutsToEightBytesWithoutSplittingCharacters) {
  EXPECT_EQ(CutName("Achillea millefolium"), "Achillea");
  EXPECT_EQ(CutName("Poa prat ensis"), "Poa prat");
  EXPECT_EQ(CutName("Carex   x"), "Carex");  // trailing blanks never tell names apart
  EXPECT_EQ(CutName("Sch\xC3\xB6nus ferr"), "Sch\xC3\xB6nus");  // 8 bytes, ends on a boundary
  EXPECT_EQ(CutName("Schoe\xC3\xB6nus"), "Schoe\xC3\xB6n");
  EXPECT_EQ(CutName("Schoenu\xC3\xB6"), "Schoenu");  // the 2-byte letter would be split
}

TEST(WorksheetNamesTest, AbbreviatesLatinNames) {
  EXPECT_EQ(AbbreviateName("Achillea millefolium"), "Achimill");
  EXPECT_EQ(AbbreviateName("Achillea.millefolium"), "Achimill");
  EXPECT_EQ(AbbreviateName("Poa pratensis"), "Poaprat");
  EXPECT_EQ(AbbreviateName("Salix repens ssp. argentea"), "Salirepe");
  EXPECT_EQ(AbbreviateName("Cladonia"), "Cladonia");  // fits: kept
  EXPECT_EQ(AbbreviateName("Bryophytes"), "Bryophyt");
}

TEST(WorksheetNamesTest, RefusesNamesThatCollideEmptyOrControl) {
  struct Case {
    std::vector<std::string> names;
    std::string message;
  };
  const Case cases[] = {
      {{"Carex nigra", "Carex nigrescens"},
       "column names \"Carex nigra\" and \"Carex nigrescens\" are both \"Carex ni\""},
      {{"a", "b", "a"}, "column name \"a\" occurs twice (columns 1 and 3)"},
      {{"a", "  "}, "column 2 has an empty name"},
      {{"a\tb"}, "holds a control character"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> cut;
    std::string error;
    EXPECT_EQ(MakeWorksheetNames(c.names, "column", false, &cut, &error), 1);
    EXPECT_NE(error.find(c.message), std::string::npos) << error;
  }
}

TEST(WorksheetNamesTest, AbbreviationMakesEveryNameUnique) {
  std::vector<std::string> names = {"Carex nigra", "Carex nigrescens", "Carenigr", "x",
                                    "x", "Carex nigricans"};
  std::vector<std::string> cut;
  std::string error;
  ASSERT_EQ(MakeWorksheetNames(names, "column", true, &cut, &error), 0) << error;
  // A name that fits keeps its place; the abbreviations give way.
  EXPECT_EQ(cut, (std::vector<std::string>{"Carenig2", "Carenig3", "Carenigr", "x", "x2",
                                           "Carenig4"}));
}

}  // namespace
}  // namespace bcpolar::host
