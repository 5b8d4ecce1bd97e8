// The glue between R and the engine: an R matrix (or a dist) and a list of
// settings become the engine's Table (or DistanceInput) and Settings; the
// table is prepared as the command line prepares it (transformations, rows
// and columns that are zero throughout); the engine's Result becomes a list
// for R/bcpolar.R. Every check of the data and every number is the
// engine's or the preparation library's; this file only converts.
//
// Nothing here writes to stdout, and no R error (a longjmp) crosses a C++
// frame: failures come back to R as a list (R turns them into conditions),
// and an interrupt is re-raised by Rcpp only after the engine has returned
// and every C++ object is gone.
#include <Rcpp.h>
#include <R_ext/Utils.h>

#include <chrono>
#include <cmath>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "bcpolar/choices.h"
#include "bcpolar/engine.h"
#include "bcpolar/prepare.h"
#include "bcpolar/status.h"

namespace {

// ---- Ctrl-C ----

void CheckInterruptAtTopLevel(void*) { R_CheckUserInterrupt(); }

// True when the user has pressed Ctrl-C (or an R time limit has passed).
// R_CheckUserInterrupt jumps out on an interrupt; R_ToplevelExec catches
// that jump inside R, so it never passes through the engine's frames.
bool UserInterrupted() { return R_ToplevelExec(CheckInterruptAtTopLevel, nullptr) == FALSE; }

// A progress callback that polls for Ctrl-C at most every 50 ms, so that a
// fast loop of progress steps costs nothing measurable.
class InterruptPoller {
 public:
  bool Continue() {
    auto now = std::chrono::steady_clock::now();
    if (now - lastCheck_ < std::chrono::milliseconds(50)) return true;
    lastCheck_ = now;
    if (UserInterrupted()) interrupted_ = true;
    return !interrupted_;
  }
  bool interrupted() const { return interrupted_; }

