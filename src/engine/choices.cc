/*
 * Holds the names, aliases and descriptions of the distance measures, endpoint methods and
 * geometries, and finds the number of a typed name. That number is the entry's position counted
 * from 1, so reordering a table changes what the numbers mean.
 */
#include "bcpolar/choices.h"

#include <cctype>

namespace bcpolar {

namespace {

// A name as compared: lower case, '_' and ' ' read as '-'.
std::string Folded(std::string_view name) {
  std::string folded;
  for (char c : name) {
    if (c == '_' || c == ' ') c = '-';
    // std::tolower is undefined for negative values other than EOF, which a signed char from 0x80
    // up would give without the cast.
    folded += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  }
  return folded;
}

}  // namespace

// The positions are the measure numbers: sorensen is 1, jaccard 3, chi-square 7. The table is
// built on first use and shared by later calls.
const std::vector<NamedChoice>& DistanceChoices() {
  // a and b are the two rows, A and B their totals, over the columns.
  static const std::vector<NamedChoice> choices = {
      {"sorensen", {"bray", "bray-curtis", "braycurtis"},
       "sum|a-b| / (A+B); Bray-Curtis, as vegan's bray and scipy's braycurtis"},
      {"relative-sorensen", {"relative-bray"},
       "0.5 sum|a/A - b/B|; Sorensen of the rows as proportions of their totals"},
      {"jaccard", {"ruzicka"},
       "1 - W/(A+B-W), W = sum min(a,b); quantitative Jaccard, as vegan's jaccard"},
      {"euclidean", {"pythagorean"}, "sqrt(sum (a-b)^2)"},
      {"relative-euclidean", {"chord"},
       "Euclidean of the rows divided by their lengths sqrt(sum a^2); vegan's chord"},
      {"correlation", {"pearson"},
       "sqrt((1-r)/2), r the Pearson correlation of the two rows; 0 to 1"},
      {"chi-square", {"chisq", "chi2"},
       "sqrt(sum (a/A - b/B)^2 / c), c the column totals; vegan's chisq / sqrt(grand total)"},
      {"squared-euclidean", {"sqeuclidean"}, "sum (a-b)^2"},
  };
  return choices;
}

// The positions are the endpoint method numbers, from original as 1 to subjective as 4.
const std::vector<NamedChoice>& EndpointChoices() {
  static const std::vector<NamedChoice> choices = {
      {"original", {"bray-curtis"},
       "the row with the largest sum of distances and the row farthest from it; one pass "
       "over the matrix, but outliers tend to become endpoints"},
      {"variance-regression", {"var-reg", "regression"},
       "the row whose distances vary most, and the row whose distances regress most "
       "negatively on it; quadratic in the rows; the usual choice, less drawn to outliers"},
      {"minimum-deviation", {"min-dev"},
       "the pair whose axis leaves the least total deviation of all rows (--minimize); "
       "cubic in the rows (n^3/2 steps per axis); Ctrl-C stops it"},
      {"subjective", {"chosen"},
       "the pairs named by --ends, for a gradient known beforehand"},
  };
  return choices;
}

const std::vector<NamedChoice>& GeometryChoices() {
  static const std::vector<NamedChoice> choices = {
      {"euclidean", {"pythagorean"}, "straight-line distances"},
      {"city-block", {"cityblock", "manhattan"}, "sums of absolute differences"},
  };
  return choices;
}

// Both sides are folded, so "Bray_Curtis" matches the alias "bray-curtis" and gives 1 among the
// distances. The result 0 means that nothing matched.
int32_t FindChoice(const std::vector<NamedChoice>& choices, std::string_view value) {
  const std::string wanted = Folded(value);
  // The first match wins: an alias repeated in a later entry would never reach that entry.
  for (size_t k = 0; k < choices.size(); ++k) {
    if (Folded(choices[k].name) == wanted) return static_cast<int32_t>(k) + 1;
    for (const std::string& alias : choices[k].aliases)
      if (Folded(alias) == wanted) return static_cast<int32_t>(k) + 1;
  }
  return 0;
}

}  // namespace bcpolar
