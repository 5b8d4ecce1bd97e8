// The ordination engine: a Bray-Curtis (polar) ordination of a table in
// memory, with every number at full float precision.
//
// Every front (the module's TAVEN4, the command line, R, Python, MPI) turns
// its own input into a Table (or a DistanceInput) and Settings, calls
// Engine::Run, and turns the Result into its own output. The engine holds no
// process-wide state: two Engine objects run on two threads at once.
//
//   bcpolar::Table table;
//   table.rowNames = {"plot1", "plot2", "plot3"};
//   table.columnNames = {"Achillea", "Agrostis"};
//   table.values = {1, 0, 3, 2, 0, 5};       // row-major, 3 x 2
//   bcpolar::Settings settings;               // Sorensen, original endpoints, 3 axes
//   bcpolar::Result result;
//   bcpolar::Status status = bcpolar::Engine().Run(table, settings, &result);
//   if (!status.ok()) { /* status.message() says why */ }
//   // result.axes[0].rowScores[i]: the score of row i on axis 1
#ifndef BCPOLAR_ENGINE_H_
#define BCPOLAR_ENGINE_H_

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "bcpolar/status.h"

namespace bcpolar {

// The eight distance measures, numbered as the module's options file numbers
// them.
enum class DistanceMeasure : int32_t {
  kSorensen = 1,           // Bray-Curtis: sum|a-b| / (R(a) + R(b)), R the row totals
  kRelativeSorensen = 2,   // 0.5 sum|a/R(a) - b/R(b)|
  kJaccard = 3,            // 1 - W / (R(a) + R(b) - W), W = sum min(a, b)
  kEuclidean = 4,          // sqrt(sum (a-b)^2)
  kRelativeEuclidean = 5,  // Euclidean on rows divided by their Euclidean norms
  kCorrelation = 6,        // sqrt((1 - r) / 2), r the Pearson correlation of the rows
  kChiSquare = 7,          // sqrt(sum (a/R(a) - b/R(b))^2 / C), C the column totals
  kSquaredEuclidean = 8,   // sum (a-b)^2
};

// How the endpoints of an axis are chosen.
enum class EndpointMethod : int32_t {
  kOriginal = 1,           // the row with the largest distance sum, and the row farthest from it
  kVarianceRegression = 2,
  kMinimumDeviation = 3,   // cubic in the rows
  kSubjective = 4,         // the pairs given in Settings::ends
};

enum class Geometry : int32_t { kEuclidean = 1, kCityBlock = 2 };

// A table of sample units (rows) by variables (columns).
struct Table {
  std::vector<std::string> rowNames;     // one per row, unique, not empty
  std::vector<std::string> columnNames;  // one per column, unique, not empty
  std::vector<float> values;             // row-major, rowNames.size() x columnNames.size()
  std::string rowKind = "plots";         // what a row is (shown in the report, 8 bytes at most)
  std::string columnKind = "species";    // what a column is
  // The 8-byte names the report and the graph files show. When empty, the
  // engine derives them from the names: the first 8 bytes, never cut inside
  // a UTF-8 character; names that become equal are made unique by a number
  // in place of their last characters.
  std::vector<std::string> rowLabels;
  std::vector<std::string> columnLabels;

