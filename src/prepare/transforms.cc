// Transformations and relativizations of a whole table, as vegan's
// decostand computes them: every formula in double from the float values,
// the results rounded to float when stored. Totals and maxima below
// DBL_EPSILON are replaced by it, so an all-zero row or column stays 0.
#include <cfloat>
#include <cmath>
#include <limits>

#include "prepare/cell_values.h"
#include "prepare/readers.h"

namespace bcpolar {

namespace {

using prepare::Quote;

// A handle on a table it does not own. Cells lie row after row, so with 3 columns cell (1, 2) is
// values[5]. `at` gives a writable reference even through a const View, so functions taking `const
// View&` can change the table in place.
struct View {
  Table* table;
  size_t rows() const { return table->rowCount(); }
  size_t columns() const { return table->columnCount(); }
  float& at(size_t i, size_t j) const { return table->values[i * table->columnCount() + j]; }
};

std::string CellName(const View& view, size_t i, size_t j) {
  return "row " + Quote(view.table->rowNames[i]) + ", column " + Quote(view.table->columnNames[j]) +
         ": " + prepare::FloatText(view.at(i, j));
}

// Refuses values below `low` (or above `high`) for `name`, naming the first.
Status CheckRange(const View& view, const std::string& name, double low, double high, bool lowIncluded,
                  const std::string& needs) {
  // The scan goes row by row, so the cell named is the first in reading order. A NaN fails every
  // comparison and passes here; the finite check in ApplyAll stops it after the transform.
  for (size_t i = 0; i < view.rows(); ++i)
    for (size_t j = 0; j < view.columns(); ++j) {
      const double x = view.at(i, j);
      if (x > high || x < low || (!lowIncluded && x == low))
        return Status::InvalidInput("--transform " + name + " needs " + needs + "; " +
                                    CellName(view, i, j));
    }
  return Status::OK();
}

// `f` works in double; the only rounding to float is at the store.
template <typename F>
void EachCell(const View& view, F f) {
  for (float& value : view.table->values) value = static_cast<float>(f(static_cast<double>(value)));
}

// Needs one divisor per row, none of them zero; callers raise theirs to at least DBL_EPSILON
// first.
void DivideRows(const View& view, const std::vector<double>& divisors) {
  for (size_t i = 0; i < view.rows(); ++i)
    for (size_t j = 0; j < view.columns(); ++j)
      view.at(i, j) = static_cast<float>(view.at(i, j) / divisors[i]);
}

void DivideColumns(const View& view, const std::vector<double>& divisors) {
  for (size_t i = 0; i < view.rows(); ++i)
    for (size_t j = 0; j < view.columns(); ++j)
      view.at(i, j) = static_cast<float>(view.at(i, j) / divisors[j]);
}

std::vector<double> RowTotals(const View& view) {
  std::vector<double> totals(view.rows(), 0.0);
  for (size_t i = 0; i < view.rows(); ++i)
    for (size_t j = 0; j < view.columns(); ++j) totals[i] += view.at(i, j);
  return totals;
}

// Walks the cells in the order they lie in memory, adding to all column sums in turn, rather than
// jumping down one column at a time.
std::vector<double> ColumnTotals(const View& view) {
  std::vector<double> totals(view.columns(), 0.0);
  for (size_t i = 0; i < view.rows(); ++i)
    for (size_t j = 0; j < view.columns(); ++j) totals[j] += view.at(i, j);
  return totals;
}

// Takes a copy, so the caller's values stay as they are. A negative total would be raised too, so
// totals are passed here only for transforms that Apply has checked for non-negative values.
std::vector<double> AtLeastEpsilon(std::vector<double> values) {
  for (double& value : values) value = std::max(value, DBL_EPSILON);
  return values;
}

// The maxima start at 0, which is a true lower bound only because Apply has refused negative cells
// before this runs.
void RowMax(const View& view) {
  std::vector<double> maxima(view.rows(), 0.0);
  for (size_t i = 0; i < view.rows(); ++i)
    for (size_t j = 0; j < view.columns(); ++j) maxima[i] = std::max<double>(maxima[i], view.at(i, j));
  DivideRows(view, AtLeastEpsilon(maxima));
}

void ColumnMax(const View& view) {
  std::vector<double> maxima(view.columns(), 0.0);
  for (size_t i = 0; i < view.rows(); ++i)
    for (size_t j = 0; j < view.columns(); ++j) maxima[j] = std::max<double>(maxima[j], view.at(i, j));
  DivideColumns(view, AtLeastEpsilon(maxima));
}

// log2(x) + 1 for x > 0 (Anderson et al. 2006). Data that are not all
// whole numbers are first divided by their smallest positive value, so
// that every positive value becomes at least 1 and the result stays
// positive.
void Log2PlusOne(const View& view, PreparationRecord* record) {
  // One pass finds both facts: whether any cell has a fraction, and the smallest cell above 0.
  bool whole = true;
  double smallest = std::numeric_limits<double>::infinity();
  for (float value : view.table->values) {
    // Magnitudes above the limit count as not whole, even without a fraction. As a float the limit
    // rounds to 2147483648.
    if (value != std::floor(value) || std::fabs(value) > 2147483647.0f) whole = false;
    if (value > 0) smallest = std::min<double>(smallest, value);
  }
  // `smallest` is still infinite when no cell is above 0; the scale is then 1, as dividing by
  // infinity would be meaningless. For the cells 0.5 and 2 the scale is 0.5: they become 1 and 4,
  // then 1 and 3.
  const double scale = whole || std::isinf(smallest) ? 1.0 : smallest;
  if (scale != 1.0)
    record->warnings.push_back("--transform log: the values are not all whole numbers, so they were "
                               "divided by the smallest positive value (" +
                               prepare::FloatText(static_cast<float>(scale)) + ") first");
  // A zero stays 0 and so remains distinct from the smallest positive value, which becomes 1 after
  // scaling.
  EachCell(view, [scale](double x) {
    x /= scale;
    return x > 0 ? std::log2(x) + 1.0 : x;
  });
}

// Each cell becomes sqrt(total) * x / (row total * sqrt(column total)). For the rows (1, 1) and
// (0, 2) the row totals are 2 and 2, the column totals 1 and 3, the total 4; the first cell
// becomes 2 * 1 / (2 * 1) = 1. All sums must be taken before the loop overwrites the first cell.
void ChiSquare(const View& view) {
  const std::vector<double> rows = AtLeastEpsilon(RowTotals(view));
  // Kept without the floor because they also add up to the grand total; the floor comes below,
  // before the root is taken.
  const std::vector<double> columns = ColumnTotals(view);
  double total = 0.0;
  for (double value : columns) total += value;
  std::vector<double> rootColumns(columns.size());
  for (size_t j = 0; j < columns.size(); ++j) rootColumns[j] = std::sqrt(std::max(columns[j], DBL_EPSILON));
  const double rootTotal = std::sqrt(total);
  for (size_t i = 0; i < view.rows(); ++i)
    for (size_t j = 0; j < view.columns(); ++j)
      view.at(i, j) = static_cast<float>(rootTotal * view.at(i, j) / (rows[i] * rootColumns[j]));
}

// Subtracts each column's mean and divides by its sample standard deviation: 1, 2, 3 has mean 2
// and deviation sqrt(2 / 2) = 1, and becomes -1, 0, 1. One row is refused because the divisor n -
// 1 would be 0.
Status ColumnStandardize(const View& view, PreparationRecord* record) {
  const size_t n = view.rows();
  if (n < 2)
    return Status::InvalidInput("--transform column-standardize needs at least 2 rows, the table has " +
                                std::to_string(n));
  std::vector<double> means = ColumnTotals(view);
  for (double& mean : means) mean /= static_cast<double>(n);
  std::vector<double> deviations(view.columns(), 0.0);
  for (size_t i = 0; i < n; ++i)
    for (size_t j = 0; j < view.columns(); ++j) {
      const double d = view.at(i, j) - means[j];
      deviations[j] += d * d;
    }
  std::vector<std::string> constant;
  for (size_t j = 0; j < view.columns(); ++j) {
    deviations[j] = std::sqrt(deviations[j] / static_cast<double>(n - 1));
    // The exact test works because sums of equal floats are exact in double for up to some 500
    // million rows, so a constant column's mean equals its cells and each difference is 0.
    if (deviations[j] == 0.0) constant.push_back(view.table->columnNames[j]);
  }
  // Constant columns get a plain 0, since 0 / 0 would give NaN.
  for (size_t i = 0; i < n; ++i)
    for (size_t j = 0; j < view.columns(); ++j)
      view.at(i, j) = deviations[j] == 0.0
                          ? 0.0f
                          : static_cast<float>((view.at(i, j) - means[j]) / deviations[j]);
  if (!constant.empty())
    record->warnings.push_back("--transform column-standardize: " +
                               prepare::Count(constant.size(), "column is", "columns are") +
                               " constant and became 0: " + prepare::QuotedList(constant));
  return Status::OK();
}

// Runs one transform in two steps: the first switch only checks ranges, the second changes cells.
// A refusal therefore leaves the table as this transform found it.
Status Apply(Transform transform, const std::string& name, const View& view, PreparationRecord* record) {
  const double inf = std::numeric_limits<double>::infinity();
  const std::string nonNegative = "non-negative values";
  Status status;
  switch (transform) {
    case Transform::kSqrt:
    case Transform::kFourthRoot:
    case Transform::kLog:
    case Transform::kRowTotal:
    case Transform::kRowMax:
    case Transform::kColumnTotal:
    case Transform::kColumnMax:
    case Transform::kHellinger:
    case Transform::kWisconsin:
    case Transform::kChiSquare:
      status = CheckRange(view, name, 0.0, inf, true, nonNegative);
      break;
    case Transform::kLog1p:
      // -1 itself is excluded because log1p(-1) is minus infinity.
      status = CheckRange(view, name, -1.0, inf, false, "values above -1");
      break;
    case Transform::kArcsineSqrt:
      status = CheckRange(view, name, 0.0, 1.0, true, "proportions, values from 0 to 1");
      break;
    // The remaining transforms (pa, row-norm, column-standardize) accept cells of either sign.
    default:
      break;
  }
  if (!status.ok()) return status;
  switch (transform) {
    case Transform::kSqrt: EachCell(view, [](double x) { return std::sqrt(x); }); break;
    case Transform::kFourthRoot: EachCell(view, [](double x) { return std::pow(x, 0.25); }); break;
    case Transform::kLog1p: EachCell(view, [](double x) { return std::log1p(x); }); break;
    case Transform::kLog: Log2PlusOne(view, record); break;
    case Transform::kPresenceAbsence: EachCell(view, [](double x) { return x > 0 ? 1.0 : 0.0; }); break;
    case Transform::kArcsineSqrt: EachCell(view, [](double x) { return std::asin(std::sqrt(x)); }); break;
    case Transform::kRowTotal: DivideRows(view, AtLeastEpsilon(RowTotals(view))); break;
    case Transform::kRowMax: RowMax(view); break;
    case Transform::kColumnTotal: DivideColumns(view, AtLeastEpsilon(ColumnTotals(view))); break;
    case Transform::kColumnMax: ColumnMax(view); break;
    // Divides by the row's Euclidean length: 3, 4 has length 5 and becomes 0.6, 0.8. The cell is
    // widened to double before squaring, as the square of a large float would overflow a float.
    case Transform::kRowNorm: {
      std::vector<double> norms(view.rows(), 0.0);
      for (size_t i = 0; i < view.rows(); ++i)
        for (size_t j = 0; j < view.columns(); ++j) {
          const double x = view.at(i, j);
          norms[i] += x * x;
        }
      for (double& norm : norms) norm = std::max(std::sqrt(norm), DBL_EPSILON);
      DivideRows(view, norms);
      break;
    }
    // The division comes before the root: 1, 3 becomes 0.25, 0.75, then 0.5 and about 0.866, so
    // the squares of a row add up to 1.
    case Transform::kHellinger:
      DivideRows(view, AtLeastEpsilon(RowTotals(view)));
      EachCell(view, [](double x) { return std::sqrt(x); });
      break;
    // The order matters: the row totals are taken from cells already divided by their column
    // maxima.
    case Transform::kWisconsin:
      ColumnMax(view);
      DivideRows(view, AtLeastEpsilon(RowTotals(view)));
      break;
    case Transform::kChiSquare: ChiSquare(view); break;
    case Transform::kColumnStandardize: return ColumnStandardize(view, record);
  }
  return Status::OK();
}

// Neither NaN nor -0.0 counts as negative.
bool AnyNegative(const Table& table) {
  for (float value : table.values)
    if (value < 0) return true;
  return false;
}

}  // namespace

static Status ApplyAll(const std::vector<Transform>& transforms, Table* table, PreparationRecord* record);

// The order must match the enumerators of Transform: ParseTransformList casts a position here to
// the enum, and ApplyAll uses the enum value as an index. A new name needs its enumerator at the
// same position.
const std::vector<std::string>& TransformNames() {
  static const std::vector<std::string> names = {
      "sqrt",    "fourth-root", "log1p",        "log",       "pa",
      "arcsine-sqrt", "row-total", "row-max", "column-total", "column-max",
      "row-norm", "hellinger", "wisconsin", "chi-square", "column-standardize"};
  return names;
}

// Keeps the order of the list and any repeats, which are then applied again. On an unknown word,
// *transforms holds the words before it.
Status ParseTransformList(std::string_view list, std::vector<Transform>* transforms) {
  transforms->clear();
  const std::vector<std::string>& names = TransformNames();
  size_t start = 0;
  // `<=` lets the empty word after a trailing comma be seen and refused: "sqrt," gives start 5
  // with size 5. An empty list is refused in the same way, while "sqrt" ends the loop with start 5
  // above size 4.
  while (start <= list.size()) {
    size_t comma = list.find(',', start);
    if (comma == std::string_view::npos) comma = list.size();
    std::string_view word = list.substr(start, comma - start);
    while (!word.empty() && word.front() == ' ') word.remove_prefix(1);
    while (!word.empty() && word.back() == ' ') word.remove_suffix(1);
    size_t k = 0;
    while (k < names.size() && names[k] != word) ++k;
    if (k == names.size()) {
      std::string valid;
      for (size_t n = 0; n < names.size(); ++n) valid += (n ? ", " : "") + names[n];
      return Status::InvalidInput("--transform: " + Quote(word) + " is not a transformation; use " +
                                  valid + " (several separated by commas)");
    }
    transforms->push_back(static_cast<Transform>(k));
    start = comma + 1;
  }
  return Status::OK();
}

// Turns a failed allocation into a status. The table is changed in place, so after a failure it
// can already hold the results of earlier transforms.
Status ApplyTransforms(const std::vector<Transform>& transforms, Table* table, PreparationRecord* record) {
  try {
    return ApplyAll(transforms, table, record);
  } catch (const std::bad_alloc&) {
    return Status::OutOfMemory("not enough memory to transform the table");
  }
}

static Status ApplyAll(const std::vector<Transform>& transforms, Table* table, PreparationRecord* record) {
  // Without transforms nothing is scanned: the table is not touched.
  if (transforms.empty()) return Status::OK();
  View view{table};
  // Tracks whether the table holds negatives before each transform, so that a change can be put
  // down to the one that caused it.
  bool negative = AnyNegative(*table);
  for (Transform transform : transforms) {
    const std::string& name = TransformNames()[static_cast<size_t>(transform)];
    Status status = Apply(transform, name, view, record);
    if (!status.ok()) return status;
    record->transforms.push_back(name);
    // Checked after each transform, so the next never works on an infinity or NaN and the message
    // names the right step.
    for (float value : table->values)
      if (!std::isfinite(value))
        return Status::InvalidInput("--transform " + name +
                                    " gives values beyond the range of a 4-byte real");
    const bool nowNegative = AnyNegative(*table);
    // Only the first step from no negatives to some is recorded. A table negative from the start
    // sets nothing, unless a transform such as pa clears the negatives and a later one brings them
    // back.
    if (nowNegative && !negative && record->negativesFrom.empty()) record->negativesFrom = name;
    negative = nowNegative;
  }
  return Status::OK();
}

}  // namespace bcpolar
