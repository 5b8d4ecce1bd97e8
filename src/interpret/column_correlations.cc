// Pearson's r and Kendall's tau-b of every column of a table with every
// axis, at the cost of reading the table once.
//
// The floats are those of PearsonR and KendallTauB on each pair of vectors:
// every double that enters them is made by the same operations in the same
// order, and Kendall's counts are whole numbers, exact in double whichever
// way they are counted. What changes is the work shared: an axis's order,
// its ties and its centred scores are made once for all columns, a
// column's ranks and ties once for all axes, and the sums of Pearson's r
// of eight columns side by side, each in a lane of a vector.
//
// Community columns are mostly zeros. The zeros of a column are one tie
// class, so its pairs with the other rows need no search: a row of value v
// and axis score s is discordant with the zeros scored above s when v > 0
// and with those scored below s when v < 0, and those counts are the rows
// above (or below) s on the whole axis less the non-zero rows there. Only
// the non-zero rows are ranked and taken in axis order, and the discordant
// pairs among them counted from the ranks of the rows before (a Fenwick
// tree, or counts by blocks of ranks when there are few).
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <utility>
#include <vector>

#include "bcpolar/interpret.h"
#include "interpret/interpret_threads.h"
#include "interpret/vector_paths.h"

namespace bcpolar {

namespace {

// Columns gathered from the row-major table together: one cache line of
// each row.
constexpr size_t kColumnsPerItem = 16;

uint64_t TiedPairsOfRun(uint64_t run) { return run < 2 ? 0 : run * (run - 1) / 2; }

// What every column needs of one axis.
struct AxisOrder {
  bool finite = true;
  std::vector<int32_t> order;     // rows by ascending score
  std::vector<int32_t> position;  // position of each row in `order`
  std::vector<int32_t> runStart;  // per position: where its run of equal scores starts
  std::vector<int32_t> runEnd;    // per position: where that run ends
  uint64_t tiedPairs = 0;         // pairs tied in score
  std::vector<double> centred;    // score - mean, per row
  double squares = 0;             // sum of centred^2, in row order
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
  axis.position.resize(n);
  axis.runStart.resize(n);
  axis.runEnd.resize(n);
  size_t start = 0;
  for (size_t k = 0; k < n; ++k) {
    axis.order[k] = keyed[k].second;
    axis.position[static_cast<size_t>(keyed[k].second)] = static_cast<int32_t>(k);
    if (k + 1 == n || keyed[k + 1].first != keyed[k].first) {
      for (size_t p = start; p <= k; ++p) {
        axis.runStart[p] = static_cast<int32_t>(start);
        axis.runEnd[p] = static_cast<int32_t>(k + 1);
      }
      axis.tiedPairs += TiedPairsOfRun(k + 1 - start);
      start = k + 1;
    }
  }
  return axis;
}

// The dense ranks of a column's non-zero values and its pairs tied in value.
struct ColumnRanks {
  size_t nonZero = 0;   // rows whose value is not 0 (of either sign)
  size_t distinct = 0;  // distinct non-zero values: ranks 1..distinct
  size_t negative = 0;  // of them below 0: ranks 1..negative
  uint64_t tiedPairs = 0;
};

// The ranks of the rows taken so far, asked how many are at most r.
// A Fenwick tree: O(log d) for each question and each row added.
class FenwickCounts {
 public:
  void Reset(size_t distinct) {
    distinct_ = distinct;
    tree_.assign(distinct + 1, 0);
  }
  uint64_t NotAbove(size_t r) const {
    uint64_t count = 0;
    for (size_t t = r; t > 0; t &= t - 1) count += tree_[t];
    return count;
  }
  void Insert(size_t r) {
    for (size_t t = r; t <= distinct_; t += t & (~t + 1)) ++tree_[t];
  }