 private:
  std::chrono::steady_clock::time_point lastCheck_{};
  bool interrupted_ = false;
};

// ---- R values to the engine ----

std::vector<std::string> Strings(const Rcpp::CharacterVector& values) {
  std::vector<std::string> strings;
  strings.reserve(values.size());
  for (R_xlen_t i = 0; i < values.size(); ++i) {
    if (Rcpp::CharacterVector::is_na(values[i])) {
      strings.emplace_back();  // refused by the engine as an empty name
    } else {
      strings.emplace_back(Rcpp::as<std::string>(values[i]));
    }
  }
  return strings;
}

// A value of the table as a 4-byte real. R/bcpolar.R has refused NA, NaN,
// infinities and values beyond the float range already; a value that slips
// through becomes NaN, which the engine refuses, instead of an undefined
// conversion.
float ToFloat(double value) {
  if (!(std::fabs(value) <= static_cast<double>(std::numeric_limits<float>::max())))
    return std::numeric_limits<float>::quiet_NaN();
  return static_cast<float>(value);
}

template <typename Enum>
Enum EnumSetting(const Rcpp::List& settings, const char* name) {
  return static_cast<Enum>(Rcpp::as<int>(settings[name]));
}

bcpolar::Settings ToSettings(const Rcpp::List& settings) {
  bcpolar::Settings engineSettings;
  engineSettings.distance = EnumSetting<bcpolar::DistanceMeasure>(settings, "distance");
  engineSettings.endpoints = EnumSetting<bcpolar::EndpointMethod>(settings, "endpoints");
  engineSettings.laterEndpoints = EnumSetting<bcpolar::EndpointMethod>(settings, "then");
  engineSettings.minimize = EnumSetting<bcpolar::Geometry>(settings, "minimize");
  engineSettings.projection = EnumSetting<bcpolar::Geometry>(settings, "projection");
  engineSettings.residuals = EnumSetting<bcpolar::Geometry>(settings, "residuals");
  engineSettings.axes = Rcpp::as<int>(settings["axes"]);
  engineSettings.columnScores = Rcpp::as<bool>(settings["column_scores"]);
  engineSettings.keepDistances = Rcpp::as<bool>(settings["keep_distances"]);
  engineSettings.threads = Rcpp::as<int>(settings["threads"]);
  engineSettings.title = Rcpp::as<std::string>(settings["title"]);
  engineSettings.versionText = Rcpp::as<std::string>(settings["version_text"]);
  // A pair of names per row of a two-column character matrix.
  Rcpp::CharacterMatrix ends = settings["ends"];
  for (int axis = 0; axis < ends.nrow(); ++axis) {
    engineSettings.ends.emplace_back(Rcpp::as<std::string>(ends(axis, 0)),
                                     Rcpp::as<std::string>(ends(axis, 1)));
  }
  return engineSettings;
}

// ---- The result to R ----

Rcpp::NumericVector Doubles(const std::vector<float>& values) {
  Rcpp::NumericVector doubles(values.size());
  for (size_t i = 0; i < values.size(); ++i) {
    doubles[i] = std::isnan(values[i]) ? NA_REAL : static_cast<double>(values[i]);
  }
  return doubles;
}

// Scores of every item on every axis as an items x axes matrix; `scores`
// picks the row or the column scores of an axis.
template <typename Pick>
Rcpp::NumericMatrix ScoreMatrix(const bcpolar::Result& result, size_t itemCount, Pick scores) {
  Rcpp::NumericMatrix matrix(static_cast<int>(itemCount), static_cast<int>(result.axes.size()));
  for (size_t axis = 0; axis < result.axes.size(); ++axis) {
    const std::vector<float>& axisScores = scores(result.axes[axis]);
    for (size_t item = 0; item < itemCount && item < axisScores.size(); ++item) {
      float score = axisScores[item];
      matrix(item, axis) = std::isnan(score) ? NA_REAL : static_cast<double>(score);
    }
  }
  return matrix;
}

Rcpp::List AxesTable(const bcpolar::Result& result) {
  size_t count = result.axes.size();
  Rcpp::IntegerVector method(count), first(count), second(count);
  Rcpp::NumericVector endpointDistance(count), regression(count), variance(count),
      deviation(count), residualSquares(count), percent(count), cumulative(count);
  for (size_t i = 0; i < count; ++i) {
    const bcpolar::AxisResult& axis = result.axes[i];
    method[i] = static_cast<int>(axis.method);
    first[i] = axis.firstEndpoint + 1;
    second[i] = axis.secondEndpoint + 1;
    endpointDistance[i] = axis.endpointDistance;
    regression[i] = axis.regressionCoefficient;
    variance[i] = axis.firstEndpointVariance;
    deviation[i] = axis.deviationSum;
    residualSquares[i] = axis.residualSumOfSquares;
    percent[i] = axis.percent;
    cumulative[i] = axis.cumulativePercent;
  }
  return Rcpp::List::create(
      Rcpp::Named("method") = method, Rcpp::Named("first") = first, Rcpp::Named("second") = second,
      Rcpp::Named("endpoint_distance") = endpointDistance,
      Rcpp::Named("regression_coefficient") = regression,
      Rcpp::Named("first_endpoint_variance") = variance, Rcpp::Named("deviation_sum") = deviation,
      Rcpp::Named("residual_ss") = residualSquares, Rcpp::Named("percent") = percent,
      Rcpp::Named("cumulative") = cumulative);
}

// What the preparation did, for the result's `preparation`.
Rcpp::List PreparationList(const bcpolar::PreparationRecord& record) {
  return Rcpp::List::create(
      Rcpp::Named("transforms") = Rcpp::wrap(record.transforms),
      Rcpp::Named("rows_dropped") = Rcpp::wrap(record.rowsDroppedEmpty),
      Rcpp::Named("columns_dropped") = Rcpp::wrap(record.columnsDroppedEmpty),
      Rcpp::Named("warnings") = Rcpp::wrap(record.warnings));
}

Rcpp::List ResultList(const bcpolar::Result& result, const bcpolar::PreparationRecord& record) {
  Rcpp::NumericMatrix sites = ScoreMatrix(
      result, result.rowCount, [](const bcpolar::AxisResult& axis) -> const std::vector<float>& {
        return axis.rowScores;
      });
  Rcpp::RObject species = R_NilValue;
  if (!result.axes.empty() && !result.axes[0].columnScores.empty()) {
    species = ScoreMatrix(result, result.columnCount,
                          [](const bcpolar::AxisResult& axis) -> const std::vector<float>& {
                            return axis.columnScores;
                          });
  }
  Rcpp::RObject distances = R_NilValue;
  if (!result.distances.empty()) distances = Doubles(result.distances);
  return Rcpp::List::create(
      Rcpp::Named("ok") = true, Rcpp::Named("sites") = sites, Rcpp::Named("species") = species,
      Rcpp::Named("row_names") = Rcpp::wrap(result.rowNames),
      Rcpp::Named("column_names") = Rcpp::wrap(result.columnNames),
      Rcpp::Named("row_labels") = Rcpp::wrap(result.rowLabels),
      Rcpp::Named("column_labels") = Rcpp::wrap(result.columnLabels),
      Rcpp::Named("axes") = AxesTable(result),
      Rcpp::Named("all_extracted") = result.allInformationExtracted,
      Rcpp::Named("original_ss") = static_cast<double>(result.originalSumOfSquares),
      Rcpp::Named("double_precision_sums") = Rcpp::wrap(result.doublePrecisionSums),
      Rcpp::Named("warnings") = Rcpp::wrap(result.warnings),
      Rcpp::Named("report") = result.report, Rcpp::Named("distances") = distances,
      Rcpp::Named("preparation") = PreparationList(record));
}

const char* KindName(bcpolar::Status::Kind kind) {
  switch (kind) {
    case bcpolar::Status::Kind::kOk: return "ok";
    case bcpolar::Status::Kind::kInvalidInput: return "invalid_input";
    case bcpolar::Status::Kind::kComputation: return "computation";
    case bcpolar::Status::Kind::kOutOfMemory: return "out_of_memory";
    case bcpolar::Status::Kind::kIoError: return "io_error";
    case bcpolar::Status::Kind::kCancelled: return "cancelled";
  }
  return "unknown";
}

Rcpp::List FailureList(const bcpolar::Status& status, const std::string& report) {
  return Rcpp::List::create(Rcpp::Named("ok") = false,
                            Rcpp::Named("kind") = std::string(KindName(status.kind())),
                            Rcpp::Named("code") = status.moduleCode(),
                            Rcpp::Named("message") = status.message(),
                            Rcpp::Named("report") = report);
}

// Runs the engine on `input` (a Table or a DistanceInput) and converts the
// outcome; the column scores of columns the preparation left out come back
// as NaN in their places, as in the command line. Only throws Rcpp's
// interrupt, after the engine has returned.
template <typename Input>
Rcpp::List RunEngine(const Input& input, const Rcpp::List& settings,
                     const bcpolar::PreparationRecord& record) {
  bool interrupted = false;
  Rcpp::List outcome;
  {
    bcpolar::Settings engineSettings = ToSettings(settings);
    InterruptPoller poller;
    engineSettings.progress = [&poller](const bcpolar::Progress&) { return poller.Continue(); };
    bcpolar::Result result;
    bcpolar::Status status = bcpolar::Engine().Run(input, engineSettings, &result);
    interrupted = poller.interrupted();
    if (!interrupted && status.ok() && !record.columnsDroppedEmpty.empty()) {
      result.columnNames = record.columnNamesBeforeDrop;
      result.columnCount = result.columnNames.size();
      for (bcpolar::AxisResult& axis : result.axes) {
        if (!axis.columnScores.empty())
          axis.columnScores = bcpolar::ScoresOfAllColumns(record, axis.columnScores);
      }
    }
    if (!interrupted)
      outcome = status.ok() ? ResultList(result, record) : FailureList(status, result.report);
  }
  if (interrupted) throw Rcpp::internal::InterruptedException();
  return outcome;
}

}  // namespace

