#include "distributed_run.h"

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "base/error_codes.h"
#include "base/sound_sum.h"
#include "distance_files.h"
#include "distance/distance_rows.h"
#include "engine/engine_input.h"
#include "engine/engine_result.h"
#include "errors/error_report.h"
#include "ordination/endpoint_choice.h"
#include "ordination/endpoint_sums.h"
#include "ordination/ordination.h"
#include "ordination/pair_square_sum.h"
#include "ordination/residuals.h"
#include "ordination/row_block.h"
#include "ordination/worker_threads.h"
#include "platform/allocation.h"
#include "platform/processors.h"
#include "report/result_report.h"
#include "run_limits.h"

namespace bcpolar::mpi {
namespace {

constexpr int32_t kSubjectiveEnds = 4;
constexpr int32_t kOptionsNotRecognized = 60;
constexpr int32_t kOriginal = 1;
constexpr int32_t kVarianceRegression = 2;
constexpr int32_t kMinimumDeviation = 3;
constexpr int32_t kEuclideanResiduals = 1;
// The largest matrix printed in the report: the worksheet's rows.
constexpr int64_t kMostPrintedRows = 32763;
constexpr size_t kMostRows = 2000000000;

const RunningSum kAllSums[] = {
    RunningSum::kOriginalSumOfSquares, RunningSum::kResidualSumOfSquares,
    RunningSum::kRowDistanceSums,      RunningSum::kVarianceRegressionSums,
    RunningSum::kDeviationSums,        RunningSum::kColumnTotals,
    RunningSum::kColumnScoreSums};

// Rows of distances a worker computes between two looks at the progress.
constexpr int64_t kDistanceChunkRows = 16;

using Choice = AxisChoice;

using Clock = std::chrono::steady_clock;

// "Calculating axis " and the axis as one digit, an asterisk from axis 10,
// as the engine's progress shows it.
std::string AxisCaption(int32_t axis) {
  std::string caption = "Calculating axis ";
  caption.push_back(axis >= 1 && axis <= 9 ? static_cast<char>('0' + axis) : '*');
  return caption;
}

// One rank's part of a run.
class RankRun {
 public:
  RankRun(const Communicator& comm, const Table& table, const Settings& settings,
          const RunLimits& limits, bool matrixInput, const RootInputs& root)
      : comm_(comm), table_(table), settings_(settings), limits_(limits),
        matrixInput_(matrixInput), root_(root) {}

  Status Run(Result* result);

