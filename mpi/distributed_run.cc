#include "distributed_run.h"

#include <cmath>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "base/sound_sum.h"
#include "distance/distance_rows.h"
#include "engine/engine_input.h"
#include "errors/error_report.h"
#include "ordination/endpoint_sums.h"
#include "ordination/ordination.h"
#include "ordination/pair_square_sum.h"
#include "ordination/residuals.h"
#include "ordination/row_block.h"
#include "report/result_report.h"
#include "run_limits.h"

namespace bcpolar::mpi {
namespace {

constexpr int32_t kSubjectiveEnds = 4;
constexpr int32_t kOptionsNotRecognized = 60;
constexpr int32_t kNameNotFound = 58;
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

enum class Choice { kChosen, kNoInformation, kFailed };

// One rank's part of a run.
class RankRun {
 public:
  RankRun(const Communicator& comm, const Table& table, const Settings& settings,
          const RunLimits& limits)
      : comm_(comm), table_(table), settings_(settings), limits_(limits) {}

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
  // Row `row` (1-based) of the residual matrix, on every rank.
  std::vector<float> BroadcastRow(int64_t row) {
    std::vector<float> values(static_cast<size_t>(n_));
    const int owner = OwnerOf(row - 1);
    if (owner == comm_.rank())
      std::copy(local_.begin() + (row - 1 - begin_) * n_, local_.begin() + (row - begin_) * n_,
                values.begin());
    comm_.BroadcastFloats(values.data(), n_, owner);
    return values;
  }
  // The per-row values of the own rows gathered into all n of them.
  template <typename RowValue>
  std::vector<float> GatherRowValues(RowValue rowValue) {
    std::vector<float> mine(static_cast<size_t>(end_ - begin_));
    for (int64_t i = begin_; i < end_; ++i)
      mine[i - begin_] = rowValue(local_.data() + (i - begin_) * n_);
    std::vector<float> all;
    comm_.AllGatherFloats(mine.data(), BlockCounts(1), &all);
    return all;
  }
  // The sum of squares of the upper half, carried through the ranks in row
  // order; the same value on every rank.
  float UpperSquareSum(RunningSum kind) {
    PairSquareSum sum = comm_.rank() == 0 ? PairSquareSum() : PairSquareSum(comm_.ReceiveCarry());
    for (int64_t i = begin_; i < end_ && i + 1 < n_; ++i)
      sum.AddRow(local_.data() + (i - begin_) * n_ + i + 1, static_cast<size_t>(n_ - i - 1));
    if (comm_.rank() + 1 < comm_.size()) comm_.SendCarry(sum.carry());
    return PairSquareSum(comm_.BroadcastCarryFromLast(sum.carry())).Value(&run_, kind);
  }
  // The whole matrix on rank 0 (for the report's matrix blocks and the
  // distances kept in the result).
  void GatherMatrix(std::vector<float>* all) {
    comm_.GatherFloats(local_.data(), BlockCounts(n_), all);
  }