// One ordination of a table: `values` is the rows x columns matrix of R
// (stored by column), converted to the engine's row-major floats, then
// prepared with `transforms` (a comma-separated list of names, may be
// empty) and `dropEmpty` as the command line's --transform and --drop-empty.
// [[Rcpp::export(name = ".engine_run_table")]]
Rcpp::List EngineRunTable(Rcpp::NumericMatrix values, Rcpp::CharacterVector rowNames,
                          Rcpp::CharacterVector columnNames, Rcpp::String rowKind,
                          Rcpp::String columnKind, Rcpp::String transforms, bool dropEmpty,
                          Rcpp::List settings) {
  bcpolar::Table table;
  table.rowNames = Strings(rowNames);
  table.columnNames = Strings(columnNames);
  table.rowKind = rowKind.get_cstring();
  table.columnKind = columnKind.get_cstring();
  size_t rows = static_cast<size_t>(values.nrow());
  size_t columns = static_cast<size_t>(values.ncol());
  table.values.resize(rows * columns);
  const double* cells = values.begin();
  for (size_t column = 0; column < columns; ++column) {
    for (size_t row = 0; row < rows; ++row) {
      table.values[row * columns + column] = ToFloat(cells[column * rows + row]);
    }
  }
  bcpolar::PrepareOptions prepare;
  prepare.measure = EnumSetting<bcpolar::DistanceMeasure>(settings, "distance");
  prepare.dropEmpty = dropEmpty;
  prepare.columnScores = Rcpp::as<bool>(settings["column_scores"]);
  bcpolar::PreparationRecord record;
  std::string transformList = transforms.get_cstring();
  bcpolar::Status status;
  if (!transformList.empty()) status = bcpolar::ParseTransformList(transformList, &prepare.transforms);
  if (status.ok()) status = bcpolar::PrepareTable(prepare, &table, &record);
  if (!status.ok()) return FailureList(status, "");
  return RunEngine(table, settings, record);
}