 private:
  int32_t Fail(int32_t code) {
    REPORTERROR(&run_, code, 0);
    return code;
  }
  int OwnerOf(int64_t row) const {  // row 0-based
    int owner = 0;
    while (owner + 1 < comm_.size() && BlockBegin(n_, owner + 1, comm_.size()) <= row) ++owner;
    return owner;
  }
  std::vector<int64_t> BlockCounts(int64_t perRow) const {
    std::vector<int64_t> counts(comm_.size());
    for (int r = 0; r < comm_.size(); ++r)
      counts[r] = (BlockBegin(n_, r + 1, comm_.size()) - BlockBegin(n_, r, comm_.size())) * perRow;
    return counts;
  }
  // Room for the own rows, uninitialized; out of memory ends the rank as
  // every other allocation does.
  void AllocateLocalRows() {
    if (local_.Allocate(static_cast<uint64_t>((end_ - begin_) * n_)) != 0) throw std::bad_alloc();
  }
  // Row `row` (1-based) of the residual matrix, on every rank.
  std::vector<float> BroadcastRow(int64_t row) {
    std::vector<float> values(static_cast<size_t>(n_));
    const int owner = OwnerOf(row - 1);
    if (owner == comm_.rank())
      std::copy(local_.data() + (row - 1 - begin_) * n_, local_.data() + (row - begin_) * n_,
                values.begin());
    comm_.BroadcastFloats(values.data(), n_, owner);
    return values;
  }
  // The per-row values of the own rows gathered into all n of them.
  template <typename RowValue>
  std::vector<float> GatherRowValues(RowValue rowValue) {
    std::vector<float> mine(static_cast<size_t>(end_ - begin_));
    ParallelFor(mine.size(), threads_,
                [&](size_t r) { mine[r] = rowValue(local_.data() + r * n_); });
    std::vector<float> all;
    comm_.AllGatherFloats(mine.data(), BlockCounts(1), &all);
    return all;
  }
  // The sum of squares of the upper half, carried through the ranks in row
  // order; the same value on every rank.
  // Each rank sums its rows in double on its threads while it waits for the
  // chain of the ranks before it, then continues the chain over its rows.
  float UpperSquareSum(RunningSum kind) {
    const int64_t last = end_ < n_ - 1 ? end_ : n_ - 1;  // the last row has no pairs
    std::vector<double> partials(static_cast<size_t>(last > begin_ ? last - begin_ : 0));
    ParallelFor(partials.size(), threads_, [&](size_t r) {
      const int64_t i = begin_ + static_cast<int64_t>(r);
      partials[r] = SquaresInDouble(local_.data() + r * n_ + i + 1, static_cast<size_t>(n_ - i - 1));
    });
    PairSquareSum sum = comm_.rank() == 0 ? PairSquareSum() : PairSquareSum(comm_.ReceiveCarry());
    for (int64_t i = begin_; i < last; ++i)
      sum.AddRow(local_.data() + (i - begin_) * n_ + i + 1, static_cast<size_t>(n_ - i - 1),
                 partials[i - begin_]);
    if (comm_.rank() + 1 < comm_.size()) comm_.SendCarry(sum.carry());
    return PairSquareSum(comm_.BroadcastCarryFromLast(sum.carry())).Value(&run_, kind);
  }
  // The whole matrix on rank 0 (for the report's matrix blocks and the
  // distances kept in the result).
  void GatherMatrix(std::vector<float>* all) {
    comm_.GatherFloats(local_.data(), BlockCounts(n_), all);
  }

  // Rank 0 shows the run's progress through the caller's callback (its own
  // rows stand for every rank's, as the blocks are equal); whether the user
  // asked to stop is shared at the ends of the phases.
  void ShowProgress(const std::string& phase, int64_t done, int64_t total) {
    if (!comm_.root() || !settings_.progress || stopRequested_) return;
    Progress progress;
    progress.phase = phase;
    progress.position = total > 0 ? static_cast<int32_t>(done * 1000 / total) : 0;
    if (!settings_.progress(progress)) stopRequested_ = true;
  }
  bool StopAcross() { return comm_.AnyAcross(stopRequested_); }
  int32_t Stopped() { return Fail(kUserInterrupt); }
  // Notes the seconds since the last mark under `phase` (rank 0 prints
  // them with BCPOLAR_MPI_TIMINGS set).
  void Mark(const std::string& phase) {
    const Clock::time_point now = Clock::now();
    timings_.emplace_back(phase, std::chrono::duration<double>(now - mark_).count());
    mark_ = now;
  }
  void PrintTimings() const;

  Status CheckInput(Result* result);
  int32_t ComputeDistances();
  int32_t ReceiveMatrix();
  std::string WriteDistancesFile();
  Choice ChooseEndpoints(int32_t k, bool haveEndpoints, int32_t* status);
  Choice ChooseOriginal();
  Choice ChooseVarianceRegression();
  Choice ChooseMinimumDeviation();
  void UpdateResiduals(const std::vector<float>& scores, bool euclidean);
  int32_t AxisLoop();
  Status Finish(int32_t code, Result* result);