  int32_t ComputeDistances();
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
  LastErrorSink errors_;
  SumLog sums_;
  RunContext run_;
  RunOptions options_;
  OrdinationState state_;
  ResultReport report_;
  std::vector<Name8> subjectiveNames_, rowNames_, columnNames_;
  int64_t n_ = 0, begin_ = 0, end_ = 0;
  std::vector<float> local_;  // rows [begin_, end_) x n_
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
  local_.resize(static_cast<size_t>((end_ - begin_) * n_));
  PairFailure failure;
  DistanceRows(measure, table_.values.data(), static_cast<int32_t>(n_), statistics.stats,
               static_cast<int32_t>(begin_), static_cast<int32_t>(end_), local_.data(), &failure);
  const int64_t none = INT64_MAX;
  const int64_t first = comm_.MinAcross(failure.packedIndex < 0 ? none : failure.packedIndex);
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
  const bool cityBlock = options_.DistanceMinimized == 2;
  std::vector<RowDeviations> mine(static_cast<size_t>(end_ - begin_));
  for (int64_t i = begin_; i < end_; ++i)
    if (i + 1 < n_) mine[i - begin_] = SummarizeRow(&run_, all.data(), n_, i + 1, cityBlock);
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
  std::vector<float> every;
  comm_.AllGatherFloats(packed.data(), BlockCounts(6), &every);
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

Choice RankRun::ChooseEndpoints(int32_t k, bool haveEndpoints, int32_t* status) {
  if (options_.EndpointMethod == kSubjectiveEnds && k > options_.SubjectiveAxes)
    options_.EndpointMethod = options_.LaterEndpointMethod;
  const int32_t method = options_.EndpointMethod;
  if (method > kSubjectiveEnds) {
    *status = kOptionsNotRecognized;
  } else if (method == kSubjectiveEnds) {
    const size_t needed = 2 * static_cast<size_t>(k);
    if (k > options_.SubjectiveAxes || subjectiveNames_.size() < needed) {
      *status = kOptionsNotRecognized;
    } else {
      int32_t result = 0;
      const int32_t n = static_cast<int32_t>(n_);
      FINDNAME(&run_, rowNames_.data(), n, subjectiveNames_[needed - 2], &state_.firstEndpoint,
               &result);
      if (result == 0)
        FINDNAME(&run_, rowNames_.data(), n, subjectiveNames_[needed - 1], &state_.secondEndpoint,
                 &result);
      if (result != 0) {
        *status = kNameNotFound;
        return Choice::kFailed;
      }
      return Choice::kChosen;
    }
  } else if (method == kOriginal) {
    return ChooseOriginal();
  } else if (method == kVarianceRegression) {
    return ChooseVarianceRegression();
  } else if (method == kMinimumDeviation) {
    return ChooseMinimumDeviation();
  } else if (haveEndpoints) {
    return Choice::kChosen;
  } else {
    *status = kOptionsNotRecognized;
  }
  REPORTERROR(&run_, *status, 0);
  return Choice::kFailed;
}

void RankRun::UpdateResiduals(const std::vector<float>& scores, bool euclidean) {
  // Whole rows: the part left of the diagonal gives the bits of the
  // mirrored upper half, as a residual is symmetric in its two scores.
  for (int64_t i = begin_; i < end_; ++i) {
    float* row = local_.data() + (i - begin_) * n_;
    RowResiduals(row, scores.data(), static_cast<size_t>(i), scores[i], euclidean);
    RowResiduals(row + i + 1, scores.data() + i + 1, static_cast<size_t>(n_ - i - 1), scores[i],
                 euclidean);
  }
}

int32_t RankRun::AxisLoop() {
  const int32_t numberOfAxes = options_.NumberOfAxes;
  bool haveEndpoints = false;
  std::vector<float> scores(static_cast<size_t>(n_), 0.0f);
  const int32_t n = static_cast<int32_t>(n_);
  for (int32_t k = 1; k <= numberOfAxes; ++k) {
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
    ProjectRows(fromA.data(), fromB.data(), static_cast<size_t>(n_), d,
                options_.ProjectionGeometry, scores.data());
    UpdateResiduals(scores, options_.ResidualGeometry == kEuclideanResiduals);
    SetAxisPercents(UpperSquareSum(RunningSum::kResidualSumOfSquares), &state_);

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

Status RankRun::Run(Result* result) {
  *result = Result();
  // No worksheet limits the rows: each rank holds only its block of the
  // matrix (the row numbers stay within 32 bits).
  Status status = CheckTable(table_, kMostRows);
  if (status.ok()) status = MakeRunOptions(settings_, &options_);
  if (status.ok()) status = MakeLabels(table_.rowNames, table_.rowLabels, "row", &result->rowLabels);
  if (status.ok())
    status = MakeLabels(table_.columnNames, table_.columnLabels, "column", &result->columnLabels);
  if (status.ok())
    status = ResolveEnds(settings_, table_.rowNames, result->rowLabels, &subjectiveNames_);
  if (status.ok()) status = CheckRunLimits(comm_, table_, settings_, limits_);
  if (!status.ok()) {
    *result = Result();
    return status;
  }
  result->rowCount = table_.rowCount();
  result->columnCount = table_.columnCount();
  result->rowNames = table_.rowNames;
  result->columnNames = table_.columnNames;
  rowNames_ = ToNames(result->rowLabels);
  columnNames_ = ToNames(result->columnLabels);

  run_.errors = &errors_;
  run_.sums = &sums_;
  run_.threads = 1;
  run_.reportTime = ToClockTime(settings_.reportTime);
  n_ = static_cast<int64_t>(table_.rowCount());
  begin_ = BlockBegin(n_, comm_.rank(), comm_.size());
  end_ = BlockBegin(n_, comm_.rank() + 1, comm_.size());
  if ((settings_.printDistances || settings_.residualMatrixAxis > 0) && n_ > kMostPrintedRows)
    return Status::InvalidInput("the report prints a distance matrix of at most " +
                                std::to_string(kMostPrintedRows) + " rows");

  if (comm_.root()) report_.OpenText(&result->report);
  const int32_t code = [&]() -> int32_t {
    if (!(options_.EndpointMethod == kSubjectiveEnds &&
          options_.SubjectiveAxes < options_.NumberOfAxes))
      options_.LaterEndpointMethod = 0;
    if (comm_.root()) {
      ReportHeaderInput header{&options_, MakeName(table_.rowKind), MakeName(table_.columnKind),
                               static_cast<int32_t>(n_), static_cast<int32_t>(table_.columnCount()),
                               run_.reportTime, nullptr};
      WriteReportHeader(&report_, header);
    }
    int32_t status = ComputeDistances();
    if (status != 0) return status;
    const int32_t axes = options_.NumberOfAxes > 0 ? options_.NumberOfAxes : 0;
    rowScores_.assign(static_cast<size_t>(n_ * axes), 0.0f);
    if (settings_.keepDistances || options_.WriteDistanceMatrix == 2) GatherMatrix(&keptDistances_);
    state_.originalSumOfSquares = UpperSquareSum(RunningSum::kOriginalSumOfSquares);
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
    }
    WriteClosingLine(&report_, axesExtracted_);
    return 0;
  }();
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
    if (code == kOutOfMemory) return Status::OutOfMemory(errors_.Text());
    return Status::Computation(code, errors_.Text());
  }
  if (!comm_.root()) return Status::OK();
  const size_t rows = static_cast<size_t>(n_);
  const size_t columns = table_.columnCount();
  const bool withColumns = options_.ColumnScores == 2;
  for (size_t k = 0; k < records_.size(); ++k) {
    const AxisRecord& record = records_[k];
    AxisResult axis;
    axis.method = static_cast<EndpointMethod>(record.method);
    axis.firstEndpoint = record.state.firstEndpoint - 1;
    axis.secondEndpoint = record.state.secondEndpoint - 1;
    axis.endpointDistance = record.endpointDistance;
    axis.regressionCoefficient = record.state.regressionCoefficient;
    axis.firstEndpointVariance = record.state.firstEndpointVariance;
    axis.deviationSum = record.state.deviationSum;
    axis.residualSumOfSquares = record.state.residualSumOfSquares;
    axis.percent = record.state.axisPercent;
    axis.cumulativePercent = record.state.cumulativePercent;
    axis.rowScores.assign(rowScores_.begin() + k * rows, rowScores_.begin() + (k + 1) * rows);
    if (withColumns)
      axis.columnScores.assign(columnScores_.begin() + k * columns,
                               columnScores_.begin() + (k + 1) * columns);
    result->axes.push_back(std::move(axis));
  }
  result->allInformationExtracted = axesExtracted_ < settings_.axes;
  result->originalSumOfSquares = state_.originalSumOfSquares;
  if (settings_.keepDistances) result->distances = std::move(keptDistances_);
  result->doublePrecisionSums = sums_.Names();
  for (const std::string& name : result->doublePrecisionSums)
    result->warnings.push_back("carried in double precision, as its 4-byte running sum drifted "
                               "by more than 1e-4 relative: the " + name);
  if (withColumns && !result->axes.empty()) {
    for (size_t j = 0; j < columns; ++j) {
      if (std::isnan(result->axes[0].columnScores[j]))
        result->warnings.push_back("column " + result->columnNames[j] +
                                   " sums to 0: it has no weighted-average score");
    }
  }
  return Status::OK();
}

}  // namespace

Status DistributedRun(const Communicator& comm, const Table& table, const Settings& settings,
                      const RunLimits& limits, Result* result) {
  RankRun run(comm, table, settings, limits);
  return run.Run(result);
}

}  // namespace bcpolar::mpi
