/*
 * Checks the step from the choices given by the user to the numeric options the ordination module
 * takes. BuildRunOptions fills a RunOptions and a list of endpoint pairs and returns 0, or returns
 * 1 with a message in error. FindChoice looks up a single name, including its common variants. The
 * tests start from a default OrdinationChoices and change what they need, so the defaults have to
 * be valid as they stand.
 */
#include "ordination_choices.h"

#include "version.h"

#include <gtest/gtest.h>

namespace bcpolar::host {
namespace {

// The text fields are compared over their full length, so the padding counts as well. Taking auto
// lets one helper serve fields of different lengths.
std::string Text(const auto& field) { return std::string(field.begin(), field.end()); }

TEST(OrdinationChoicesTest, MapsEveryNameToTheModuleCode) {
  struct Case {
    const char* distance;
    const char* endpoints;
    const char* geometry;
    int32_t distanceCode, endpointCode, geometryCode;
  };
  // The eight distances take the codes 1 to 8 in this order. The other two columns vary along the
  // way, so that each endpoint method and geometry shown here is met at least once.
  const Case cases[] = {
      {"sorensen", "original", "euclidean", 1, 1, 1},
      {"relative-sorensen", "variance-regression", "city-block", 2, 2, 2},
      {"jaccard", "minimum-deviation", "euclidean", 3, 3, 1},
      {"euclidean", "original", "city-block", 4, 1, 2},
      {"relative-euclidean", "original", "euclidean", 5, 1, 1},
      {"correlation", "original", "euclidean", 6, 1, 1},
      {"chi-square", "original", "euclidean", 7, 1, 1},
      {"squared-euclidean", "original", "euclidean", 8, 1, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.distance);
    OrdinationChoices choices;
    choices.distance = c.distance;
    choices.endpoints = c.endpoints;
    // One name sets all three geometry choices, which is why a case holds a single geometry code.
    choices.minimize = choices.projection = choices.residuals = c.geometry;
    RunOptions options;
    std::vector<std::pair<std::string, std::string>> pairs;
    std::string error;
    ASSERT_EQ(BuildRunOptions(choices, &options, &pairs, &error), 0) << error;
    EXPECT_EQ(options.DistanceMeasure, c.distanceCode);
    EXPECT_EQ(options.EndpointMethod, c.endpointCode);
    EXPECT_EQ(options.DistanceMinimized, c.geometryCode);
    EXPECT_EQ(options.ProjectionGeometry, c.geometryCode);
    EXPECT_EQ(options.ResidualGeometry, c.geometryCode);
  }
}

TEST(OrdinationChoicesTest, FillsTheOutputOptionsAndTexts) {
  OrdinationChoices choices;
  choices.axes = 4;
  choices.printDistances = true;
  choices.residualMatrixAxis = 2;
  choices.columnScores = true;
  choices.title = "Dune meadows";
  RunOptions options;
  std::vector<std::pair<std::string, std::string>> pairs;
  std::string error;
  ASSERT_EQ(BuildRunOptions(choices, &options, &pairs, &error), 0) << error;
  EXPECT_EQ(options.NumberOfAxes, 4);
  // In these switches 2 means on and 1 means off, as the plain run below shows. Zero is not the
  // off value here.
  EXPECT_EQ(options.WriteDistanceMatrix, 2);
  EXPECT_EQ(options.ResidualMatrixAxis, 2);
  EXPECT_EQ(options.ColumnScores, 2);
  EXPECT_EQ(options.SubjectiveAxes, 0);
  EXPECT_EQ(options.LaterEndpointMethod, 0);
  // The title field is 80 long: 12 characters of text and 68 spaces.
  EXPECT_EQ(Text(options.Title), "Dune meadows" + std::string(68, ' '));
  // The report names the version that --version gives.
  const std::string version = "bcpolar " + std::string(ProgramVersion());
  // The version field is 20 long, so the subtraction works only while "bcpolar " and the version
  // fit in it together.
  EXPECT_EQ(Text(options.VersionText), version + std::string(20 - version.size(), ' '));

  OrdinationChoices plain;
  // The options still hold the values of the first call. The residual axis must go from 2 back to
  // 0, so the call has to set fields that were not asked for.
  ASSERT_EQ(BuildRunOptions(plain, &options, &pairs, &error), 0) << error;
  EXPECT_EQ(options.WriteDistanceMatrix, 1);
  EXPECT_EQ(options.ColumnScores, 1);
  EXPECT_EQ(options.ResidualMatrixAxis, 0);
}

TEST(OrdinationChoicesTest, EndsAskForSubjectiveEndpoints) {
  OrdinationChoices choices;
  // A string can hold several pairs: semicolons separate pairs, commas separate the two names, and
  // spaces around a name are dropped. The two strings give 2 + 1 = 3 pairs, kept in the order
  // given.
  choices.ends = {" p1 , p7 ;p3,p4", "\"Plot, 9\",\"say \"\"x\"\";y\""};
  choices.then = "variance-regression";
  choices.thenGiven = true;
  RunOptions options;
  std::vector<std::pair<std::string, std::string>> pairs;
  std::string error;
  ASSERT_EQ(BuildRunOptions(choices, &options, &pairs, &error), 0) << error;
  // Giving ends is enough to select the subjective method, code 4. The method in "then" goes to
  // the later axes.
  EXPECT_EQ(options.EndpointMethod, 4);
  EXPECT_EQ(options.LaterEndpointMethod, 2);
  ASSERT_EQ(pairs.size(), 3u);
  // The number of subjective axes follows from the number of pairs, one axis for each.
  EXPECT_EQ(options.SubjectiveAxes, 3);
  EXPECT_EQ(pairs[0], (std::pair<std::string, std::string>{"p1", "p7"}));
  EXPECT_EQ(pairs[1], (std::pair<std::string, std::string>{"p3", "p4"}));
  // Quoted names keep their commas, semicolons and doubled quotes.
  EXPECT_EQ(pairs[2], (std::pair<std::string, std::string>{"Plot, 9", "say \"x\";y"}));
}

TEST(OrdinationChoicesTest, AcceptsTheNamesUsersKnow) {
  struct Case {
    const char* given;
    const std::vector<NamedChoice>& choices;
    int32_t code;
  };
  // Case does not matter, and a hyphen, underscore or space inside a name may vary or be missing.
  // A space at the end is not forgiven, and a name counts only in its own list: manhattan is a
  // geometry, not a distance. The code 0 means not found.
  const Case cases[] = {
      {"bray", DistanceChoices(), 1},          {"Bray-Curtis", DistanceChoices(), 1},
      {"bray_curtis", DistanceChoices(), 1},   {"chord", DistanceChoices(), 5},
      {"chisq", DistanceChoices(), 7},         {"sqeuclidean", DistanceChoices(), 8},
      {"manhattan", GeometryChoices(), 2},     {"cityblock", GeometryChoices(), 2},
      {"City block", GeometryChoices(), 2},    {"var-reg", EndpointChoices(), 2},
      {"Minimum-Deviation", EndpointChoices(), 3}, {"braycurtis ", DistanceChoices(), 0},
      {"manhattan", DistanceChoices(), 0},
  };
  for (const Case& c : cases) EXPECT_EQ(FindChoice(c.choices, c.given), c.code) << c.given;

  OrdinationChoices choices;
  choices.distance = "bray";
  choices.projection = "manhattan";
  RunOptions options;
  std::vector<std::pair<std::string, std::string>> pairs;
  std::string error;
  ASSERT_EQ(BuildRunOptions(choices, &options, &pairs, &error), 0) << error;
  EXPECT_EQ(options.DistanceMeasure, 1);
  EXPECT_EQ(options.ProjectionGeometry, 2);
}

TEST(OrdinationChoicesTest, CountsTheTitleInCharacters) {
  OrdinationChoices choices;
  RunOptions options;
  std::vector<std::pair<std::string, std::string>> pairs;
  std::string error;
  std::string umlauts;
  // The field is limited in bytes, so 40 two-byte letters fill its 80 exactly.
  for (int k = 0; k < 40; ++k) umlauts += "\xC3\xBC";  // 40 characters, 80 bytes
  choices.title = umlauts;
  EXPECT_EQ(BuildRunOptions(choices, &options, &pairs, &error), 0) << error;
  // One more letter makes 41 characters and 81 bytes. The message gives both, because 41 alone
  // would not explain a limit of 80.
  choices.title = umlauts + "x";
  EXPECT_EQ(BuildRunOptions(choices, &options, &pairs, &error), 1);
  EXPECT_EQ(error, "the --title is 41 characters long, but 81 bytes in UTF-8 (accented letters "
                   "take 2 or more); the report's title line holds at most 80 bytes");
  // In plain ASCII the two counts agree, so the shorter message leaves the bytes out.
  choices.title = std::string(81, 't');
  EXPECT_EQ(BuildRunOptions(choices, &options, &pairs, &error), 1);
  EXPECT_EQ(error, "the --title is 81 characters long; the report's title line holds at most 80");
}

TEST(OrdinationChoicesTest, RefusesInvalidValuesListingTheValidOnes) {
  struct Case {
    const char* label;
    OrdinationChoices choices;
    std::string message;
  };
  std::vector<Case> cases;
  // Each case starts from the defaults and changes just what it tests, so the refusal can be put
  // down to that change. The parameter is auto because every lambda has a type of its own.
  auto add = [&](const char* label, auto change, std::string message) {
    Case c{label, OrdinationChoices{}, std::move(message)};
    change(c.choices);
    cases.push_back(std::move(c));
  };
  add("distance", [](auto& c) { c.distance = "braycurtis2"; },
      "invalid --distance \"braycurtis2\"; valid: sorensen, relative-sorensen, jaccard, euclidean, "
      "relative-euclidean, correlation, chi-square, squared-euclidean");
  add("endpoints", [](auto& c) { c.endpoints = "random"; },
      "valid: original, variance-regression, minimum-deviation, subjective");
  add("projection", [](auto& c) { c.projection = "taxicab"; }, "valid: euclidean, city-block");
  // A pair is given here so that the refusal concerns the name: subjective is a valid endpoint
  // method but not a valid one for the later axes.
  add("then", [](auto& c) { c.ends = {"a,b"}; c.then = "subjective"; },
      "valid: original, variance-regression, minimum-deviation");
  add("axes", [](auto& c) { c.axes = 0; }, "valid: 1 to 99");
  add("residual matrix", [](auto& c) { c.residualMatrixAxis = 4; }, "invalid --residual-matrix 4");
  add("subjective without ends", [](auto& c) { c.endpoints = "subjective"; }, "needs --ends");
  // The flag separates an original that the user asked for from the default one. Without it, ends
  // simply switch the method to subjective.
  add("ends with another method", [](auto& c) { c.ends = {"a,b"}; c.endpoints = "original"; c.endpointsGiven = true; },
      "--endpoints is original");
  // The flag alone triggers this refusal, although the value of "then" is still the default.
  add("then without ends", [](auto& c) { c.thenGiven = true; }, "it needs --ends");
  add("half a pair", [](auto& c) { c.ends = {"a,b;c"}; }, "invalid --ends \"a,b;c\"; give two");
  add("three names", [](auto& c) { c.ends = {"a,b,c"}; }, "invalid --ends \"a,b,c\"; give two");
  // The second name is a single space, which is empty once trimmed.
  add("an empty name", [](auto& c) { c.ends = {"a, "}; }, "invalid --ends \"a, \"; give two");
  add("open quote", [](auto& c) { c.ends = {"\"a,b"}; }, "a quote is not closed");
  add("text after a quote", [](auto& c) { c.ends = {"\"a\"x,b"}; }, "text after a closing quote");
  // The first pair is sound, so the message must quote the string at fault. The names are compared
  // after trimming, or "p3" and " p3" would pass as different.
  add("the same sample twice", [](auto& c) { c.ends = {"p1,b", "p3, p3"}; },
      "--ends \"p3, p3\" names \"p3\" twice; the two endpoints of an axis must be different");
  // Every pair needs an axis, so with one axis the second pair has no place.
  add("more pairs than axes", [](auto& c) { c.ends = {"a,b", "c,d"}; c.axes = 1; }, "valid: 1 to 1");
  add("long title", [](auto& c) { c.title = std::string(81, 't'); }, "at most 80");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    RunOptions options;
    std::vector<std::pair<std::string, std::string>> pairs;
    std::string error;
    EXPECT_EQ(BuildRunOptions(c.choices, &options, &pairs, &error), 1);
    // Many of the expected texts are just the telling part of the message, so a substring is
    // enough.
    EXPECT_NE(error.find(c.message), std::string::npos) << error;
  }
}

}  // namespace
}  // namespace bcpolar::host