 private:
  size_t distinct_ = 0;
  std::vector<uint32_t> tree_;
};

// The same for few distinct ranks, by blocks of kBlock ranks: for each
// rank the count of the rows taken at most that rank within its block, and
// for each block the count of the rows in the blocks before it. A question
// reads one of each; a row added raises the rest of its block and the
// later blocks: short loops of a fixed length, on vectors, without the
// branches of a tree's walk. Counts of 16 bits (up to 65,535 rows) fit
// many to a vector.
template <typename Count>
class BlockedCounts {
 public:
  static constexpr size_t kBlock = 32;
  // Blocks whose counts one 256-bit vector holds.
  static constexpr size_t kBlockStep = 32 / sizeof(Count);
  void Reset(size_t distinct) {
    // Whole vectors of blocks: the counts of the blocks past the last are
    // raised but never read.
    const size_t blocks = distinct / kBlock + 1;
    blocks_ = static_cast<Count>((blocks + kBlockStep - 1) / kBlockStep * kBlockStep);
    within_.assign(blocks * kBlock, 0);
    before_.assign(blocks_, 0);
  }
  inline __attribute__((always_inline)) uint64_t NotAbove(size_t r) const {
    return static_cast<uint64_t>(before_[r / kBlock]) + within_[r];
  }
  inline __attribute__((always_inline)) void Insert(size_t r) {
    const Count from = static_cast<Count>(r % kBlock);
    Count* within = within_.data() + r / kBlock * kBlock;
    for (Count x = 0; x < kBlock; ++x) within[x] = static_cast<Count>(within[x] + (x >= from));
    // Block numbers in the counts' own width, so that the loop stays in it.
    const Count block = static_cast<Count>(r / kBlock), blocks = blocks_;
    Count* before = before_.data();
    for (Count b = 0; b < blocks; ++b) before[b] = static_cast<Count>(before[b] + (b > block));
  }

