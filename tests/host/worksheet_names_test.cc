/*
 * Pins how names of any length become worksheet names of at most eight bytes. CutName only cuts;
 * AbbreviateName and AbbreviateSiteName also drop blanks and punctuation before shortening.
 * MakeWorksheetNames handles a whole list: it returns 0 with the names in `cut`, or 1 with the
 * reason in `error`. Its bool chooses between refusing names that collide and abbreviating and
 * numbering them, and the noun passed to it appears in messages and, for "sample unit", brings in
 * the site rule.
 */
#include "worksheet_names.h"

#include <gtest/gtest.h>

namespace bcpolar::host {
namespace {

TEST(WorksheetNamesTest, CutsToEightBytesWithoutSplittingCharacters) {
  EXPECT_EQ(CutName("Achillea millefolium"), "Achillea");
  EXPECT_EQ(CutName("Poa prat ensis"), "Poa prat");
  EXPECT_EQ(CutName("Carex   x"), "Carex");  // trailing blanks never tell names apart
  EXPECT_EQ(CutName("Sch\xC3\xB6nus ferr"), "Sch\xC3\xB6nus");  // 8 bytes, ends on a boundary
  // Five letters, the 2-byte letter and "n" make exactly 8 bytes, so the limit counts bytes, not
  // characters.
  EXPECT_EQ(CutName("Schoe\xC3\xB6nus"), "Schoe\xC3\xB6n");
  EXPECT_EQ(CutName("Schoenu\xC3\xB6"), "Schoenu");  // the 2-byte letter would be split
}

TEST(WorksheetNamesTest, AbbreviatesLatinNames) {
  EXPECT_EQ(AbbreviateName("Achillea millefolium"), "Achimill");
  EXPECT_EQ(AbbreviateName("Achillea.millefolium"), "Achimill");
  // Each part gives at most four letters, and a short genus is not made up from the epithet: 3 + 4
  // = 7 bytes.
  EXPECT_EQ(AbbreviateName("Poa pratensis"), "Poaprat");
  // Words after the second add nothing.
  EXPECT_EQ(AbbreviateName("Salix repens ssp. argentea"), "Salirepe");
  EXPECT_EQ(AbbreviateName("Cladonia"), "Cladonia");  // fits: kept
  EXPECT_EQ(AbbreviateName("Bryophytes"), "Bryophyt");
  EXPECT_EQ(AbbreviateName("Achillea_millefolium"), "Achimill");
  // No blank, comma, semicolon or quote survives, even in a name that fits.
  EXPECT_EQ(AbbreviateName("Carex, nigra"), "Carenigr");
  EXPECT_EQ(AbbreviateName("\"Poa\" annua"), "Poaannu");
  EXPECT_EQ(AbbreviateName("Poa ann"), "Poaann");
  EXPECT_EQ(AbbreviateName("Rumex;acetosa"), "Rumeacet");
}

TEST(WorksheetNamesTest, SiteNamesAreCutKeepingTheirNumber) {
  // The closing digits are set aside first and the letters fill what is left: 6 of "Plotnorth",
  // then "12".
  EXPECT_EQ(AbbreviateSiteName("Plot north 12"), "Plotno12");
  EXPECT_EQ(AbbreviateSiteName("Transect A, plot 3"), "Transec3");
  EXPECT_EQ(AbbreviateSiteName("Meadow \"west\""), "Meadowwe");
  EXPECT_EQ(AbbreviateSiteName("Site 7"), "Site7");
  // Nine digits cannot fit in eight bytes, so here the front of the name is kept instead.
  EXPECT_EQ(AbbreviateSiteName("Q123456789"), "Q1234567");
  EXPECT_EQ(AbbreviateSiteName("p17"), "p17");

  // Sites are never abbreviated by genus and epithet; collisions are numbered.
  std::vector<std::string> names = {"Achillea field 1", "Achillea field 2", "Dune slack",
                                    "Dune slack west", "Dune slack east"};
  std::vector<std::string> cut;
  std::string error;
  ASSERT_EQ(MakeWorksheetNames(names, "sample unit", true, &cut, &error), 0) << error;
  // "Duneslac" is taken by the third name, so the later two give up their last letter for a digit.
  EXPECT_EQ(cut, (std::vector<std::string>{"Achille1", "Achille2", "Duneslac", "Dunesla2",
                                           "Dunesla3"}));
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
      {{"a\tb"}, "is the control character U+0009"},
      {{"a\x1B[31m"}, "is the control character U+001B"},
      {{"        x"}, "column 1 name \"        x\" is blank in its first 8 bytes"},
      {{std::string(9, '\x80')}, "byte 1 is not valid UTF-8"},
      {{"ab\xC0\xAF"}, "byte 3 is not valid UTF-8"},       // overlong '/'
      {{"ab\xED\xA0\x80"}, "byte 3 is not valid UTF-8"},  // a surrogate
      {{"ab\xEF\xBF\xBE"}, "U+FFFE, which is not a character of text"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> cut;
    std::string error;
    EXPECT_EQ(MakeWorksheetNames(c.names, "column", false, &cut, &error), 1);
    // Only a fragment is looked for, so the wording around it may change; columns and bytes in it
    // count from 1.
    EXPECT_NE(error.find(c.message), std::string::npos) << error;
  }
}

TEST(WorksheetNamesTest, AbbreviationMakesEveryNameUnique) {
  // The first two and the last all shorten to "Carenigr", which the third already is, so they take
  // 2, 3 and 4. The second "x" has room and gains its digit without losing a letter.
  std::vector<std::string> names = {"Carex nigra", "Carex nigrescens", "Carenigr", "x",
                                    "x", "Carex nigricans"};
  std::vector<std::string> cut;
  std::string error;
  ASSERT_EQ(MakeWorksheetNames(names, "column", true, &cut, &error), 0) << error;
  // A name that fits keeps its place; the abbreviations give way.
  EXPECT_EQ(cut, (std::vector<std::string>{"Carenig2", "Carenig3", "Carenigr", "x", "x2",
                                           "Carenig4"}));
}

TEST(WorksheetNamesTest, BlankAfterCuttingIsRefusedUnlessAbbreviationDropsTheBlanks) {
  std::vector<std::string> cut;
  std::string error;
  EXPECT_EQ(MakeWorksheetNames({"a", "         x"}, "sample unit", false, &cut, &error), 1);
  EXPECT_NE(error.find("sample unit 2 name"), std::string::npos) << error;
  // The nine blanks go before the cut, so "x" survives.
  ASSERT_EQ(MakeWorksheetNames({"a", "         x"}, "sample unit", true, &cut, &error), 0);
  EXPECT_EQ(cut[1], "x");
}

// 32,763 names alike: numbering them one after another must stay linear
// (it took most of a minute when every name tried every ending from 2).
TEST(WorksheetNamesTest, ManyNamesThatAbbreviateAlikeAreNumberedQuickly) {
  std::vector<std::string> names(32763, "Achillea millefolium");
  std::vector<std::string> cut;
  std::string error;
  // Must be fatal: the lines below index `cut`, which a refusal need not fill.
  ASSERT_EQ(MakeWorksheetNames(names, "column", true, &cut, &error), 0) << error;
  EXPECT_EQ(cut[0], "Achimill");
  EXPECT_EQ(cut[1], "Achimil2");
  EXPECT_EQ(cut[9], "Achimi10");
  // The first name stays bare, so each number equals the 1-based position; five digits leave room
  // for three letters.
  EXPECT_EQ(cut.back(), "Ach32763");
}

}  // namespace
}  // namespace bcpolar::host
