// The ordination options of the command line, by their readable names, and
// their translation into the options record that VELTA4.TMP carries.
#ifndef BCPOLAR_HOST_ORDINATION_CHOICES_H_
#define BCPOLAR_HOST_ORDINATION_CHOICES_H_

#include <string>
#include <utility>
#include <vector>

#include "bcpolar/choices.h"
#include "options/options.h"

namespace bcpolar::host {

// The version text written into the options file and shown in the report:
// "bcpolar" and the program's version, as --version says.
std::string VersionFieldText();
constexpr int kMaxAxes = 99;            // the report prints the axis count in 2 columns
constexpr int kMaxSubjectiveAxes = 9;   // the module keeps 18 endpoint names
constexpr size_t kMaxTitleLength = 80;  // bytes of the report's title field

using bcpolar::DistanceChoices;
using bcpolar::EndpointChoices;
using bcpolar::FindChoice;
using bcpolar::GeometryChoices;
using bcpolar::NamedChoice;

// The valid names of each option, in the order of the module's codes
// (the first name is code 1).
const std::vector<std::string>& DistanceNames();
const std::vector<std::string>& EndpointNames();      // original ... subjective
const std::vector<std::string>& LaterEndpointNames(); // the first three
const std::vector<std::string>& GeometryNames();      // euclidean, city-block

// "a, b, c": the names for messages and help texts.
std::string JoinNames(const std::vector<std::string>& names);

struct OrdinationChoices {
  std::string distance = "sorensen";
  std::string endpoints = "original";
  std::string minimize = "euclidean";
  std::string projection = "euclidean";
  std::string residuals = "euclidean";
  int axes = 3;
  // Subjective endpoints: one text per --ends, each "A,B" (or, as before,
  // several pairs "A,B;C,D"); a name holding a comma, a semicolon or a
  // quote is written in double quotes ("Plot, north",B), "" for a quote.
  std::vector<std::string> ends;
  std::string then = "original";
  bool thenGiven = false;      // --then was on the command line
  bool endpointsGiven = false; // --endpoints was on the command line
  bool printDistances = false;
  int residualMatrixAxis = 0;  // 0: none
  bool columnScores = false;
  std::string title;
};

// Splits the texts of --ends into pairs of names, blanks around unquoted
// names removed. Returns 0, or 1 with a message when a pair has not exactly
// two names, a quote is not closed, or a pair names one sample unit twice.
int ParseEndpointPairs(const std::vector<std::string>& texts,
                       std::vector<std::pair<std::string, std::string>>* pairs,
                       std::string* error);

// Checks every choice and fills *options with the module's codes: the
// fields of RunOptions, VersionText and Title. Subjective endpoints are
// asked for by --endpoints subjective or implied by --ends; *pairs then
// holds their names as given. Returns 0, or 1 with a one-line message that
// lists the valid values of the faulty option.
int BuildRunOptions(const OrdinationChoices& choices, RunOptions* options,
                    std::vector<std::pair<std::string, std::string>>* pairs, std::string* error);

}  // namespace bcpolar::host

#endif  // BCPOLAR_HOST_ORDINATION_CHOICES_H_