 private:
  Count blocks_ = 0;
  std::vector<Count> within_, before_;
};

// Distinct ranks up to which BlockedCounts is the faster (and its block
// numbers fit its counts).
constexpr size_t kMostBlockedRanks = 4096;

// Columns whose Pearson sums are taken side by side, one in each lane of a
// vector (SumGroupLanes).
constexpr size_t kGroupColumns = 8;
// (Only the vector paths, inlined, pass them: no ABI carries them.)
#pragma GCC diagnostic ignored "-Wpsabi"
typedef double GroupLanes __attribute__((vector_size(kGroupColumns * sizeof(double)), aligned(sizeof(double))));
typedef float GroupFloats __attribute__((vector_size(kGroupColumns * sizeof(float)), aligned(sizeof(float))));

// The Pearson sums of a group's columns.
struct GroupSums {
  double squares[kGroupColumns];  // of each column's centred values
  std::vector<double> products;   // [a * kGroupColumns + c]: column c's centred values times axis a's
};

// Per-thread working arrays, kept from column to column. Each on cache
// lines of its own: the workers' scratch lies side by side in one vector,
// and the sizes and sums written as a column is ranked would otherwise
// move the neighbours' lines between the processors (false sharing).
struct alignas(128) Scratch {
  std::vector<float> block;      // an item's columns, `rows` values each
  std::vector<float> staged;     // a group's columns, kGroupColumns values of each row
  GroupSums sums;
  std::vector<int32_t> rows;     // the non-zero rows, in row order
  std::vector<int32_t> rank;     // per row: its value's dense rank, 0 for a zero
  std::vector<uint64_t> keys;    // the non-zero values' order keys with their rows
  std::vector<uint64_t> sorted;  // the radix sort's second array
  std::vector<int32_t> histogram;
  std::vector<uint64_t> marks;   // a bit per axis position holding a non-zero row
  std::vector<int32_t> positions;  // the non-zero rows' positions in axis order
  FenwickCounts fenwick;         // the ranks of the rows taken in axis order
  BlockedCounts<uint16_t> blocked16;  // for up to 65,535 non-zero rows
  std::vector<int32_t> runRanks;
};

// Counts, the usual columns: when every non-zero value is a whole number
// within kMostWholeRange of the smallest, the ranks come from a histogram
// instead of a sort. False otherwise.
constexpr float kMostWholeRange = 65536;
bool RankWholeNumbers(const float* column, Scratch* s, ColumnRanks* ranks) {
  if (s->rows.empty()) return true;
  float low = column[s->rows[0]], high = low;
  for (int32_t i : s->rows) {
    const float v = column[i];
    if (v != std::floor(v)) return false;
    low = std::min(low, v);
    high = std::max(high, v);
  }
  if (!(high - low < kMostWholeRange)) return false;
  const size_t range = static_cast<size_t>(high - low) + 1;
  std::vector<int32_t>& count = s->histogram;
  count.assign(range, 0);
  for (int32_t i : s->rows) ++count[static_cast<size_t>(column[i] - low)];
  // count[v] becomes the rank of v; the runs of equal values are the counts.
  int32_t rank = 0;
  for (size_t v = 0; v < range; ++v) {
    if (count[v] == 0) continue;
    ranks->tiedPairs += TiedPairsOfRun(static_cast<uint64_t>(count[v]));
    if (low + static_cast<float>(v) < 0) ++ranks->negative;
    count[v] = ++rank;
  }
  ranks->distinct = static_cast<size_t>(rank);
  for (int32_t i : s->rows) s->rank[static_cast<size_t>(i)] = count[static_cast<size_t>(column[i] - low)];
  return true;
}

// Sorts the keys by their high 32 bits (a radix sort, a byte at a time,
// skipping the bytes all keys share); the order of equal high halves is
// left as it comes.
void SortByHighHalf(std::vector<uint64_t>* keys, std::vector<uint64_t>* spare) {
  const size_t count = keys->size();
  uint32_t histogram[4][256] = {};
  for (uint64_t key : *keys)
    for (int b = 0; b < 4; ++b) ++histogram[b][(key >> (32 + 8 * b)) & 0xff];
  spare->resize(count);
  for (int b = 0; b < 4; ++b) {
    uint32_t* h = histogram[b];
    if (h[((*keys)[0] >> (32 + 8 * b)) & 0xff] == count) continue;  // one value of this byte
    uint32_t offset = 0;
    for (int v = 0; v < 256; ++v) {
      const uint32_t c = h[v];
      h[v] = offset;
      offset += c;
    }
    uint64_t* out = spare->data();
    for (uint64_t key : *keys) out[h[(key >> (32 + 8 * b)) & 0xff]++] = key;
    keys->swap(*spare);
  }
}

// Any finite values: sorted by a key whose unsigned order is the floats'
// order (non-zero values only, so the two zeros never meet), the row in the
// low half.
void RankBySorting(const float* column, Scratch* s, ColumnRanks* ranks) {
  s->keys.resize(s->rows.size());
  for (size_t k = 0; k < s->rows.size(); ++k) {
    uint32_t bits;
    std::memcpy(&bits, &column[s->rows[k]], sizeof bits);
    bits = bits & 0x80000000u ? ~bits : bits | 0x80000000u;
    s->keys[k] = static_cast<uint64_t>(bits) << 32 | static_cast<uint32_t>(s->rows[k]);
  }
  SortByHighHalf(&s->keys, &s->sorted);
  uint64_t run = 0;
  uint32_t previous = 0;
  for (size_t k = 0; k < s->keys.size(); ++k) {
    const uint32_t bits = static_cast<uint32_t>(s->keys[k] >> 32);
    if (k == 0 || bits != previous) {
      ranks->tiedPairs += TiedPairsOfRun(run);
      run = 0;
      ++ranks->distinct;
      if (!(bits & 0x80000000u)) ++ranks->negative;
      previous = bits;
    }
    ++run;
    s->rank[static_cast<uint32_t>(s->keys[k])] = static_cast<int32_t>(ranks->distinct);
  }
  ranks->tiedPairs += TiedPairsOfRun(run);
}

ColumnRanks RankColumn(const float* column, size_t n, Scratch* s) {
  s->rank.assign(n, 0);
  // Every row written, the count moved on by the non-zero ones: no branch
  // to mispredict on the scattered zeros.
  s->rows.resize(n);
  size_t nonZero = 0;
  for (size_t i = 0; i < n; ++i) {
    s->rows[nonZero] = static_cast<int32_t>(i);
    nonZero += column[i] != 0;
  }
  s->rows.resize(nonZero);
  ColumnRanks ranks;
  ranks.nonZero = s->rows.size();
  if (!RankWholeNumbers(column, s, &ranks)) {
    ranks = ColumnRanks();
    ranks.nonZero = s->rows.size();
    RankBySorting(column, s, &ranks);
  }
  ranks.tiedPairs += TiedPairsOfRun(n - ranks.nonZero);  // the zeros
  return ranks;
}

// What the walk of the non-zero rows in axis order counts.
struct RunCounts {
  uint64_t discordant = 0;           // discordant pairs with a non-zero row
  uint64_t tiedBothNonZero = 0;      // pairs of non-zero rows tied in score and value
  uint64_t tiedAxisWithNonZero = 0;  // pairs tied in score with a non-zero row
};

// Walks the non-zero rows (s->positions, in axis order) run by run of
// equal scores, `counter` holding the ranks of the rows before the run.
template <typename Counter>
inline __attribute__((always_inline)) RunCounts CountRuns(Scratch* s, const ColumnRanks& ranks,
                                                          const AxisOrder& axis, Counter* counter) {
  const size_t n = axis.order.size(), m = ranks.nonZero;
  counter->Reset(ranks.distinct);
  uint64_t discordant = 0, inserted = 0, tiedBothNonZero = 0, tiedAxisWithNonZero = 0;
  for (size_t first = 0; first < m;) {
    // The non-zero rows of one run of equal scores.
    const int32_t runStart = axis.runStart[static_cast<size_t>(s->positions[first])];
    size_t last = first + 1;
    while (last < m && axis.runStart[static_cast<size_t>(s->positions[last])] == runStart) ++last;
    const size_t start = static_cast<size_t>(runStart);
    const size_t end = static_cast<size_t>(axis.runEnd[static_cast<size_t>(s->positions[first])]);
    const uint64_t count = last - first;
    // Zeros scored below and above the run.
    const uint64_t zerosBelow = start - inserted;
    const uint64_t zerosAbove = (n - end) - (m - inserted - count);
    for (size_t k = first; k < last; ++k) {
      const size_t r = static_cast<size_t>(s->rank[static_cast<size_t>(axis.order[static_cast<size_t>(s->positions[k])])]);
      // Non-zero rows before this run have a strictly smaller score: those
      // with a strictly larger value are discordant with this row.
      discordant += inserted - counter->NotAbove(r);
      discordant += r > ranks.negative ? zerosAbove : zerosBelow;
    }
    for (size_t k = first; k < last; ++k)
      counter->Insert(static_cast<size_t>(s->rank[static_cast<size_t>(axis.order[static_cast<size_t>(s->positions[k])])]));
    inserted += count;
    if (end - start > 1) {
      // Of the pairs tied in score, those with a non-zero row; and of those
      // the pairs tied in value too.
      tiedAxisWithNonZero += TiedPairsOfRun(end - start) - TiedPairsOfRun(end - start - count);
      if (count > 1) {
        s->runRanks.clear();
        for (size_t k = first; k < last; ++k)
          s->runRanks.push_back(s->rank[static_cast<size_t>(axis.order[static_cast<size_t>(s->positions[k])])]);
        std::sort(s->runRanks.begin(), s->runRanks.end());
        uint64_t run = 1;
        for (size_t k = 1; k <= s->runRanks.size(); ++k) {
          if (k < s->runRanks.size() && s->runRanks[k] == s->runRanks[k - 1]) {
            ++run;
            continue;
          }
          tiedBothNonZero += TiedPairsOfRun(run);
          run = 1;
        }
      }
    }
    first = last;
  }
  RunCounts counts;
  counts.discordant = discordant;
  counts.tiedBothNonZero = tiedBothNonZero;
  counts.tiedAxisWithNonZero = tiedAxisWithNonZero;
  return counts;
}

// CountRuns with 16-bit counts by blocks, on the widest vectors the
// processor has (the counts are whole numbers: the same on any path).
RunCounts PortableShortCountRuns(Scratch* s, const ColumnRanks& ranks, const AxisOrder& axis) {
  return CountRuns(s, ranks, axis, &s->blocked16);
}
using ShortCountRunsFunction = RunCounts (*)(Scratch*, const ColumnRanks&, const AxisOrder&);
#if defined(__x86_64__) || defined(__i386__)
__attribute__((target("avx2"))) RunCounts Avx2ShortCountRuns(Scratch* s, const ColumnRanks& ranks,
                                                              const AxisOrder& axis) {
  return CountRuns(s, ranks, axis, &s->blocked16);
}
ShortCountRunsFunction ProcessorShortCountRuns() {
  return interpret::UseAvx2() ? Avx2ShortCountRuns : PortableShortCountRuns;
}
#else
ShortCountRunsFunction ProcessorShortCountRuns() { return PortableShortCountRuns; }
#endif

RunCounts ShortCountRuns(Scratch* s, const ColumnRanks& ranks, const AxisOrder& axis) {
  return ProcessorShortCountRuns()(s, ranks, axis);
}

// Kendall's tau-b of a ranked column with an axis, both finite, as
// KendallTauB computes it.
double KendallOfRanks(Scratch* s, const ColumnRanks& ranks, const AxisOrder& axis) {
  const size_t n = axis.order.size(), m = ranks.nonZero;
  // The non-zero rows in axis order: their positions marked in a bit set,
  // read back in increasing order.
  std::vector<uint64_t>& marks = s->marks;
  marks.assign((n + 63) / 64, 0);
  for (int32_t i : s->rows) {
    const uint32_t p = static_cast<uint32_t>(axis.position[static_cast<size_t>(i)]);
    marks[p >> 6] |= uint64_t{1} << (p & 63);
  }
  s->positions.resize(m);
  size_t filled = 0;
  for (size_t w = 0; w < marks.size(); ++w)
    for (uint64_t bits = marks[w]; bits != 0; bits &= bits - 1)
      s->positions[filled++] = static_cast<int32_t>(w * 64 + static_cast<size_t>(__builtin_ctzll(bits)));

  const RunCounts counts = ranks.distinct <= kMostBlockedRanks && ranks.nonZero <= UINT16_MAX
                               ? ShortCountRuns(s, ranks, axis)
                               : CountRuns(s, ranks, axis, &s->fenwick);
  const uint64_t discordant = counts.discordant, tiedBothNonZero = counts.tiedBothNonZero,
                 tiedAxisWithNonZero = counts.tiedAxisWithNonZero;
  // Pairs of zeros tied in score: every pair tied in score without a
  // non-zero row.
  const uint64_t tiedBoth = tiedBothNonZero + (axis.tiedPairs - tiedAxisWithNonZero);
  // The expression of KendallTauB, on the same whole numbers.
  const double all = static_cast<double>(n) * static_cast<double>(n - 1) / 2;
  const double tiedX = static_cast<double>(ranks.tiedPairs), tiedY = static_cast<double>(axis.tiedPairs);
  double denominator = (all - tiedX) * (all - tiedY);
  if (!(denominator > 0)) return NAN;
  double difference = all - tiedX - tiedY + static_cast<double>(tiedBoth) - 2 * static_cast<double>(discordant);
  return std::clamp(difference / std::sqrt(denominator), -1.0, 1.0);
}

// The sums of PearsonR for a group of columns side by side, one column in
// each lane of a vector: its mean, then its centred values' squares and
// their products with each axis's centred scores, every sum its own chain
// in row order, as PearsonR adds it (the lanes never meet). `staged` holds
// kGroupColumns values of each row.
template <int kPath>
inline __attribute__((always_inline)) void SumGroupLanes(const float* staged, size_t n,
                                                         const std::vector<AxisOrder>& axes, GroupSums* out) {
  GroupLanes mean = {};
  for (size_t i = 0; i < n; ++i) {
    GroupFloats v;
    std::memcpy(&v, staged + i * kGroupColumns, sizeof v);
    mean += __builtin_convertvector(v, GroupLanes);
  }
  mean /= static_cast<double>(n);
  const size_t axisCount = axes.size();
  for (size_t a = 0; a < axisCount; a += 3) {
    const size_t width = std::min<size_t>(3, axisCount - a);
    const double* y0 = axes[a].centred.data();
    const double* y1 = width > 1 ? axes[a + 1].centred.data() : y0;
    const double* y2 = width > 2 ? axes[a + 2].centred.data() : y0;
    GroupLanes squares = {}, p0 = {}, p1 = {}, p2 = {};
    for (size_t i = 0; i < n; ++i) {
      GroupFloats v;
      std::memcpy(&v, staged + i * kGroupColumns, sizeof v);
      const GroupLanes d = __builtin_convertvector(v, GroupLanes) - mean;
      squares += d * d;
      p0 += d * y0[i];
      p1 += d * y1[i];
      p2 += d * y2[i];
    }
    const GroupLanes products[3] = {p0, p1, p2};
    for (size_t c = 0; c < kGroupColumns; ++c) {
      if (a == 0) out->squares[c] = squares[c];
      for (size_t b = 0; b < width; ++b) out->products[(a + b) * kGroupColumns + c] = products[b][c];
    }
  }
}

void PortableSumGroup(const float* staged, size_t n, const std::vector<AxisOrder>& axes, GroupSums* out) {
  SumGroupLanes<0>(staged, n, axes, out);
}
using SumGroupFunction = void (*)(const float*, size_t, const std::vector<AxisOrder>&, GroupSums*);
#if defined(__x86_64__) || defined(__i386__)
__attribute__((target("avx2"))) void Avx2SumGroup(const float* staged, size_t n, const std::vector<AxisOrder>& axes,
                                                  GroupSums* out) {
  SumGroupLanes<1>(staged, n, axes, out);
}
__attribute__((target("avx512f"))) void Avx512SumGroup(const float* staged, size_t n,
                                                       const std::vector<AxisOrder>& axes, GroupSums* out) {
  SumGroupLanes<2>(staged, n, axes, out);
}
SumGroupFunction ProcessorSumGroup() {
  return interpret::UseAvx512() ? Avx512SumGroup : interpret::UseAvx2() ? Avx2SumGroup : PortableSumGroup;
}
#else
SumGroupFunction ProcessorSumGroup() { return PortableSumGroup; }
#endif

// The correlations of one column, its Pearson sums in lane `lane` of
// `sums` (SumGroupLanes over its group).
AxisCorrelations CorrelateColumn(const float* column, size_t n, const AxisScores& scores,
                                 const std::vector<AxisOrder>& axes, const GroupSums& sums, size_t lane,
                                 Scratch* s) {
  bool finite = n >= 2;
  for (size_t i = 0; i < n; ++i)
    if (!std::isfinite(column[i])) finite = false;
  for (const AxisOrder& axis : axes)
    if (!axis.finite) finite = false;
  if (!finite) return CorrelateWithAxes(std::vector<float>(column, column + n), scores);

  const ColumnRanks ranks = RankColumn(column, n, s);

  AxisCorrelations result;
  const size_t axisCount = axes.size();
  result.pearson.resize(axisCount);
  result.kendall.resize(axisCount);
  const double squares = sums.squares[lane];
  for (size_t a = 0; a < axisCount; ++a) {
    const AxisOrder& axis = axes[a];
    const double product = sums.products[a * kGroupColumns + lane];
    double r = !(squares > 0) || !(axis.squares > 0) ? NAN
                                                     : std::clamp(product / std::sqrt(squares * axis.squares), -1.0, 1.0);
    result.pearson[a] = static_cast<float>(r);
  }
  for (size_t a = 0; a < axisCount; ++a)
    result.kendall[a] = static_cast<float>(KendallOfRanks(s, ranks, axes[a]));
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

  bool allAxesFinite = true;
  for (const AxisOrder& axis : axes) allAxesFinite = allAxesFinite && axis.finite;
  const SumGroupFunction sumGroup = ProcessorSumGroup();
  std::vector<AxisCorrelations> result(columns);
  // Whole cache lines of columns per item, unless that leaves too few items
  // for the threads (a long table of few columns).
  size_t perItem = kColumnsPerItem;
  const size_t threads = static_cast<size_t>(interpret::ItemThreads(control, columns));
  while (perItem > 1 && (columns + perItem - 1) / perItem < 8 * threads) perItem /= 2;
  const size_t items = (columns + perItem - 1) / perItem;
  std::vector<Scratch> scratch(static_cast<size_t>(interpret::ItemThreads(control, items)));
  const bool done = interpret::ForEachItem(items, control, &stop, [&](size_t item, int32_t worker) {
    Scratch& s = scratch[static_cast<size_t>(worker)];
    const size_t first = item * perItem;
    const size_t width = std::min(perItem, columns - first);
    s.block.resize(width * rows);
    // A few rows at a time, so that the writes run along each column.
    constexpr size_t kRowsPerStep = 16;
    for (size_t i0 = 0; i0 < rows; i0 += kRowsPerStep) {
      const size_t i1 = std::min(rows, i0 + kRowsPerStep);
      for (size_t c = 0; c < width; ++c) {
        float* out = s.block.data() + c * rows;
        for (size_t i = i0; i < i1; ++i) out[i] = values[i * columns + first + c];
      }
    }
    s.sums.products.resize(axes.size() * kGroupColumns);
    for (size_t group = 0; group < width; group += kGroupColumns) {
      const size_t inGroup = std::min(kGroupColumns, width - group);
      if (allAxesFinite) {
        s.staged.resize(rows * kGroupColumns);
        float* staged = s.staged.data();
        // From the item's columns just gathered, which are in cache, rather
        // than from the table a row apart again.
        const float* block = s.block.data() + group * rows;
        for (size_t i = 0; i < rows; ++i, staged += kGroupColumns) {
          for (size_t c = 0; c < inGroup; ++c) staged[c] = block[c * rows + i];
          for (size_t c = inGroup; c < kGroupColumns; ++c) staged[c] = 0;
        }
        sumGroup(s.staged.data(), rows, axes, &s.sums);
      }
      for (size_t c = group; c < group + inGroup; ++c) {
        if (stop.Check()) return;
        result[first + c] = CorrelateColumn(s.block.data() + c * rows, rows, scores, axes, s.sums, c - group, &s);
      }
    }
  });
  if (!done) return Status::Cancelled();
  *correlations = std::move(result);
  return Status::OK();
}

}  // namespace bcpolar
