#include "ordination_choices.h"

#include <algorithm>
#include <cstring>

#include "text_checks.h"

namespace bcpolar::host {

namespace {

int LookUp(const std::vector<std::string>& names, const std::string& option,
           const std::string& value, int32_t* code, std::string* error) {
  auto it = std::find(names.begin(), names.end(), value);
  if (it == names.end()) {
    *error = "invalid " + option + " \"" + value + "\"; valid: " + JoinNames(names);
    return 1;
  }
  *code = static_cast<int32_t>(it - names.begin()) + 1;
  return 0;
}

std::string Trim(const std::string& text) {
  size_t begin = text.find_first_not_of(" \t");
  if (begin == std::string::npos) return "";
  size_t end = text.find_last_not_of(" \t");
  return text.substr(begin, end - begin + 1);
}

template <size_t N>
void FillText(std::array<char, N>* field, const std::string& text) {
  field->fill(' ');
  std::memcpy(field->data(), text.data(), std::min(N, text.size()));
}

}  // namespace

const std::vector<std::string>& DistanceNames() {
  static const std::vector<std::string> names = {
      "sorensen",    "relative-sorensen", "jaccard",    "euclidean",
      "relative-euclidean", "correlation", "chi-square", "squared-euclidean"};
  return names;
}

const std::vector<std::string>& EndpointNames() {
  static const std::vector<std::string> names = {"original", "variance-regression",
                                                 "minimum-deviation", "subjective"};
  return names;
}

const std::vector<std::string>& LaterEndpointNames() {
  static const std::vector<std::string> names = {"original", "variance-regression",
                                                 "minimum-deviation"};
  return names;
}

const std::vector<std::string>& GeometryNames() {
  static const std::vector<std::string> names = {"euclidean", "city-block"};
  return names;
}

std::string JoinNames(const std::vector<std::string>& names) {
  std::string joined;
  for (const std::string& name : names) joined += (joined.empty() ? "" : ", ") + name;
  return joined;
}

int ParseEndpointPairs(const std::string& text,
                       std::vector<std::pair<std::string, std::string>>* pairs,
                       std::string* error) {
  pairs->clear();
  size_t start = 0;
  while (start <= text.size()) {
    size_t end = text.find(';', start);
    if (end == std::string::npos) end = text.size();
    std::string pair = text.substr(start, end - start);
    size_t comma = pair.find(',');
    std::string first = Trim(pair.substr(0, comma));
    std::string second = comma == std::string::npos ? "" : Trim(pair.substr(comma + 1));
    if (comma == std::string::npos || pair.find(',', comma + 1) != std::string::npos ||
        first.empty() || second.empty()) {
      *error = "invalid --ends pair \"" + pair +
               "\"; give two sample unit names per axis: A,B[;C,D...]";
      return 1;
    }
    pairs->emplace_back(first, second);
    start = end + 1;
  }
  return 0;
}

int BuildRunOptions(const OrdinationChoices& choices, RunOptions* options,
                    std::vector<std::pair<std::string, std::string>>* pairs, std::string* error) {
  RunOptions built;
  pairs->clear();
  if (LookUp(DistanceNames(), "--distance", choices.distance, &built.DistanceMeasure, error) ||
      LookUp(EndpointNames(), "--endpoints", choices.endpoints, &built.EndpointMethod, error) ||
      LookUp(GeometryNames(), "--minimize", choices.minimize, &built.DistanceMinimized, error) ||
      LookUp(GeometryNames(), "--projection", choices.projection, &built.ProjectionGeometry,
             error) ||
      LookUp(GeometryNames(), "--residuals", choices.residuals, &built.ResidualGeometry, error) ||
      LookUp(LaterEndpointNames(), "--then", choices.then, &built.LaterEndpointMethod, error))
    return 1;
  if (choices.axes < 1 || choices.axes > kMaxAxes) {
    *error = "invalid --axes " + std::to_string(choices.axes) + "; valid: 1 to " +
             std::to_string(kMaxAxes);
    return 1;
  }
  built.NumberOfAxes = choices.axes;
  if (choices.residualMatrixAxis < 0 || choices.residualMatrixAxis > choices.axes) {
    *error = "invalid --residual-matrix " + std::to_string(choices.residualMatrixAxis) +
             "; valid: 1 to the number of axes (" + std::to_string(choices.axes) + ")";
    return 1;
  }
  built.ResidualMatrixAxis = choices.residualMatrixAxis;
  built.WriteDistanceMatrix = choices.printDistances ? 2 : 1;
  built.ColumnScores = choices.columnScores ? 2 : 1;

  const int32_t subjective = 4;
  if (!choices.ends.empty()) {
    // --ends alone asks for subjective endpoints.
    if (choices.endpointsGiven && built.EndpointMethod != subjective) {
      *error = "--ends names subjective endpoints, but --endpoints is " + choices.endpoints;
      return 1;
    }
    built.EndpointMethod = subjective;
    if (ParseEndpointPairs(choices.ends, pairs, error) != 0) return 1;
    if (pairs->size() > static_cast<size_t>(kMaxSubjectiveAxes) ||
        pairs->size() > static_cast<size_t>(choices.axes)) {
      *error = "--ends names " + std::to_string(pairs->size()) + " pairs; valid: 1 to " +
               std::to_string(std::min(kMaxSubjectiveAxes, choices.axes)) +
               " (at most 9, and no more than --axes)";
      return 1;
    }
  } else if (built.EndpointMethod == subjective) {
    *error = "--endpoints subjective needs --ends A,B[;C,D...] naming the endpoints";
    return 1;
  }
  if (built.EndpointMethod == subjective) {
    built.SubjectiveAxes = static_cast<int32_t>(pairs->size());
  } else {
    if (choices.thenGiven) {
      *error = "--then sets the method after the subjective endpoints; it needs --ends";
      return 1;
    }
    built.SubjectiveAxes = 0;
    built.LaterEndpointMethod = 0;
  }

  std::string problem;
  if (!CheckNameText(choices.title, &problem)) {
    *error = "invalid --title \"" + Printable(choices.title) + "\": " + problem;
    return 1;
  }
  if (choices.title.size() > kMaxTitleLength) {
    const size_t characters = CharacterCount(choices.title);
    *error = "the --title is " + std::to_string(choices.title.size()) + " bytes long" +
             (characters != choices.title.size()
                  ? " in UTF-8 (" + std::to_string(characters) + " characters)"
                  : "") +
             "; the report holds at most 80 bytes";
    return 1;
  }
  FillText(&built.Title, choices.title);
  FillText(&built.VersionText, kVersionText);
  *options = std::move(built);
  return 0;
}

}  // namespace bcpolar::host
