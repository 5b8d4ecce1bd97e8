/*
 * Translates readable ordination options into the coded record the module takes, refusing bad
 * values with a message. BuildRunOptions drives the work: it looks each name up in its choice
 * table, checks the numbers, has ParseEndpointPairs split the --ends texts, and settles how
 * subjective and later endpoints combine. The name lists at the top serve messages and help texts.
 * Functions that can fail return 0 or 1 and set *error on 1.
 */
#include "ordination_choices.h"

#include <algorithm>
#include <cctype>
#include <cstring>

#include "text_checks.h"
#include "version.h"

namespace bcpolar::host {

namespace {

// Code 0 means the name was not found, so real codes start at 1. The nonzero return on failure
// lets BuildRunOptions chain the lookups with ||.
int LookUp(const std::vector<NamedChoice>& choices, const std::string& option,
           const std::string& value, int32_t* code, std::string* error) {
  *code = FindChoice(choices, value);
  if (*code == 0) {
    std::vector<std::string> names;
    for (const NamedChoice& choice : choices) names.push_back(choice.name);
    *error = "invalid " + option + " \"" + value + "\"; valid: " + JoinNames(names);
    return 1;
  }
  return 0;
}

// Takes the first `count` names, or fewer when the table is shorter.
std::vector<std::string> NamesOf(const std::vector<NamedChoice>& choices, size_t count) {
  std::vector<std::string> names;
  for (size_t k = 0; k < count && k < choices.size(); ++k) names.push_back(choices[k].name);
  return names;
}

std::string Trim(const std::string& text) {
  size_t begin = text.find_first_not_of(" \t");
  if (begin == std::string::npos) return "";
  size_t end = text.find_last_not_of(" \t");
  return text.substr(begin, end - begin + 1);
}

// Fixed-width field, padded with blanks and without a terminating zero: "abc" in a field of 5
// becomes "abc" and two blanks. Longer text is cut to the field.
template <size_t N>
void FillText(std::array<char, N>* field, const std::string& text) {
  field->fill(' ');
  std::memcpy(field->data(), text.data(), std::min(N, text.size()));
}

}  // namespace

const std::vector<std::string>& DistanceNames() {
  // Built on the first call and kept for the life of the program, so the returned reference stays
  // valid.
  static const std::vector<std::string> names = NamesOf(DistanceChoices(), 8);
  return names;
}

const std::vector<std::string>& EndpointNames() {
  static const std::vector<std::string> names = NamesOf(EndpointChoices(), 4);
  return names;
}

const std::vector<std::string>& LaterEndpointNames() {
  // Stopping at three leaves out the fourth name, subjective, which cannot follow the subjective
  // axes.
  static const std::vector<std::string> names = NamesOf(EndpointChoices(), 3);
  return names;
}

const std::vector<std::string>& GeometryNames() {
  static const std::vector<std::string> names = NamesOf(GeometryChoices(), 2);
  return names;
}

std::string VersionFieldText() { return std::string("bcpolar ") + ProgramVersion(); }

std::string JoinNames(const std::vector<std::string>& names) {
  std::string joined;
  for (const std::string& name : names) joined += (joined.empty() ? "" : ", ") + name;
  return joined;
}

namespace {

// Splits one --ends text into its names: ',' separates the two names of a
// pair and ';' one pair from the next, both only outside double quotes.
// Each element of *pairs is then the names of one pair.
int SplitEndsText(const std::string& text, std::vector<std::vector<std::string>>* pairs,
                  std::string* error) {
  // Starts with one open pair, so finishName has a back() to add to. An empty text therefore gives
  // one pair holding one empty name, which ParseEndpointPairs refuses.
  pairs->assign(1, {});
  std::string name;
  bool quoted = false, wasQuoted = false;
  auto finishName = [&] {
    // Quoted names keep their outer blanks; only unquoted ones are trimmed.
    pairs->back().push_back(wasQuoted ? name : Trim(name));
    name.clear();
    wasQuoted = false;
  };
  for (size_t k = 0; k < text.size(); ++k) {
    char c = text[k];
    if (quoted) {
      if (c != '"') {
        name += c;
      } else if (k + 1 < text.size() && text[k + 1] == '"') {
        // A doubled quote stands for one: "a""b" in quotes reads as a"b. The extra step skips the
        // second quote, which would otherwise close the name.
        name += '"';
        ++k;
      } else {
        quoted = false;
      }
    } else if (c == '"' && Trim(name).empty()) {
      // A quote opens a quoted name only when nothing but blanks came before it. Inside an
      // unquoted name, as in 5"A, it is an ordinary character.
      quoted = wasQuoted = true;
      name.clear();
    } else if (c == ',') {
      finishName();
    } else if (c == ';') {
      // Ends the name and the pair: A,B;C,D gives two pairs of two. A trailing semicolon leaves a
      // pair with one empty name, which is refused later.
      finishName();
      pairs->emplace_back();
    } else if (wasQuoted && c != ' ' && c != '\t') {
      *error = "invalid --ends \"" + text + "\": text after a closing quote";
      return 1;
    } else if (!wasQuoted) {
      name += c;
    }
  }
  if (quoted) {
    *error = "invalid --ends \"" + text + "\": a quote is not closed";
    return 1;
  }
  // The last name has no separator after it, so it is finished here.
  finishName();
  return 0;
}

}  // namespace

int ParseEndpointPairs(const std::vector<std::string>& texts,
                       std::vector<std::pair<std::string, std::string>>* pairs,
                       std::string* error) {
  pairs->clear();
  for (const std::string& text : texts) {
    std::vector<std::vector<std::string>> split;
    if (SplitEndsText(text, &split, error) != 0) return 1;
    for (const std::vector<std::string>& names : split) {
      if (names.size() != 2 || names[0].empty() || names[1].empty()) {
        *error = "invalid --ends \"" + text +
                 "\"; give two sample unit names per axis: --ends A,B (again for each "
                 "further axis); quote a name that holds a comma: \"Plot, 1\",B";
        return 1;
      }
      // The comparison is exact, so names differing only in case count as two sample units.
      if (names[0] == names[1]) {
        *error = "--ends \"" + text + "\" names \"" + names[0] +
                 "\" twice; the two endpoints of an axis must be different sample units";
        return 1;
      }
      pairs->emplace_back(names[0], names[1]);
    }
  }
  return 0;
}

int BuildRunOptions(const OrdinationChoices& choices, RunOptions* options,
                    std::vector<std::pair<std::string, std::string>>* pairs, std::string* error) {
  // Filled locally and moved to *options only at the end, so a failure leaves the caller's record
  // untouched. *pairs is cleared at once and may hold part of the list after a failure.
  RunOptions built;
  pairs->clear();
  // The same first three choices as LaterEndpointNames, keeping their codes, so --then subjective
  // is refused. The table must have at least three entries.
  static const std::vector<NamedChoice> laterChoices(EndpointChoices().begin(),
                                                     EndpointChoices().begin() + 3);
  // The || chain stops at the first bad name, so *error describes that option alone. --then is
  // looked up even when its code is dropped further down.
  if (LookUp(DistanceChoices(), "--distance", choices.distance, &built.DistanceMeasure, error) ||
      LookUp(EndpointChoices(), "--endpoints", choices.endpoints, &built.EndpointMethod, error) ||
      LookUp(GeometryChoices(), "--minimize", choices.minimize, &built.DistanceMinimized, error) ||
      LookUp(GeometryChoices(), "--projection", choices.projection, &built.ProjectionGeometry,
             error) ||
      LookUp(GeometryChoices(), "--residuals", choices.residuals, &built.ResidualGeometry,
             error) ||
      LookUp(laterChoices, "--then", choices.then, &built.LaterEndpointMethod, error))
    return 1;
  if (choices.axes < 1 || choices.axes > kMaxAxes) {
    *error = "invalid --axes " + std::to_string(choices.axes) + "; valid: 1 to " +
             std::to_string(kMaxAxes);
    return 1;
  }
  built.NumberOfAxes = choices.axes;
  // Checked after --axes because that count is the upper limit here; 0 passes and means no matrix.
  if (choices.residualMatrixAxis < 0 || choices.residualMatrixAxis > choices.axes) {
    *error = "invalid --residual-matrix " + std::to_string(choices.residualMatrixAxis) +
             "; valid: 1 to the number of axes (" + std::to_string(choices.axes) + ")";
    return 1;
  }
  built.ResidualMatrixAxis = choices.residualMatrixAxis;
  // These switches are coded 1 for off and 2 for on.
  built.WriteDistanceMatrix = choices.printDistances ? 2 : 1;
  built.ColumnScores = choices.columnScores ? 2 : 1;

  // The code of subjective, the fourth entry of EndpointChoices.
  const int32_t subjective = 4;
  if (!choices.ends.empty()) {
    // --ends alone asks for subjective endpoints.
    if (choices.endpointsGiven && built.EndpointMethod != subjective) {
      *error = "--ends names subjective endpoints, but --endpoints is " + choices.endpoints +
               "; leave out --endpoints (--ends implies subjective) or use --then for the "
               "axes after the subjective ones";
      return 1;
    }
    // Replaces the code of the default method when --endpoints was not given.
    built.EndpointMethod = subjective;
    if (ParseEndpointPairs(choices.ends, pairs, error) != 0) return 1;
    // Both limits apply: with 3 axes a fourth pair is refused, and with 12 axes a tenth. The
    // message shows the smaller limit.
    if (pairs->size() > static_cast<size_t>(kMaxSubjectiveAxes) ||
        pairs->size() > static_cast<size_t>(choices.axes)) {
      *error = "--ends names " + std::to_string(pairs->size()) + " pairs; valid: 1 to " +
               std::to_string(std::min(kMaxSubjectiveAxes, choices.axes)) +
               " (at most 9, and no more than --axes)";
      return 1;
    }
  } else if (built.EndpointMethod == subjective) {
    *error = "--endpoints subjective needs --ends A,B naming the endpoints of each axis";
    return 1;
  }
  if (built.EndpointMethod == subjective) {
    // At least 1 here, since --ends is not empty and each accepted text yields at least one pair.
    built.SubjectiveAxes = static_cast<int32_t>(pairs->size());
  } else {
    if (choices.thenGiven) {
      *error = "--then sets the method after the subjective endpoints; it needs --ends";
      return 1;
    }
    built.SubjectiveAxes = 0;
    // Without subjective axes there is no later method, so the code looked up from the default
    // --then is cleared.
    built.LaterEndpointMethod = 0;
  }

  std::string problem;
  if (!CheckNameText(choices.title, &problem)) {
    *error = "invalid --title \"" + Printable(choices.title) + "\": " + problem;
    return 1;
  }
  // The limit is in bytes, as the field is. A title of 41 two-byte letters has 82 bytes and is
  // refused with the second message, which explains why 41 characters are too many.
  if (choices.title.size() > kMaxTitleLength) {
    const size_t characters = CharacterCount(choices.title);
    *error = characters > kMaxTitleLength
                 ? "the --title is " + std::to_string(characters) +
                       " characters long; the report's title line holds at most 80"
                 : "the --title is " + std::to_string(characters) + " characters long, but " +
                       std::to_string(choices.title.size()) +
                       " bytes in UTF-8 (accented letters take 2 or more); the report's title "
                       "line holds at most 80 bytes";
    return 1;
  }
  // The length check above keeps FillText from cutting the title, perhaps in the middle of a UTF-8
  // character.
  FillText(&built.Title, choices.title);
  FillText(&built.VersionText, VersionFieldText());
  *options = std::move(built);
  return 0;
}

}  // namespace bcpolar::host