  const Communicator& comm_;
  const Table& table_;
  const Settings& settings_;
  const RunLimits& limits_;
  const bool matrixInput_;
  const RootInputs& root_;
  int32_t threads_ = 1;
  bool stopRequested_ = false;
  Clock::time_point mark_ = Clock::now();
  std::vector<std::pair<std::string, double>> timings_;
  LastErrorSink errors_;
  SumLog sums_;
  RunContext run_;
  RunOptions options_;
  OrdinationState state_;
  ResultReport report_;
  std::vector<Name8> subjectiveNames_, rowNames_, columnNames_;
  int64_t n_ = 0, begin_ = 0, end_ = 0;
  // Rows [begin_, end_) x n_. Not zero-filled: every element is written
  // (by the threads that compute it, so that their pages are first touched
  // there and not all on one thread), and zero-filling the block on one
  // thread cost as long as computing it at 60,000 rows.
  WorkArray<float> local_;
  std::vector<float> rowScores_;
  std::vector<AxisRecord> records_;
  int32_t axesExtracted_ = 0;
  std::vector<float> keptDistances_;
  std::vector<float> columnScores_;
};

int32_t RankRun::ComputeDistances() {
  const int32_t measure = options_.DistanceMeasure;
  DistanceStatistics statistics;
  const int64_t columns = static_cast<int64_t>(table_.columnCount());
  int32_t status = ComputeDistanceStatistics(&run_, measure, table_.values.data(), n_, columns,
                                             columnNames_.data(), &statistics);
  if (status != 0) return status;
  AllocateLocalRows();
  // The kernel's row terms once for all the chunks (8 n p bytes).
  const std::vector<double> terms =
      DistanceRowTerms(measure, table_.values.data(), static_cast<int32_t>(n_), statistics.stats);
  // The own rows in chunks handed out to the threads; each chunk keeps its
  // first failing pair, and the first of those is the block's.
  const int64_t chunks = (end_ - begin_ + kDistanceChunkRows - 1) / kDistanceChunkRows;
  std::vector<PairFailure> failures(static_cast<size_t>(chunks));
  std::atomic<int64_t> next{0}, done{0};
  const std::string phase = "Calculating distance matrix...";
  ShowProgress(phase, 0, 1);
  RunWorkers(threads_, [&](int32_t worker) {
    for (int64_t c; (c = next.fetch_add(1)) < chunks;) {
      const int64_t first = begin_ + c * kDistanceChunkRows;
      const int64_t last = first + kDistanceChunkRows < end_ ? first + kDistanceChunkRows : end_;
      DistanceRows(measure, table_.values.data(), terms, static_cast<int32_t>(n_), statistics.stats,
                   static_cast<int32_t>(first), static_cast<int32_t>(last),
                   local_.data() + (first - begin_) * n_, &failures[static_cast<size_t>(c)]);
      const int64_t finished = done.fetch_add(1) + 1;
      if (worker == 0) ShowProgress(phase, finished, chunks);
    }
  });
  const int64_t none = INT64_MAX;
  int64_t mine = none;
  for (const PairFailure& failure : failures)
    if (failure.packedIndex >= 0 && failure.packedIndex < mine) mine = failure.packedIndex;
  const int64_t first = comm_.MinAcross(mine);
  if (first == none) return 0;
  // The pair loop stops at the first failing pair in its order: every rank
  // finds it again and reports it as DISTMATRIX does.
  int64_t i = 1;
  while ((i + 1) * i / 2 <= first) ++i;
  const int64_t j = first - i * (i - 1) / 2;
  const float* rowI = table_.values.data() + i * columns;
  const float* rowJ = table_.values.data() + j * columns;
  const double sum = ReferencePairSum(measure, statistics.stats, rowI, rowJ,
                                      static_cast<int32_t>(i), static_cast<int32_t>(j));
  float distance = 0;
  int32_t number = 0;
  status = FinishPair(measure, statistics.stats, static_cast<int32_t>(i), static_cast<int32_t>(j),
                      sum, &distance, &number);
  REPORTERROR(&run_, status, 0, number, BlankName());
  return status;
}

Choice RankRun::ChooseOriginal() {
  const std::vector<float> sums =
      GatherRowValues([&](const float* row) { return RowSum(&run_, row, n_); });
  const size_t first = LargestSumRow(n_, [&](size_t i) { return sums[i - 1]; });
  if (first == 0) return Choice::kNoInformation;
  state_.firstEndpoint = static_cast<int32_t>(first);
  const std::vector<float> fromFirst = BroadcastRow(first);
  const size_t second = FarthestRow(fromFirst.data(), n_);
  if (second != 0) state_.secondEndpoint = static_cast<int32_t>(second);
  return Choice::kChosen;
}

Choice RankRun::ChooseVarianceRegression() {
  const std::vector<float> spreads =
      GatherRowValues([&](const float* row) { return RowSpread(&run_, row, n_); });
  const size_t a = LargestSpreadRow(n_, [&](size_t i) { return spreads[i - 1]; }, &state_);
  if (state_.firstEndpointVariance == 0.0f || a == 0) return Choice::kNoInformation;
  const std::vector<float> fromFirst = BroadcastRow(a);
  const FirstEndpointSums firstSums = SumFirstEndpoint(&run_, fromFirst.data(), n_);
  // The first candidate tests vx; n >= 2, so there is one.
  if (firstSums.vx == 0.0f) return Choice::kNoInformation;
  const std::vector<float> coefficients = GatherRowValues([&](const float* row) {
    return RegressionCoefficient(&run_, fromFirst.data(), row, n_, firstSums);
  });
  CoefficientChoice choice(&state_);
  for (size_t j = 1; j <= static_cast<size_t>(n_); ++j)
    if (j != a) choice.Offer(j, coefficients[j - 1]);
  return Choice::kChosen;
}

Choice RankRun::ChooseMinimumDeviation() {
  // Each pair reads its two rows in full: every rank needs the rows after
  // its own, so the whole residual matrix is gathered on every rank.
  std::vector<float> all;
  comm_.AllGatherFloats(local_.data(), BlockCounts(n_), &all);
  // The outer rows are shared by their pairs (DeviationBlockBegin), on the
  // rank's threads.
  const bool cityBlock = options_.DistanceMinimized == 2;
  const int64_t first = DeviationBlockBegin(n_, comm_.rank(), comm_.size());
  const int64_t last = DeviationBlockBegin(n_, comm_.rank() + 1, comm_.size());
  std::vector<RowDeviations> mine(static_cast<size_t>(last - first));
  ParallelFor(mine.size(), threads_, [&](size_t r) {
    mine[r] = SummarizeRow(&run_, all.data(), n_, static_cast<size_t>(first) + r, cityBlock);
  });
  std::vector<float>().swap(all);
  // RowDeviations travel as 6 floats: pairs and leastPair split in halves.
  std::vector<float> packed(mine.size() * 6);
  for (size_t r = 0; r < mine.size(); ++r) {
    const uint64_t pairs = static_cast<uint64_t>(mine[r].pairs);
    const uint64_t least = static_cast<uint64_t>(mine[r].leastPair);
    uint32_t words[4] = {static_cast<uint32_t>(pairs), static_cast<uint32_t>(pairs >> 32),
                         static_cast<uint32_t>(least), static_cast<uint32_t>(least >> 32)};
    std::memcpy(&packed[r * 6], words, sizeof words);
    packed[r * 6 + 4] = mine[r].firstSum;
    packed[r * 6 + 5] = mine[r].leastSum;
  }
  std::vector<int64_t> counts(static_cast<size_t>(comm_.size()));
  for (int r = 0; r < comm_.size(); ++r)
    counts[r] = 6 * (DeviationBlockBegin(n_, r + 1, comm_.size()) -
                     DeviationBlockBegin(n_, r, comm_.size()));
  std::vector<float> every;
  comm_.AllGatherFloats(packed.data(), counts, &every);
  DeviationChoice choice(&state_);
  for (int64_t i = 1; i < n_; ++i) {
    uint32_t words[4];
    std::memcpy(words, &every[(i - 1) * 6], sizeof words);
    RowDeviations row;
    row.pairs = static_cast<int64_t>(words[0] | static_cast<uint64_t>(words[1]) << 32);
    row.leastPair = static_cast<size_t>(words[2] | static_cast<uint64_t>(words[3]) << 32);
    row.firstSum = every[(i - 1) * 6 + 4];
    row.leastSum = every[(i - 1) * 6 + 5];
    choice.Offer(static_cast<size_t>(i), row);
  }
  return choice.pairs() == 0 ? Choice::kNoInformation : Choice::kChosen;
}

// The axis loop's own choice, with methods 1 to 3 made on the blocks.
Choice RankRun::ChooseEndpoints(int32_t k, bool haveEndpoints, int32_t* status) {
  AxisLoopInput input{&run_,    &state_, nullptr,  &options_, nullptr, static_cast<int32_t>(n_),
                      rowNames_.data(), &subjectiveNames_, nullptr, nullptr, nullptr, nullptr};
  const MethodChooser byMethod = [&](int32_t method, int32_t* code) {
    if (method == kOriginal) return ChooseOriginal();
    if (method == kVarianceRegression) return ChooseVarianceRegression();
    if (method == kMinimumDeviation) return ChooseMinimumDeviation();
    *code = kOptionsNotRecognized;
    REPORTERROR(&run_, *code, 0);
    return Choice::kFailed;
  };
  return ChooseAxisEndpoints(input, k, haveEndpoints, status, &byMethod);
}

void RankRun::UpdateResiduals(const std::vector<float>& scores, bool euclidean) {
  // Whole rows: the part left of the diagonal gives the bits of the
  // mirrored upper half, as a residual is symmetric in its two scores.
  ParallelFor(static_cast<size_t>(end_ - begin_), threads_, [&](size_t r) {
    const int64_t i = begin_ + static_cast<int64_t>(r);
    float* row = local_.data() + r * n_;
    RowResiduals(row, scores.data(), static_cast<size_t>(i), scores[i], euclidean);
    RowResiduals(row + i + 1, scores.data() + i + 1, static_cast<size_t>(n_ - i - 1), scores[i],
                 euclidean);
  });
}

int32_t RankRun::AxisLoop() {
  const int32_t numberOfAxes = options_.NumberOfAxes;
  bool haveEndpoints = false;
  std::vector<float> scores(static_cast<size_t>(n_), 0.0f);
  const int32_t n = static_cast<int32_t>(n_);
  for (int32_t k = 1; k <= numberOfAxes; ++k) {
    ShowProgress(AxisCaption(k), 0, 1);
    if (StopAcross()) return Stopped();
    int32_t status = 0;
    const Choice choice = ChooseEndpoints(k, haveEndpoints, &status);
    if (choice == Choice::kFailed) return status;
    const int32_t a = state_.firstEndpoint;
    const int32_t b = state_.secondEndpoint;
    const bool inRange = a >= 1 && a <= n && b >= 1 && b <= n;
    std::vector<float> fromA, fromB;
    if (inRange) {
      fromA = BroadcastRow(a);
      fromB = BroadcastRow(b);
    }
    const float d = inRange ? fromA[static_cast<size_t>(b - 1)] : 0.0f;
    if (choice == Choice::kNoInformation || !(d > 0.0f)) {
      axesExtracted_ = k - 1;
      if (comm_.root()) WriteAllInformationLine(&report_);
      return 0;
    }
    haveEndpoints = true;
    const std::string axis = "axis " + std::to_string(k) + ": ";
    Mark(axis + "endpoints");
    ProjectRows(fromA.data(), fromB.data(), static_cast<size_t>(n_), d,
                options_.ProjectionGeometry, scores.data());
    UpdateResiduals(scores, options_.ResidualGeometry == kEuclideanResiduals);
    Mark(axis + "scores and residuals");
    SetAxisPercents(UpperSquareSum(RunningSum::kResidualSumOfSquares), &state_);
    Mark(axis + "sum of squares");

    std::vector<float> matrix;
    const bool printMatrix = options_.ResidualMatrixAxis == k;
    if (printMatrix) GatherMatrix(&matrix);
    if (comm_.root())
      AXISREPORT(&report_, options_, state_, options_.EndpointMethod, rowNames_.data(), n,
                 scores.data(), printMatrix ? matrix.data() : nullptr, k);
    std::copy(scores.begin(), scores.end(), rowScores_.begin() + static_cast<size_t>(k - 1) * n_);
    records_.push_back(AxisRecord{options_.EndpointMethod, d, state_});
    axesExtracted_ = k;
  }
  return 0;
}

// The checks of Engine::Run, the same on every rank. A distance matrix is
// checked on rank 0, which alone holds it, and the outcome shared.
Status RankRun::CheckInput(Result* result) {
  Status status;
  if (matrixInput_) {
    if (settings_.columnScores)
      return Status::InvalidInput(
          "column scores need the table itself; a distance matrix has no columns");
    std::string refusal;
    if (comm_.root()) {
      status = CheckDistanceInput(*root_.matrix);
      if (!status.ok()) refusal = status.message().empty() ? "the distance matrix is not valid" : status.message();
    }
    comm_.BroadcastString(&refusal, 0);
    status = refusal.empty() ? Status::OK() : Status::InvalidInput(refusal);
  } else {
    // No worksheet limits the rows: each rank holds only its block of the
    // matrix (the row numbers stay within 32 bits).
    status = CheckTable(table_, kMostRows);
  }
  if (status.ok()) status = MakeRunOptions(settings_, &options_);
  if (status.ok()) status = MakeLabels(table_.rowNames, table_.rowLabels, "row", &result->rowLabels);
  if (status.ok() && !matrixInput_)
    status = MakeLabels(table_.columnNames, table_.columnLabels, "column", &result->columnLabels);
  if (status.ok())
    status = ResolveEnds(settings_, table_.rowNames, result->rowLabels, &subjectiveNames_);
  if (status.ok()) status = CheckRunLimits(comm_, table_, settings_, limits_);
  return status;
}

// A given matrix: rank 0 sends each rank its block of whole rows, the
// lower half as given and the upper half its mirror, as the engine unfolds
// the lower half of the matrix it is given.
int32_t RankRun::ReceiveMatrix() {
  AllocateLocalRows();
  if (!comm_.root()) {
    comm_.ReceiveFloats(local_.data(), static_cast<int64_t>(local_.size()), 0);
    return 0;
  }
  const std::vector<float>& given = root_.matrix->values;
  std::vector<float> block;
  for (int r = comm_.size() - 1; r >= 0; --r) {
    const int64_t first = BlockBegin(n_, r, comm_.size());
    const int64_t last = BlockBegin(n_, r + 1, comm_.size());
    float* rows = r == 0 ? local_.data() : (block.resize(static_cast<size_t>((last - first) * n_)), block.data());
    for (int64_t i = first; i < last; ++i) {
      float* row = rows + (i - first) * n_;
      for (int64_t j = 0; j < i; ++j) row[j] = given[i * n_ + j];
      row[i] = 0.0f;
      for (int64_t j = i + 1; j < n_; ++j) row[j] = given[j * n_ + i];
    }
    if (r != 0) comm_.SendFloats(block.data(), (last - first) * n_, r);
  }
  return 0;
}

// The .npy matrix of the distances, written into the host's temporary file
// by every rank at once: rank 0 the header, each rank its rows at their
// offset. The bytes are those of `bcpolar run --distances FILE.npy`.
std::string RankRun::WriteDistancesFile() {
  std::string path = comm_.root() ? root_.distancesNpy : std::string();
  comm_.BroadcastString(&path, 0);
  if (path.empty()) return "";
  const std::string head = host::DistanceNpyHeader(static_cast<size_t>(n_));
  const int64_t offset = static_cast<int64_t>(head.size()) + begin_ * n_ * 4;
  return comm_.WriteAtOffsets(path, head, offset, reinterpret_cast<const char*>(local_.data()),
                              static_cast<int64_t>(local_.size()) * 4);
}

void RankRun::PrintTimings() const {
  if (!comm_.root() || std::getenv("BCPOLAR_MPI_TIMINGS") == nullptr) return;
  for (const auto& [phase, seconds] : timings_)
    std::fprintf(stderr, "bcpolar-mpi: %d ranks x %d threads: %s %.2f s\n", comm_.size(), threads_,
                 phase.c_str(), seconds);
}

Status RankRun::Run(Result* result) {
  *result = Result();
  Status status = CheckInput(result);
  if (!status.ok()) {
    *result = Result();
    return status;
  }
  result->rowCount = table_.rowCount();
  result->columnCount = matrixInput_ ? 0 : table_.columnCount();
  result->rowNames = table_.rowNames;
  result->columnNames = table_.columnNames;
  rowNames_ = ToNames(result->rowLabels);
  columnNames_ = ToNames(result->columnLabels);

  run_.errors = &errors_;
  run_.sums = &sums_;
  run_.threads = 1;
  threads_ = limits_.threadsGiven && settings_.threads > 0 ? settings_.threads : limits_.defaultThreads;
  run_.reportTime = ToClockTime(settings_.reportTime);
  n_ = static_cast<int64_t>(table_.rowCount());
  begin_ = BlockBegin(n_, comm_.rank(), comm_.size());
  end_ = BlockBegin(n_, comm_.rank() + 1, comm_.size());
  if ((settings_.printDistances || settings_.residualMatrixAxis > 0) && n_ > kMostPrintedRows)
    return Status::InvalidInput("the report prints a distance matrix of at most " +
                                std::to_string(kMostPrintedRows) + " rows");
  // Beyond the worksheet's rows the whole matrix is kept for nothing but a
  // --distances .csv, which rank 0 would write from all n x n of it.
  if (settings_.keepDistances && n_ > kMostPrintedRows)
    return Status::InvalidInput("--distances FILE.csv is written by rank 0 from the whole matrix, "
                                "up to " + std::to_string(kMostPrintedRows) +
                                " rows; give FILE.npy, which the ranks write in parallel");

  if (comm_.root()) report_.OpenText(&result->report);
  mark_ = Clock::now();
  const int32_t code = [&]() -> int32_t {
    if (!(options_.EndpointMethod == kSubjectiveEnds &&
          options_.SubjectiveAxes < options_.NumberOfAxes))
      options_.LaterEndpointMethod = 0;
    if (comm_.root()) {
      const int32_t columns = matrixInput_ ? static_cast<int32_t>(n_)
                                           : static_cast<int32_t>(table_.columnCount());
      const Name8 rowKind = MakeName(table_.rowKind);
      ReportHeaderInput header{&options_, rowKind,
                               matrixInput_ ? rowKind : MakeName(table_.columnKind),
                               static_cast<int32_t>(n_), columns, run_.reportTime,
                               matrixInput_ ? "Precomputed distances" : nullptr};
      WriteReportHeader(&report_, header);
    }
    int32_t status = matrixInput_ ? ReceiveMatrix() : ComputeDistances();
    if (status != 0) return status;
    if (StopAcross()) return Stopped();
    Mark("distances");
    const std::string written = WriteDistancesFile();
    if (!written.empty()) {
      errors_.Report({written});
      return kResultWriteFailed;
    }
    Mark("distances file");
    const int32_t axes = options_.NumberOfAxes > 0 ? options_.NumberOfAxes : 0;
    rowScores_.assign(static_cast<size_t>(n_ * axes), 0.0f);
    if (settings_.keepDistances || options_.WriteDistanceMatrix == 2) {
      GatherMatrix(&keptDistances_);
      Mark("the matrix gathered on rank 0");
    }
    state_.originalSumOfSquares = UpperSquareSum(RunningSum::kOriginalSumOfSquares);
    Mark("sum of squares");
    if (options_.WriteDistanceMatrix == 2 && comm_.root())
      WriteDistanceMatrixBlock(&report_, options_.Title, rowNames_.data(), static_cast<int32_t>(n_),
                               keptDistances_.data());
    if ((status = AxisLoop()) != 0) return status;
    if (!comm_.root()) return 0;
    result->rowGraph = FormatGraphFile(options_.Title, options_.NumberOfAxes,
                                       static_cast<int32_t>(n_), rowScores_.data(), rowNames_.data());
    if (options_.ColumnScores == 2) {
      WriteColumnScoreLines(&report_, options_.NumberOfAxes, static_cast<int32_t>(table_.columnCount()),
                            MakeName(table_.columnKind));
      std::vector<float> scores(table_.columnCount() * static_cast<size_t>(axes));
      status = ColumnScores(&run_, table_.values.data(), static_cast<int32_t>(n_),
                            static_cast<int32_t>(table_.columnCount()), rowScores_.data(), axes, true,
                            scores.data());
      if (status != 0) return status;
      result->columnGraph = FormatGraphFile(options_.Title, axes,
                                            static_cast<int32_t>(table_.columnCount()),
                                            scores.data(), columnNames_.data());
      columnScores_ = std::move(scores);
      Mark("column scores");
    }
    WriteClosingLine(&report_, axesExtracted_);
    return 0;
  }();
  PrintTimings();
  return Finish(code, result);
}

Status RankRun::Finish(int32_t code, Result* result) {
  if (comm_.root()) report_.Close();
  // A sum carried in double on any rank is carried in double for the run.
  uint32_t noted = 0;
  for (RunningSum sum : kAllSums)
    if (sums_.noted(sum)) noted |= static_cast<uint32_t>(sum);
  noted = comm_.OrAcross(noted);
  for (RunningSum sum : kAllSums)
    if ((noted & static_cast<uint32_t>(sum)) != 0) sums_.Note(sum);
  if (code != 0) {
    std::string text = std::move(result->report);
    *result = Result();
    result->report = std::move(text);
    if (code == kUserInterrupt) return Status::Cancelled();
    if (code == kOutOfMemory) return Status::OutOfMemory(errors_.Text());
    return Status::Computation(code, errors_.Text());
  }
  if (!comm_.root()) return Status::OK();
  RunAxes axes;
  axes.records = &records_;
  axes.rowScores = rowScores_.data();
  axes.columnScores = options_.ColumnScores == 2 ? columnScores_.data() : nullptr;
  axes.rows = static_cast<size_t>(n_);
  axes.columns = table_.columnCount();
  axes.axesExtracted = axesExtracted_;
  axes.originalSumOfSquares = state_.originalSumOfSquares;
  FillResult(axes, settings_.axes, sums_, result);
  if (settings_.keepDistances) result->distances = std::move(keptDistances_);
  return Status::OK();
}

}  // namespace

Status DistributedRun(const Communicator& comm, const Table& table, const Settings& settings,
                      const RunLimits& limits, bool matrixInput, const RootInputs& root,
                      Result* result) {
  RankRun run(comm, table, settings, limits, matrixInput, root);
  return run.Run(result);
}

int32_t DefaultRankThreads(const Communicator& comm) {
  const int onNode = comm.RanksOnThisNode();
  const int32_t mine = AvailableProcessorCount();
  const int32_t node = static_cast<int32_t>(std::thread::hardware_concurrency());
  const int32_t share = node > 0 && onNode > 0 ? node / onNode : 1;
  const int32_t threads = mine < share ? mine : share;
  return threads > 0 ? threads : 1;
}

int64_t DeviationBlockBegin(int64_t n, int rank, int ranks) {
  if (rank >= ranks || n < 2) return n > 1 ? n : 1;
  // Pairs before outer row i: rows 1 .. i - 1 with n - r pairs each.
  auto before = [n](int64_t i) { return (i - 1) * n - (i - 1) * i / 2; };
  const double target = static_cast<double>(n) * static_cast<double>(n - 1) / 2 * rank / ranks;
  int64_t low = 1, high = n;  // before(high) >= target
  while (low < high) {
    const int64_t middle = low + (high - low) / 2;
    if (static_cast<double>(before(middle)) >= target) high = middle;
    else low = middle + 1;
  }
  return low;
}

}  // namespace bcpolar::mpi