  size_t rowCount() const { return rowNames.size(); }
  size_t columnCount() const { return columnNames.size(); }
};

// A precomputed square distance matrix, for users with their own
// dissimilarities. No column scores can be computed from it.
struct DistanceInput {
  std::vector<std::string> names;  // one per row
  std::vector<float> values;       // row-major, names.size() x names.size()
  std::string rowKind = "plots";
  std::vector<std::string> labels; // as Table::rowLabels
};

// The date and time the report's date line shows (fixed for reproducible
// reports; the system clock when absent).
struct ReportTime {
  int32_t year = 2000;
  int32_t month = 1;   // 1..12
  int32_t day = 1;
  int32_t hour = 0;    // 0..23
  int32_t minute = 0;
};

// Progress of a run, handed to the callback.
struct Progress {
  std::string_view phase;  // "Calculating distance matrix...", "Calculating axis 2", ...
  int32_t position = 0;    // 0..1000 within the phase
};

// Called from the thread that called Run, at the start of each phase and as
// its long loops advance. Returning false stops the run: Run then returns
// Status::Cancelled().
using ProgressCallback = std::function<bool(const Progress&)>;

// Called once, from the thread that called Run, with the square distance
// matrix of the run (n x n floats, row-major) as soon as it is complete and
// before any axis changes it: a front writes it out from there instead of
// keeping a copy (keepDistances). The pointer is valid during the call only.
// A status other than OK ends the run with that status.
using DistanceSink = std::function<Status(const float* distances, size_t n)>;

struct Settings {
  DistanceMeasure distance = DistanceMeasure::kSorensen;
  EndpointMethod endpoints = EndpointMethod::kOriginal;
  // With subjective endpoints: the method of the axes after the given pairs.
  EndpointMethod laterEndpoints = EndpointMethod::kOriginal;
  Geometry minimize = Geometry::kEuclidean;    // distance minimized by kMinimumDeviation
  Geometry projection = Geometry::kEuclidean;  // projection of the rows onto an axis
  Geometry residuals = Geometry::kEuclidean;   // geometry of the residual distances
  int32_t axes = 3;                            // 1 to 99
  // Subjective endpoints, one pair of row names per axis (full names or
  // their labels); implies endpoints == kSubjective when not empty.
  std::vector<std::pair<std::string, std::string>> ends;
  bool columnScores = false;       // weighted-average scores of the columns
  bool printDistances = false;     // the distance matrix block in the report
  int32_t residualMatrixAxis = 0;  // print the residual matrix after this axis (0: none)
  std::string title;               // at most 80 bytes
  std::string versionText = "bcpolar";  // the report's version field, at most 20 bytes
  std::optional<ReportTime> reportTime;
  bool keepDistances = false;      // fill Result::distances (a second n x n copy)
  // Fill Result::upperDistances: the original distances above the diagonal
  // alone, half of keepDistances' copy, for statistics over the pairs.
  bool keepUpperDistances = false;
  DistanceSink distanceSink;       // may be empty
  int32_t threads = 0;             // 0: the CPUs the process may use; results never depend on it
  ProgressCallback progress;       // may be empty
};

// The endpoint statistic and the sums of one axis.
struct AxisResult {
  EndpointMethod method = EndpointMethod::kOriginal;  // the method in force for this axis
  int32_t firstEndpoint = 0;   // row index from 0
  int32_t secondEndpoint = 0;
  float endpointDistance = 0;  // the residual distance between the endpoints when chosen
  float regressionCoefficient = 0;  // kVarianceRegression
  float firstEndpointVariance = 0;  // kVarianceRegression
  float deviationSum = 0;           // kMinimumDeviation
  float residualSumOfSquares = 0;
  float percent = 0;            // of the original distance matrix explained by this axis
  float cumulativePercent = 0;
  std::vector<float> rowScores;     // one per row
  std::vector<float> columnScores;  // one per column with Settings::columnScores; NaN: no score
};

struct Result {
  size_t rowCount = 0;
  size_t columnCount = 0;
  std::vector<std::string> rowNames;     // as given
  std::vector<std::string> columnNames;
  std::vector<std::string> rowLabels;    // the 8-byte names used in the report
  std::vector<std::string> columnLabels;
  std::vector<AxisResult> axes;          // the axes extracted, in order
  bool allInformationExtracted = false;  // the loop ended before Settings::axes
  float originalSumOfSquares = 0;
  // The running sums that were carried in double precision because their
  // 4-byte chain drifted (their names, as "original sum of squares").
  std::vector<std::string> doublePrecisionSums;
  std::vector<std::string> warnings;     // one line each, for a person
  std::string report;                    // RESULT.TXT, byte for byte ('\n' line ends)
  std::string rowGraph;                  // GRAPHROW.GPH
  std::string columnGraph;               // GRAPHCOL.GPH (with column scores)
  std::vector<float> distances;          // with keepDistances: n x n before any axis
  // With keepUpperDistances: d(i, j) for every i < j, row by row (row i's
  // n - 1 - i distances from j = i + 1 on), n (n - 1) / 2 in all, before
  // any axis. Copies of the Result share them.
  std::shared_ptr<const float[]> upperDistances;
};

class Engine {
 public:
  Engine() = default;
  Engine(const Engine&) = delete;
  Engine& operator=(const Engine&) = delete;

  // One ordination of `table`. *result is filled on success and left
  // cleared on failure, except report, which keeps what was written before
  // the failure. Never throws.
  Status Run(const Table& table, const Settings& settings, Result* result);

  // One ordination of a precomputed distance matrix: refused when it is not
  // square, not symmetric (beyond 1e-6 relative), negative, NaN or has a
  // non-zero diagonal, naming the first bad cell; column scores are refused.
  Status Run(const DistanceInput& distances, const Settings& settings, Result* result);
};

// The engine's build: version, compiler and the distance kernel's
// instruction set on this processor, as one line.
std::string EngineBuildDescription();

// The program version ("1.1.0").
const char* EngineVersion();

}  // namespace bcpolar

#endif  // BCPOLAR_ENGINE_H_