// One ordination of a square distance matrix (the full n x n matrix of a
// dist object).
// [[Rcpp::export(name = ".engine_run_distances")]]
Rcpp::List EngineRunDistances(Rcpp::NumericMatrix values, Rcpp::CharacterVector names,
                              Rcpp::String rowKind, Rcpp::List settings) {
  bcpolar::DistanceInput input;
  input.names = Strings(names);
  input.rowKind = rowKind.get_cstring();
  size_t count = static_cast<size_t>(values.nrow());
  if (static_cast<size_t>(values.ncol()) != count) Rcpp::stop("the distance matrix is not square");
  input.values.resize(count * count);
  const double* cells = values.begin();
  for (size_t column = 0; column < count; ++column) {
    for (size_t row = 0; row < count; ++row) {
      input.values[row * count + column] = ToFloat(cells[column * count + row]);
    }
  }
  return RunEngine(input, settings, bcpolar::PreparationRecord());
}

// `values` rounded to the nearest 4-byte reals (NA stays NA), as the engine
// stores its data: lets tests compare scores read from text float for float.
// [[Rcpp::export(name = ".round_to_float")]]
Rcpp::NumericVector RoundToFloat(Rcpp::NumericVector values) {
  Rcpp::NumericVector rounded(values.size());
  for (R_xlen_t i = 0; i < values.size(); ++i) {
    double value = values[i];
    rounded[i] = std::isnan(value) ? value : static_cast<double>(ToFloat(value));
  }
  rounded.attr("dim") = values.attr("dim");
  rounded.attr("dimnames") = values.attr("dimnames");
  return rounded;
}

// The names of the transformations the preparation library knows.
// [[Rcpp::export(name = ".transform_names")]]
std::vector<std::string> TransformNames() { return bcpolar::TransformNames(); }

// The engine's build, as one line.
// The other names the engine accepts for the choices of `kind` ("distance",
// "endpoints", "geometry"), named by themselves and holding the name they
// stand for, as the command line and Python accept them.
// [[Rcpp::export(name = ".engine_aliases")]]
Rcpp::CharacterVector EngineAliases(std::string kind) {
  const std::vector<bcpolar::NamedChoice>& choices =
      kind == "distance" ? bcpolar::DistanceChoices()
      : kind == "endpoints" ? bcpolar::EndpointChoices()
                            : bcpolar::GeometryChoices();
  std::vector<std::string> aliases, names;
  for (const bcpolar::NamedChoice& choice : choices) {
    for (const std::string& alias : choice.aliases) {
      aliases.push_back(alias);
      names.push_back(choice.name);
    }
  }
  Rcpp::CharacterVector result = Rcpp::wrap(names);
  result.attr("names") = Rcpp::wrap(aliases);
  return result;
}

// [[Rcpp::export(name = ".engine_build")]]
std::string EngineBuild() { return bcpolar::EngineBuildDescription(); }
