// Pearson's r and Kendall's tau-b of every column of a table with every
// axis, at the cost of reading the table once.
//
// The floats are those of PearsonR and KendallTauB on each pair of vectors:
// every double that enters them is made by the same operations in the same
// order, and Kendall's counts are whole numbers, exact in double whichever
// way they are counted. What changes is the work shared: an axis's order,
// its ties and its centred scores are made once for all columns, a
// column's ranks, ties and centred values once for all axes, and the
// discordant pairs are counted with a Fenwick tree over the column's ranks
// (few distinct values in count data) as the rows are taken in axis order.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <utility>
#include <vector>

#include "bcpolar/interpret.h"
#include "interpret/interpret_threads.h"

namespace bcpolar {

namespace {

// Columns gathered from the row-major table together: one cache line of
// each row.
constexpr size_t kColumnsPerItem = 16;

double TiedPairsOfRun(size_t run) { return static_cast<double>(run) * static_cast<double>(run - 1) / 2; }

// What every column needs of one axis.
struct AxisOrder {
  bool finite = true;
  std::vector<int32_t> order;        // rows by ascending score
  std::vector<int32_t> runEnds;      // ends (in `order`) of the runs of equal scores
  double tiedPairs = 0;              // pairs tied in score
  std::vector<double> centred;       // score - mean, per row
  double squares = 0;                // sum of centred^2, in row order
};

AxisOrder MakeAxisOrder(const std::vector<float>& scores) {
  AxisOrder axis;
  const size_t n = scores.size();
  for (float s : scores)
    if (!std::isfinite(s)) axis.finite = false;
  if (!axis.finite) return axis;
  double mean = 0;
  for (float s : scores) mean += s;
  mean /= static_cast<double>(n);
  axis.centred.resize(n);
  for (size_t i = 0; i < n; ++i) {
    double d = static_cast<double>(scores[i]) - mean;
    axis.centred[i] = d;
    axis.squares += d * d;
  }
  std::vector<std::pair<float, int32_t>> keyed(n);
  for (size_t i = 0; i < n; ++i) keyed[i] = {scores[i], static_cast<int32_t>(i)};
  std::sort(keyed.begin(), keyed.end());
  axis.order.resize(n);
  for (size_t k = 0; k < n; ++k) {
    axis.order[k] = keyed[k].second;
    if (k + 1 == n || keyed[k + 1].first != keyed[k].first) axis.runEnds.push_back(static_cast<int32_t>(k + 1));
  }
  size_t start = 0;
  for (int32_t end : axis.runEnds) {
    axis.tiedPairs += TiedPairsOfRun(static_cast<size_t>(end) - start);
    start = static_cast<size_t>(end);
  }
  return axis;
}

// Per-thread working arrays, kept from column to column.
struct Scratch {
  std::vector<float> block;  // an item's columns, `rows` values each
  std::vector<float> column;
  std::vector<double> centred;
  std::vector<std::pair<float, int32_t>> keyed;
  std::vector<int32_t> rank;  // dense rank (from 1) of each row's value
  std::vector<uint32_t> tree; // Fenwick tree over the ranks
  std::vector<int32_t> runRanks;
  std::vector<int32_t> histogram;
};

// Kendall's tau-b of a column (its ranks, `distinct` of them, and its tied
// pairs) with an axis, both finite, as KendallTauB computes it.
double KendallOfRanks(Scratch* s, size_t distinct, double tiedColumn, const AxisOrder& axis) {
  const size_t n = axis.order.size();
  std::vector<uint32_t>& tree = s->tree;
  tree.assign(distinct + 1, 0);
  uint64_t discordant = 0, inserted = 0;
  double tiedBoth = 0;
  size_t start = 0;
  for (int32_t endIndex : axis.runEnds) {
    const size_t end = static_cast<size_t>(endIndex);
    // Rows before this run have a strictly smaller score: those with a
    // strictly larger value are discordant with each row of the run.
    for (size_t k = start; k < end; ++k) {
      uint64_t notAbove = 0;
      for (size_t r = static_cast<size_t>(s->rank[static_cast<size_t>(axis.order[k])]); r > 0; r &= r - 1)
        notAbove += tree[r];
      discordant += inserted - notAbove;
    }
    for (size_t k = start; k < end; ++k)
      for (size_t r = static_cast<size_t>(s->rank[static_cast<size_t>(axis.order[k])]); r <= distinct; r += r & (~r + 1))
        ++tree[r];
    inserted += end - start;
    if (end - start > 1) {
      // Rows tied in score: the pairs tied in value too.
      s->runRanks.clear();
      for (size_t k = start; k < end; ++k) s->runRanks.push_back(s->rank[static_cast<size_t>(axis.order[k])]);
      std::sort(s->runRanks.begin(), s->runRanks.end());
      size_t run = 1;
      for (size_t k = 1; k <= s->runRanks.size(); ++k) {
        if (k < s->runRanks.size() && s->runRanks[k] == s->runRanks[k - 1]) {
          ++run;
          continue;
        }
        tiedBoth += TiedPairsOfRun(run);
        run = 1;
      }
    }
    start = end;
  }
  // The expression of KendallTauB, on the same whole numbers.
  const double all = static_cast<double>(n) * static_cast<double>(n - 1) / 2;
  const double tiedX = tiedColumn, tiedY = axis.tiedPairs;
  double denominator = (all - tiedX) * (all - tiedY);
  if (!(denominator > 0)) return NAN;
  double difference = all - tiedX - tiedY + tiedBoth - 2 * static_cast<double>(discordant);
  return std::clamp(difference / std::sqrt(denominator), -1.0, 1.0);
}

// Counts, the usual columns: when every value is a whole number within
// kMostWholeRange of the smallest, the dense ranks (from 1) and the pairs
// tied in value come from a histogram instead of a sort. False otherwise.
constexpr float kMostWholeRange = 65536;
bool RankWholeNumbers(const std::vector<float>& column, Scratch* s, size_t* distinct, double* tied) {
  float low = column[0], high = column[0];
  for (float v : column) {
    if (v != std::floor(v)) return false;
    low = std::min(low, v);
    high = std::max(high, v);
  }
  if (!(high - low < kMostWholeRange)) return false;
  const size_t range = static_cast<size_t>(high - low) + 1;
  std::vector<int32_t>& count = s->histogram;
  count.assign(range, 0);
  for (float v : column) ++count[static_cast<size_t>(v - low)];
  // count[v] becomes the rank of v; the runs of equal values are the counts.
  int32_t rank = 0;
  for (int32_t& c : count) {
    if (c == 0) continue;
    *tied += TiedPairsOfRun(static_cast<size_t>(c));
    c = ++rank;
  }
  *distinct = static_cast<size_t>(rank);
  s->rank.resize(column.size());
  for (size_t i = 0; i < column.size(); ++i) s->rank[i] = count[static_cast<size_t>(column[i] - low)];
  return true;
}

AxisCorrelations CorrelateColumn(const std::vector<float>& column, const AxisScores& scores,
                                 const std::vector<AxisOrder>& axes, Scratch* s) {
  const size_t n = column.size();
  bool finite = n >= 2;
  for (float v : column)
    if (!std::isfinite(v)) finite = false;
  for (const AxisOrder& axis : axes)
    if (!axis.finite) finite = false;
  if (!finite) return CorrelateWithAxes(column, scores);

  // The column's mean and centred values, as PearsonR makes them.
  double mean = 0;
  for (float v : column) mean += v;
  mean /= static_cast<double>(n);
  s->centred.resize(n);
  double squares = 0;
  for (size_t i = 0; i < n; ++i) {
    double d = static_cast<double>(column[i]) - mean;
    s->centred[i] = d;
    squares += d * d;
  }
  // Dense ranks and the pairs tied in value.
  size_t distinct = 0;
  double tiedColumn = 0;
  if (!RankWholeNumbers(column, s, &distinct, &tiedColumn)) {
    s->keyed.resize(n);
    for (size_t i = 0; i < n; ++i) s->keyed[i] = {column[i], static_cast<int32_t>(i)};
    std::sort(s->keyed.begin(), s->keyed.end());
    s->rank.resize(n);
    size_t run = 0;
    for (size_t k = 0; k < n; ++k) {
      if (k == 0 || s->keyed[k].first != s->keyed[k - 1].first) {
        if (run > 0) tiedColumn += TiedPairsOfRun(run);
        ++distinct;
        run = 0;
      }
      ++run;
      s->rank[static_cast<size_t>(s->keyed[k].second)] = static_cast<int32_t>(distinct);
    }
    tiedColumn += TiedPairsOfRun(run);
  }

  AxisCorrelations result;
  for (const AxisOrder& axis : axes) {
    double products = 0;
    for (size_t i = 0; i < n; ++i) products += s->centred[i] * axis.centred[i];
    double r = !(squares > 0) || !(axis.squares > 0)
                   ? NAN
                   : std::clamp(products / std::sqrt(squares * axis.squares), -1.0, 1.0);
    result.pearson.push_back(static_cast<float>(r));
    result.kendall.push_back(static_cast<float>(KendallOfRanks(s, distinct, tiedColumn, axis)));
  }
  return result;
}

}  // namespace

Status CorrelateColumnsWithAxes(const std::vector<float>& values, size_t rows, size_t columns,
                                const AxisScores& scores, const InterpretControl& control,
                                std::vector<AxisCorrelations>* correlations) {
  correlations->clear();
  if (values.size() != rows * columns)
    return Status::InvalidInput("the table has " + std::to_string(values.size()) + " values, " +
                                std::to_string(rows) + " x " + std::to_string(columns) + " expected");
  for (size_t a = 0; a < scores.size(); ++a)
    if (scores[a].size() != rows)
      return Status::InvalidInput("axis " + std::to_string(a + 1) + " has " + std::to_string(scores[a].size()) +
                                  " scores for " + std::to_string(rows) + " rows");
  interpret::StopFlag stop(control);
  std::vector<AxisOrder> axes(scores.size());
  if (!interpret::ForEachItem(scores.size(), control, &stop,
                              [&](size_t a, int32_t) { axes[a] = MakeAxisOrder(scores[a]); }))
    return Status::Cancelled();

  std::vector<AxisCorrelations> result(columns);
  // Whole cache lines of columns per item, unless that leaves too few items
  // for the threads (a long table of few columns).
  size_t perItem = kColumnsPerItem;
  const size_t threads = static_cast<size_t>(interpret::ItemThreads(control, columns));
  while (perItem > 1 && (columns + perItem - 1) / perItem < 4 * threads) perItem /= 2;
  const size_t items = (columns + perItem - 1) / perItem;
  std::vector<Scratch> scratch(static_cast<size_t>(interpret::ItemThreads(control, items)));
  const bool done = interpret::ForEachItem(items, control, &stop, [&](size_t item, int32_t worker) {
    Scratch& s = scratch[static_cast<size_t>(worker)];
    const size_t first = item * perItem;
    const size_t width = std::min(perItem, columns - first);
    s.block.resize(width * rows);
    for (size_t i = 0; i < rows; ++i) {
      const float* row = values.data() + i * columns + first;
      for (size_t c = 0; c < width; ++c) s.block[c * rows + i] = row[c];
    }
    for (size_t c = 0; c < width; ++c) {
      if (stop.Check()) return;
      s.column.assign(s.block.begin() + static_cast<ptrdiff_t>(c * rows),
                      s.block.begin() + static_cast<ptrdiff_t>((c + 1) * rows));
      result[first + c] = CorrelateColumn(s.column, scores, axes, &s);
    }
  });
  if (!done) return Status::Cancelled();
  *correlations = std::move(result);
  return Status::OK();
}

}  // namespace bcpolar
