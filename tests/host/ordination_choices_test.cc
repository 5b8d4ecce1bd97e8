#include "ordination_choices.h"

#include <gtest/gtest.h>

namespace bcpolar::host {
namespace {

std::string Text(const auto& field) { return std::string(field.begin(), field.end()); }

TEST(OrdinationChoicesTest, MapsEveryNameToTheModuleCode) {
  struct Case {
    const char* distance;
    const char* endpoints;
    const char* geometry;
    int32_t distanceCode, endpointCode, geometryCode;
  };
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
  EXPECT_EQ(options.WriteDistanceMatrix, 2);
  EXPECT_EQ(options.ResidualMatrixAxis, 2);
  EXPECT_EQ(options.ColumnScores, 2);
  EXPECT_EQ(options.SubjectiveAxes, 0);
  EXPECT_EQ(options.LaterEndpointMethod, 0);
  EXPECT_EQ(Text(options.Title), "Dune meadows" + std::string(68, ' '));
  EXPECT_EQ(Text(options.VersionText), "bcpolar 1.0" + std::string(9, ' '));

  OrdinationChoices plain;
  ASSERT_EQ(BuildRunOptions(plain, &options, &pairs, &error), 0) << error;
  EXPECT_EQ(options.WriteDistanceMatrix, 1);
  EXPECT_EQ(options.ColumnScores, 1);
  EXPECT_EQ(options.ResidualMatrixAxis, 0);
}

TEST(OrdinationChoicesTest, EndsAskForSubjectiveEndpoints) {
  OrdinationChoices choices;
  choices.ends = " p1 , p7 ;p3,p4";
  choices.then = "variance-regression";
  choices.thenGiven = true;
  RunOptions options;
  std::vector<std::pair<std::string, std::string>> pairs;
  std::string error;
  ASSERT_EQ(BuildRunOptions(choices, &options, &pairs, &error), 0) << error;
  EXPECT_EQ(options.EndpointMethod, 4);
  EXPECT_EQ(options.SubjectiveAxes, 2);
  EXPECT_EQ(options.LaterEndpointMethod, 2);
  ASSERT_EQ(pairs.size(), 2u);
  EXPECT_EQ(pairs[0], (std::pair<std::string, std::string>{"p1", "p7"}));
  EXPECT_EQ(pairs[1], (std::pair<std::string, std::string>{"p3", "p4"}));
}

TEST(OrdinationChoicesTest, RefusesInvalidValuesListingTheValidOnes) {
  struct Case {
    const char* label;
    OrdinationChoices choices;
    std::string message;
  };
  std::vector<Case> cases;
  auto add = [&](const char* label, auto change, std::string message) {
    Case c{label, OrdinationChoices{}, std::move(message)};
    change(c.choices);
    cases.push_back(std::move(c));
  };
  add("distance", [](auto& c) { c.distance = "bray"; },
      "invalid --distance \"bray\"; valid: sorensen, relative-sorensen, jaccard, euclidean, "
      "relative-euclidean, correlation, chi-square, squared-euclidean");
  add("endpoints", [](auto& c) { c.endpoints = "random"; },
      "valid: original, variance-regression, minimum-deviation, subjective");
  add("projection", [](auto& c) { c.projection = "manhattan"; }, "valid: euclidean, city-block");
  add("then", [](auto& c) { c.ends = "a,b"; c.then = "subjective"; },
      "valid: original, variance-regression, minimum-deviation");
  add("axes", [](auto& c) { c.axes = 0; }, "valid: 1 to 99");
  add("residual matrix", [](auto& c) { c.residualMatrixAxis = 4; }, "invalid --residual-matrix 4");
  add("subjective without ends", [](auto& c) { c.endpoints = "subjective"; }, "needs --ends");
  add("ends with another method", [](auto& c) { c.ends = "a,b"; c.endpoints = "original"; c.endpointsGiven = true; },
      "--endpoints is original");
  add("then without ends", [](auto& c) { c.thenGiven = true; }, "it needs --ends");
  add("half a pair", [](auto& c) { c.ends = "a,b;c"; }, "invalid --ends pair \"c\"");
  add("more pairs than axes", [](auto& c) { c.ends = "a,b;c,d"; c.axes = 1; }, "valid: 1 to 1");
  add("long title", [](auto& c) { c.title = std::string(81, 't'); }, "at most 80");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    RunOptions options;
    std::vector<std::pair<std::string, std::string>> pairs;
    std::string error;
    EXPECT_EQ(BuildRunOptions(c.choices, &options, &pairs, &error), 1);
    EXPECT_NE(error.find(c.message), std::string::npos) << error;
  }
}

}  // namespace
}  // namespace bcpolar::host
