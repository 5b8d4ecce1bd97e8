// Endpoint methods 1 to 3. Every stored value is a float; each formula is
// evaluated in double from float operands and the result rounded when it
// is stored. The running sums are sound sums (base/sound_sum.h).
//
// The per-row and per-pair sums may be computed on several threads; the
// choice among them is always made on the calling thread, in row and pair
// order, with the comparisons of the one-thread loop, so that the tie rules
// and the statistics come out the same for any number of threads.
#include <atomic>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <new>
#include <thread>

#include "base/sound_sum.h"
#include "errors/error_report.h"
#include "ordination/endpoint_sums.h"
#include "ordination/ordination.h"
#include "ordination/row_block.h"
#include "ordination/wide_row_sums.h"
#include "base/ordination_state.h"
#include "ordination/worker_threads.h"
#include "base/gauge.h"

namespace bcpolar {
namespace {

constexpr int32_t kOriginal = 1;
constexpr int32_t kVarianceRegression = 2;
constexpr int32_t kMinimumDeviation = 3;

// Distances at or below this are left out of the variance of method 2 (the
// row's own zero distance among them).
constexpr float kSpreadThreshold = 0.001f;

// Below this many distance reads a loop stays on one thread: handing the
// work to the threads would cost more than they gain (variance regression
// at 500 rows: 0.6 ms on one thread, 0.4 ms on 15; at 250 rows, 0.17 ms
// against 0.19 to 0.26 ms).
constexpr uint64_t kMinimumParallelWork = uint64_t{1} << 19;

// Rows whose sums advance together in RowSums.
constexpr size_t kInterleavedRows = 8;
// Rows whose sums one work item of method 1 takes: the 32 that the wide
// registers hold at once.
constexpr size_t kSummedRows = 32;
// Rows or candidates whose two sound sums (four running values each)
// advance together in RowSpreads and RegressionCoefficients.
constexpr size_t kInterleavedPairs = 4;

}  // namespace

// Each row's sum is the sound sum of RowSum. Several rows advance together
// so that their additions, each waiting on its own row's previous one,
// overlap: up to 32 in the lanes of wide registers where the processor has
// them, else eight.
void RowSums(RunContext* run, const float* distances, size_t n, size_t begin, size_t end,
             float* sums) {
  size_t i = begin;
  if (HaveWideRowSums()) {
    // 32, 16 or 8 rows side by side in the lanes of wide registers.
    for (size_t count = 32; count >= 8; count /= 2) {
      for (; i + count <= end; i += count) {
        SoundSum partial[32];
        WideRowSums(distances, n, i, count, partial);
        for (size_t r = 0; r < count; ++r)
          sums[i + r] = SoundValue(run, partial[r], RunningSum::kRowDistanceSums);
      }
    }
  }
  for (; i + kInterleavedRows <= end; i += kInterleavedRows) {
    SoundSum partial[kInterleavedRows];
    const float* rows = distances + i * n;
    for (size_t j = 0; j < n; ++j)
      for (size_t r = 0; r < kInterleavedRows; ++r) partial[r].Add(rows[r * n + j]);
    for (size_t r = 0; r < kInterleavedRows; ++r)
      sums[i + r] = SoundValue(run, partial[r], RunningSum::kRowDistanceSums);
  }
  for (; i < end; ++i) sums[i] = RowSum(run, distances + i * n, n);
}

namespace {

// The spread of a row from its count of distances above the threshold and
// their sums.
float SpreadOf(RunContext* run, int64_t m, const SoundSum& sum, const SoundSum& squares) {
  if (m == 0) return std::numeric_limits<float>::quiet_NaN();
  const float s = SoundValue(run, sum, RunningSum::kVarianceRegressionSums);
  const float q = SoundValue(run, squares, RunningSum::kVarianceRegressionSums);
  return static_cast<float>(static_cast<double>(q) -
                            static_cast<double>(s) * s / static_cast<double>(m));
}

// RowSpread of rows [begin, end) into spreads[begin..end): four rows
// advance together, as in RowSums, each row's sums in its own column order.
void RowSpreads(RunContext* run, const float* distances, size_t n, size_t begin, size_t end,
                float* spreads) {
  size_t i = begin;
  for (; i + kInterleavedPairs <= end; i += kInterleavedPairs) {
    SoundSum sum[kInterleavedPairs], squares[kInterleavedPairs];
    int64_t m[kInterleavedPairs] = {};
    const float* rows = distances + i * n;
    for (size_t j = 0; j < n; ++j) {
      for (size_t r = 0; r < kInterleavedPairs; ++r) {
        const float value = rows[r * n + j];
        if (!(value > kSpreadThreshold)) continue;
        ++m[r];
        sum[r].Add(value);
        squares[r].Add(static_cast<float>(static_cast<double>(value) * value));
      }
    }
    for (size_t r = 0; r < kInterleavedPairs; ++r) spreads[i + r] = SpreadOf(run, m[r], sum[r], squares[r]);
  }
  for (; i < end; ++i) spreads[i] = RowSpread(run, distances + i * n, n);
}

// What filling the per-row values came to.
enum class Fill { kFilled, kNotFilled, kStopped };

// Fills scratch[i] with the spread of row i for every row, on several
// threads when that pays, asking `stop` between blocks of rows. kNotFilled
// without scratch (the caller then computes each value where it is needed).
Fill FillRowSpreads(RunContext* run, const float* distances, size_t n, float* scratch,
                    LoopStop* stop) {
  if (scratch == nullptr) return Fill::kNotFilled;
  const int32_t threads = LoopThreads(run, static_cast<uint64_t>(n) * n, kMinimumParallelWork);
  const size_t blocks = (n + kInterleavedPairs - 1) / kInterleavedPairs;
  const bool finished = ParallelFor(
      blocks, threads,
      [&](size_t block) {
        const size_t begin = block * kInterleavedPairs;
        RowSpreads(run, distances, n, begin,
                   begin + kInterleavedPairs < n ? begin + kInterleavedPairs : n, scratch);
      },
      stop);
  return finished ? Fill::kFilled : Fill::kStopped;
}

// Method 1: the row with the largest distance sum, then the row farthest
// from it; the sums from sumOf(i) (i 1-based).
template <typename SumOf>
EndpointOutcome ChooseOriginalFrom(const float* distances, size_t n, SumOf sumOf,
                                   OrdinationState* state) {
  const size_t first = LargestSumRow(n, sumOf);
  // No row with a positive sum: nothing is left to extract. Ending the loop
  // here avoids using an endpoint left from another axis or another run,
  // which may not even be a row of this matrix.
  if (first == 0) return EndpointOutcome::kNoInformationLeft;
  state->firstEndpoint = static_cast<int32_t>(first);

  const size_t second = FarthestRow(distances + (first - 1) * n, n);
  if (second != 0) state->secondEndpoint = static_cast<int32_t>(second);
  return EndpointOutcome::kChosen;
}

}  // namespace

EndpointOutcome ChooseOriginalFromRowSums(const float* distances, size_t n, const float* rowSums,
                                          OrdinationState* state) {
  return ChooseOriginalFrom(distances, n, [rowSums](size_t i) { return rowSums[i - 1]; }, state);
}

namespace {

// Method 1, the row sums made here.
EndpointOutcome ChooseOriginal(RunContext* run, const float* distances, size_t n, float* scratch,
                       OrdinationState* state) {
  const bool filled = scratch != nullptr;
  if (filled) {
    const int32_t threads = LoopThreads(run, static_cast<uint64_t>(n) * n, kMinimumParallelWork);
    const size_t blocks = (n + kSummedRows - 1) / kSummedRows;
    LoopStop stop(run);
    const bool finished = ParallelFor(
        blocks, threads,
        [&](size_t block) {
          const size_t begin = block * kSummedRows;
          RowSums(run, distances, n, begin, begin + kSummedRows < n ? begin + kSummedRows : n,
                  scratch);
        },
        &stop);
    if (!finished) {
      REPORTERROR(run, kUserInterrupt, 0);
      return EndpointOutcome::kInterrupted;
    }
  }
  if (filled) return ChooseOriginalFromRowSums(distances, n, scratch, state);
  return ChooseOriginalFrom(distances, n, [&](size_t i) {
    return RowSum(run, distances + (i - 1) * n, n);
  }, state);
}

// Method 2, first stage: the row of largest spread (ties go to the later
// row). Returns it (1-based), or 0 when no row was taken; sets *stopped
// when the user stopped the run first.
size_t ChooseLargestSpread(RunContext* run, const float* distances, size_t n, float* scratch,
                           OrdinationState* state, bool* stopped) {
  LoopStop stop(run);
  const Fill fill = FillRowSpreads(run, distances, n, scratch, &stop);
  *stopped = fill == Fill::kStopped;
  if (*stopped) return 0;
  return LargestSpreadRow(n, [&](size_t i) {
    return fill == Fill::kFilled ? scratch[i - 1] : RowSpread(run, distances + (i - 1) * n, n);
  }, state);
}

// Reports candidate j (1-based) to the gauge; true when the user stopped.
bool ReportCandidate(RunContext* run, size_t j, size_t n, int32_t* cancelFlag) {
  const int32_t first = 1;
  const int32_t last = static_cast<int32_t>(n);
  const int32_t current = static_cast<int32_t>(j);
  PROGRESS(run, &first, &last, &current, &run->positions.candidates, cancelFlag);
  return *cancelFlag == 1;
}

// Method 2, second stage on the calling thread alone. With `coefficients`
// (n floats) the candidates' sums are taken a block at a time, when the
// first candidate of the block is reached.
EndpointOutcome ChooseSecondInOrder(RunContext* run, const float* distances, size_t n, size_t a,
                            const FirstEndpointSums& firstSums, float* coefficients,
                            OrdinationState* state) {
  const float* fromFirst = distances + (a - 1) * n;
  int32_t cancelFlag = 0;
  CoefficientChoice choice(state);
  size_t computed = 0;  // candidates below this index have their coefficient
  for (size_t j = 1; j <= n; ++j) {
    if (ReportCandidate(run, j, n, &cancelFlag)) return EndpointOutcome::kInterrupted;
    if (j == a) continue;
    // vx depends only on the first endpoint; it is tested where the first
    // candidate reaches it.
    if (firstSums.vx == 0.0f) return EndpointOutcome::kNoInformationLeft;
    if (coefficients == nullptr) {
      choice.Offer(j, RegressionCoefficient(run, fromFirst, distances + (j - 1) * n, n, firstSums));
      continue;
    }
    if (j - 1 >= computed) {
      const size_t begin = (j - 1) / kInterleavedPairs * kInterleavedPairs;
      computed = begin + kInterleavedPairs < n ? begin + kInterleavedPairs : n;
      RegressionCoefficients(run, fromFirst, distances, n, begin, computed, a - 1, firstSums,
                             coefficients);
    }
    choice.Offer(j, coefficients[j - 1]);
  }
  return EndpointOutcome::kChosen;
}

// Method 2, second stage with helper threads: they compute the coefficients
// into `coefficients`, while the calling thread reports each candidate to
// the gauge in order once its coefficient is ready (computing candidates
// itself while it waits) and makes the choice.
EndpointOutcome ChooseSecondInParallel(RunContext* run, const float* distances, size_t n, size_t a,
                               const FirstEndpointSums& firstSums, int32_t threads,
                               float* coefficients, std::atomic<uint8_t>* ready,
                               OrdinationState* state) {
  const float* fromFirst = distances + (a - 1) * n;
  for (size_t j = 0; j < n; ++j) ready[j].store(0, std::memory_order_relaxed);
  std::atomic<size_t> next{0};
  std::atomic<bool> stop{false};
  // The candidates go out in blocks whose sums advance together.
  const size_t blocks = (n + kInterleavedPairs - 1) / kInterleavedPairs;
  auto computeNext = [&]() {
    const size_t block = next.fetch_add(1, std::memory_order_relaxed);
    if (block >= blocks) return false;
    const size_t begin = block * kInterleavedPairs;
    const size_t end = begin + kInterleavedPairs < n ? begin + kInterleavedPairs : n;
    RegressionCoefficients(run, fromFirst, distances, n, begin, end, a - 1, firstSums,
                           coefficients);
    for (size_t j = begin; j < end; ++j) ready[j].store(1, std::memory_order_release);
    return true;
  };

  EndpointOutcome outcome = EndpointOutcome::kChosen;
  RunWorkers(threads, [&](int32_t worker) {
    if (worker != 0) {
      while (!stop.load(std::memory_order_relaxed) && computeNext()) {
      }
      return;
    }
    int32_t cancelFlag = 0;
    CoefficientChoice choice(state);
    for (size_t j = 1; j <= n; ++j) {
      while (ready[j - 1].load(std::memory_order_acquire) == 0) {
        if (!computeNext()) std::this_thread::yield();
      }
      if (ReportCandidate(run, j, n, &cancelFlag)) {
        outcome = EndpointOutcome::kInterrupted;
        break;
      }
      if (j != a) choice.Offer(j, coefficients[j - 1]);
    }
    stop.store(true, std::memory_order_relaxed);
  });
  return outcome;
}

// Method 2: the row of largest spread, then the candidate whose distances
// regress most negatively on it.
EndpointOutcome ChooseVarianceRegression(RunContext* run, const float* distances, size_t n,
                                 float* scratch, OrdinationState* state) {
  bool stopped = false;
  const size_t a = ChooseLargestSpread(run, distances, n, scratch, state, &stopped);
  if (stopped) {
    REPORTERROR(run, kUserInterrupt, 0);
    return EndpointOutcome::kInterrupted;
  }
  if (state->firstEndpointVariance == 0.0f || a == 0) return EndpointOutcome::kNoInformationLeft;

  const FirstEndpointSums firstSums = SumFirstEndpoint(run, distances + (a - 1) * n, n);
  EndpointOutcome outcome = EndpointOutcome::kChosen;
  const int32_t threads = LoopThreads(run, static_cast<uint64_t>(n) * n, kMinimumParallelWork);
  std::unique_ptr<std::atomic<uint8_t>[]> ready;
  if (threads > 1 && scratch != nullptr && firstSums.vx != 0.0f)
    ready.reset(new (std::nothrow) std::atomic<uint8_t>[n]);
  if (ready != nullptr) {
    outcome = ChooseSecondInParallel(run, distances, n, a, firstSums, threads, scratch, ready.get(),
                                     state);
  } else {
    outcome = ChooseSecondInOrder(run, distances, n, a, firstSums, scratch, state);
  }
  if (outcome == EndpointOutcome::kInterrupted) REPORTERROR(run, kUserInterrupt, 0);
  return outcome;
}

// Method 3: the pair whose axis leaves the smallest total deviation.
EndpointOutcome ChooseMinimumDeviation(RunContext* run, const float* distances, size_t n,
                               int32_t distanceMinimized, OrdinationState* state) {
  const bool cityBlock = distanceMinimized == 2;
  DeviationChoice choice(state);
  const uint64_t work = static_cast<uint64_t>(n) * n * n / 2;
  const int32_t threads = n > 1 ? LoopThreads(run, work, kMinimumParallelWork) : 1;
  std::unique_ptr<RowDeviations[]> rows;
  if (threads > 1) rows.reset(new (std::nothrow) RowDeviations[n]);
  // The share of the pairs examined is the gauge position.
  LoopStop stop(run);
  stop.CountWork(n > 1 ? static_cast<uint64_t>(n) * (n - 1) / 2 : 0);
  bool finished = true;
  if (rows != nullptr) {
    finished = ParallelFor(
        n - 1, threads,
        [&](size_t row) { rows[row] = SummarizeRow(run, distances, n, row + 1, cityBlock, &stop); },
        &stop);
    if (finished)
      for (size_t i = 1; i < n; ++i) choice.Offer(i, rows[i - 1]);
  } else {
    for (size_t i = 1; i < n && finished; ++i) {
      const RowDeviations row = SummarizeRow(run, distances, n, i, cityBlock, &stop);
      finished = !stop.Check();
      if (finished) choice.Offer(i, row);
    }
  }
  if (!finished) {
    REPORTERROR(run, kUserInterrupt, 0);
    return EndpointOutcome::kInterrupted;
  }
  return choice.pairs() == 0 ? EndpointOutcome::kNoInformationLeft : EndpointOutcome::kChosen;
}

}  // namespace


float RowSum(RunContext* run, const float* row, size_t n) {
  SoundSum sum;
  for (size_t j = 0; j < n; ++j) sum.Add(row[j]);
  return SoundValue(run, sum, RunningSum::kRowDistanceSums);
}

// NaN, which no comparison accepts, passes such a row over.
float RowSpread(RunContext* run, const float* row, size_t n) {
  int64_t m = 0;
  SoundSum sum, squares;
  for (size_t j = 0; j < n; ++j) {
    const float value = row[j];
    if (!(value > kSpreadThreshold)) continue;
    ++m;
    sum.Add(value);
    squares.Add(static_cast<float>(static_cast<double>(value) * value));
  }
  return SpreadOf(run, m, sum, squares);
}

size_t FarthestRow(const float* fromFirst, size_t n) {
  float bestDistance = 0.0f;
  size_t second = 0;
  for (size_t j = 1; j <= n; ++j) {
    if (fromFirst[j - 1] >= bestDistance) {  // ties go to the later row
      bestDistance = fromFirst[j - 1];
      second = j;
    }
  }
  return second;
}

// Pairs of a row between two looks at the loop's stop: each pair costs n
// steps, so a row of a large table is seconds of work.
constexpr size_t kPairsPerStopCheck = 16;

RowDeviations SummarizeRow(RunContext* run, const float* distances, size_t n, size_t i, bool cityBlock,
                           LoopStop* stop) {
  RowDeviations row;
  const float* fromI = distances + (i - 1) * n;
  size_t counted = 0;  // pairs handed to stop->Advance
  for (size_t j = i + 1; j <= n; ++j) {
    if (stop != nullptr && (j - i) % kPairsPerStopCheck == 0) {
      stop->Advance(j - i - 1 - counted);
      counted = j - i - 1;
      if (stop->Check()) return row;
    }
    if (fromI[j - 1] == 0.0f) continue;
    const float sum = PairDeviationSum(run, distances, n, i, j, cityBlock);
    if (row.pairs == 0) row.firstSum = sum;
    ++row.pairs;
    if (row.leastPair == 0 ? sum == sum : sum <= row.leastSum) {  // NaN never compares
      row.leastSum = sum;
      row.leastPair = j;
    }
  }
  if (stop != nullptr) stop->Advance(n - i - counted);
  return row;
}

void ENDPOINTS(RunContext* run, int32_t method, EndpointOutcome* result, int32_t distanceMinimized,
               const float* distances, int32_t n, float* scratch, OrdinationState* state) {
  *result = EndpointOutcome::kChosen;
  const size_t rows = n > 0 ? static_cast<size_t>(n) : 0;
  switch (method) {
    case kOriginal:
      *result = ChooseOriginal(run, distances, rows, scratch, state);
      break;
    case kVarianceRegression:
      *result = ChooseVarianceRegression(run, distances, rows, scratch, state);
      break;
    case kMinimumDeviation:
      *result = ChooseMinimumDeviation(run, distances, rows, distanceMinimized, state);
      break;
    default:
      break;  // no endpoints chosen; the caller keeps the pair it has
  }
}

}  // namespace bcpolar
