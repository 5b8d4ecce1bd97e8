// bcpolar._engine: the engine's Table, DistanceInput, Settings and Result
// for Python. The module converts numpy arrays and Python strings to the
// engine's types and the Result back to numpy arrays; everything else (names,
// options by name, pandas and scikit-bio) lives in the Python package.
//
// The engine runs with the GIL released. Its progress callback takes the GIL
// briefly to let Python handle a pending signal (Ctrl-C) and to call the
// user's progress function; a Python exception raised there stops the run and
// is raised again once the engine has returned.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "bcpolar/choices.h"
#include "bcpolar/engine.h"
#include "bcpolar/status.h"

// The data-preparation library (transformations, empty rows and columns) is
// used when the engine's sources have it.
#if __has_include("bcpolar/prepare.h")
#include "bcpolar/prepare.h"
#define BCPOLAR_HAVE_PREPARE 1
#else
#define BCPOLAR_HAVE_PREPARE 0
#endif

namespace py = pybind11;

namespace {

using bcpolar::Status;

// A float vector handed to numpy without a copy: the array owns the vector.
py::array_t<float> VectorArray(std::vector<float>&& values, std::vector<py::ssize_t> shape) {
  auto* owned = new std::vector<float>(std::move(values));
  py::capsule owner(owned, [](void* p) { delete static_cast<std::vector<float>*>(p); });
  std::vector<py::ssize_t> strides(shape.size());
  py::ssize_t stride = sizeof(float);
  for (size_t i = shape.size(); i-- > 0;) {
    strides[i] = stride;
    stride *= shape[i];
  }
  return py::array_t<float>(shape, strides, owned->data(), owner);
}

// The Python side of one run's progress: the user's function (or None), the
// time of the last signal check, and the Python error that stopped the run.
class ProgressBridge {
 public:
  explicit ProgressBridge(py::object callback) : callback_(std::move(callback)) {}
  ProgressBridge(const ProgressBridge&) = delete;
  ProgressBridge& operator=(const ProgressBridge&) = delete;

  ~ProgressBridge() {
    // Owned references of a pending error are only released with the GIL.
    if (type_ != nullptr || value_ != nullptr || trace_ != nullptr) {
      py::gil_scoped_acquire gil;
      Py_XDECREF(type_);
      Py_XDECREF(value_);
      Py_XDECREF(trace_);
    }
  }

  // Called by the engine on the thread that runs it, without the GIL.
  // Without a user function, signals are checked at most every 20 ms so that
  // the run does not contend for the GIL with other Python threads.
  bool Report(const bcpolar::Progress& progress) {
    auto now = std::chrono::steady_clock::now();
    if (callback_.is_none() && now - lastCheck_ < std::chrono::milliseconds(20)) return true;
    lastCheck_ = now;
    py::gil_scoped_acquire gil;
    if (PyErr_CheckSignals() != 0) return Stop();
    if (callback_.is_none()) return true;
    try {
      py::object answer = callback_(py::str(progress.phase.data(), progress.phase.size()),
                                    progress.position);
      // Only an explicit False asks to stop; None (no return) goes on.
      if (answer.is(py::bool_(false))) cancelledByCallback_ = true;
      return !cancelledByCallback_;
    } catch (py::error_already_set& error) {
      error.restore();
      return Stop();
    }
  }

  // After the engine returned, with the GIL: raises the Python error that
  // stopped the run, if any.
  void RaisePending() {
    if (type_ == nullptr) return;
    PyErr_Restore(type_, value_, trace_);
    type_ = value_ = trace_ = nullptr;
    throw py::error_already_set();
  }

  bool cancelledByCallback() const { return cancelledByCallback_; }

 private:
  // Keeps the error that Python has set and stops the run.
  bool Stop() {
    if (type_ == nullptr) {
      PyErr_Fetch(&type_, &value_, &trace_);
    } else {
      PyErr_Clear();
    }
    return false;
  }

  py::object callback_;
  std::chrono::steady_clock::time_point lastCheck_{};
  bool cancelledByCallback_ = false;
  PyObject* type_ = nullptr;
  PyObject* value_ = nullptr;
  PyObject* trace_ = nullptr;
};

// The exception classes of the package, set by the Python side at import.
py::object& ComputationErrorClass() {
  static py::object* cls = new py::object();
  return *cls;
}
py::object& CancelledErrorClass() {
  static py::object* cls = new py::object();
  return *cls;
}

// Raises the Python exception that matches a failed Status.
[[noreturn]] void RaiseStatus(const Status& status) {
  const std::string& message = status.message();
  switch (status.kind()) {
    case Status::Kind::kInvalidInput:
      throw py::value_error(message);
    case Status::Kind::kOutOfMemory:
      PyErr_SetString(PyExc_MemoryError, message.c_str());
      throw py::error_already_set();
    case Status::Kind::kIoError:
      PyErr_SetString(PyExc_OSError, message.c_str());
      throw py::error_already_set();
    case Status::Kind::kCancelled:
      if (!CancelledErrorClass().is_none() && CancelledErrorClass()) {
        PyErr_SetObject(CancelledErrorClass().ptr(), py::str(message).ptr());
        throw py::error_already_set();
      }
      throw std::runtime_error(message);
    case Status::Kind::kComputation:
    default: {
      if (ComputationErrorClass() && !ComputationErrorClass().is_none()) {
        py::object error = ComputationErrorClass()(message, status.moduleCode());
        PyErr_SetObject(ComputationErrorClass().ptr(), error.ptr());
        throw py::error_already_set();
      }
      throw std::runtime_error(message);
    }
  }
}

// A numpy array of the Result's AxisResult field, one value per axis.
template <typename Field>
py::array_t<float> AxisFloats(const bcpolar::Result& result, Field field) {
  std::vector<float> values;
  values.reserve(result.axes.size());
  for (const bcpolar::AxisResult& axis : result.axes) values.push_back(axis.*field);
  return VectorArray(std::move(values), {static_cast<py::ssize_t>(values.size())});
}

// The Result as a dict of numpy arrays, lists and strings. Scores are
// (rows x axes) and (columns x axes) float32 arrays.
py::dict ResultDict(bcpolar::Result&& result) {
  const size_t axisCount = result.axes.size();
  const size_t rowCount = result.rowCount;
  const size_t columnCount = result.columnCount;
  py::dict out;
  out["row_names"] = result.rowNames;
  out["column_names"] = result.columnNames;
  out["row_labels"] = result.rowLabels;
  out["column_labels"] = result.columnLabels;

  std::vector<float> rowScores(rowCount * axisCount);
  std::vector<float> columnScores;
  bool haveColumnScores = axisCount > 0;
  for (size_t a = 0; a < axisCount; ++a) {
    const bcpolar::AxisResult& axis = result.axes[a];
    for (size_t i = 0; i < rowCount && i < axis.rowScores.size(); ++i) {
      rowScores[i * axisCount + a] = axis.rowScores[i];
    }
    if (axis.columnScores.size() != columnCount) haveColumnScores = false;
  }
  out["row_scores"] = VectorArray(std::move(rowScores), {static_cast<py::ssize_t>(rowCount),
                                                          static_cast<py::ssize_t>(axisCount)});
  if (haveColumnScores && columnCount > 0) {
    columnScores.resize(columnCount * axisCount);
    for (size_t a = 0; a < axisCount; ++a) {
      for (size_t j = 0; j < columnCount; ++j) {
        columnScores[j * axisCount + a] = result.axes[a].columnScores[j];
      }
    }
    out["column_scores"] = VectorArray(std::move(columnScores),
                                       {static_cast<py::ssize_t>(columnCount),
                                        static_cast<py::ssize_t>(axisCount)});
  } else {
    out["column_scores"] = py::none();
  }

  std::vector<int32_t> methods, firstEndpoints, secondEndpoints;
  for (const bcpolar::AxisResult& axis : result.axes) {
    methods.push_back(static_cast<int32_t>(axis.method));
    firstEndpoints.push_back(axis.firstEndpoint);
    secondEndpoints.push_back(axis.secondEndpoint);
  }
  out["methods"] = py::array_t<int32_t>(methods.size(), methods.data());
  out["first_endpoints"] = py::array_t<int32_t>(firstEndpoints.size(), firstEndpoints.data());
  out["second_endpoints"] = py::array_t<int32_t>(secondEndpoints.size(), secondEndpoints.data());
  using bcpolar::AxisResult;
  out["endpoint_distance"] = AxisFloats(result, &AxisResult::endpointDistance);
  out["regression_coefficient"] = AxisFloats(result, &AxisResult::regressionCoefficient);
  out["first_endpoint_variance"] = AxisFloats(result, &AxisResult::firstEndpointVariance);
  out["deviation_sum"] = AxisFloats(result, &AxisResult::deviationSum);
  out["residual_sum_of_squares"] = AxisFloats(result, &AxisResult::residualSumOfSquares);
  out["percent"] = AxisFloats(result, &AxisResult::percent);
  out["cumulative_percent"] = AxisFloats(result, &AxisResult::cumulativePercent);

  out["all_information_extracted"] = result.allInformationExtracted;
  out["original_sum_of_squares"] = py::array_t<float>(1, &result.originalSumOfSquares);
  out["double_precision_sums"] = result.doublePrecisionSums;
  out["warnings"] = result.warnings;
  out["report"] = py::str(result.report);
  out["row_graph"] = py::str(result.rowGraph);
  out["column_graph"] = py::str(result.columnGraph);
  if (!result.distances.empty() && result.distances.size() == rowCount * rowCount) {
    out["distances"] = VectorArray(std::move(result.distances),
                                   {static_cast<py::ssize_t>(rowCount),
                                    static_cast<py::ssize_t>(rowCount)});
  } else {
    out["distances"] = py::none();
  }
  return out;
}

// Copies a C-contiguous float32 matrix of the expected shape into *values.
void CopyMatrix(const py::array_t<float, py::array::c_style | py::array::forcecast>& array,
                size_t rows, size_t columns, const char* what, std::vector<float>* values) {
  if (array.ndim() != 2) throw py::value_error(std::string(what) + " must be a 2-D array");
  if (static_cast<size_t>(array.shape(0)) != rows ||
      static_cast<size_t>(array.shape(1)) != columns) {
    throw py::value_error(std::string(what) + " has shape (" + std::to_string(array.shape(0)) +
                          ", " + std::to_string(array.shape(1)) + "); the names give (" +
                          std::to_string(rows) + ", " + std::to_string(columns) + ")");
  }
  values->resize(rows * columns);
  if (!values->empty()) std::memcpy(values->data(), array.data(), values->size() * sizeof(float));
}

// Runs `work` (which prepares the input and calls the engine) without the
// GIL, with a progress bridge to Python, and converts the outcome.
template <typename Work>
py::dict RunWithoutGil(bcpolar::Settings settings, py::object progress, Work work) {
  auto bridge = std::make_shared<ProgressBridge>(std::move(progress));
  settings.progress = [bridge](const bcpolar::Progress& p) { return bridge->Report(p); };
  bcpolar::Result result;
  Status status;
  {
    py::gil_scoped_release release;
    status = work(settings, &result);
  }
  bridge->RaisePending();
  if (!status.ok()) RaiseStatus(status);
  return ResultDict(std::move(result));
}

std::string JoinTransforms(const std::vector<std::string>& names) {
  std::string list;
  for (const std::string& name : names) list += (list.empty() ? "" : ",") + name;
  return list;
}

py::dict RunTable(const py::array_t<float, py::array::c_style | py::array::forcecast>& values,
                  std::vector<std::string> rowNames, std::vector<std::string> columnNames,
                  std::string rowKind, std::string columnKind, const bcpolar::Settings& settings,
                  py::object progress, const std::vector<std::string>& transforms,
                  bool dropEmpty) {
  auto table = std::make_shared<bcpolar::Table>();
  CopyMatrix(values, rowNames.size(), columnNames.size(), "the table", &table->values);
  table->rowNames = std::move(rowNames);
  table->columnNames = std::move(columnNames);
  table->rowKind = std::move(rowKind);
  table->columnKind = std::move(columnKind);
#if BCPOLAR_HAVE_PREPARE
  bcpolar::PrepareOptions prepare;
  if (!transforms.empty()) {
    Status parsed = bcpolar::ParseTransformList(JoinTransforms(transforms), &prepare.transforms);
    if (!parsed.ok()) RaiseStatus(parsed);
  }
  prepare.measure = settings.distance;
  prepare.dropEmpty = dropEmpty;
  prepare.columnScores = settings.columnScores;
  return RunWithoutGil(settings, std::move(progress),
                       [table, prepare](const bcpolar::Settings& s, bcpolar::Result* result) {
    bcpolar::PreparationRecord record;
    Status status = bcpolar::PrepareTable(prepare, table.get(), &record);
    if (!status.ok()) return status;
    status = bcpolar::Engine().Run(*table, s, result);
    if (!status.ok()) return status;
    // Columns left out as empty come back with no score, in their place.
    if (!record.columnsDroppedEmpty.empty()) {
      for (bcpolar::AxisResult& axis : result->axes) {
        if (!axis.columnScores.empty()) axis.columnScores = bcpolar::ScoresOfAllColumns(record, axis.columnScores);
      }
      result->columnNames = bcpolar::NamesOfAllColumns(record, *table);
      result->columnLabels.clear();
      result->columnCount = result->columnNames.size();
    }
    result->warnings.insert(result->warnings.begin(), record.warnings.begin(), record.warnings.end());
    return status;
  });
#else
  if (!transforms.empty() || dropEmpty) {
    throw py::value_error(
        "transform and drop_empty need the data-preparation library, which this build of bcpolar lacks");
  }
  return RunWithoutGil(settings, std::move(progress),
                       [table](const bcpolar::Settings& s, bcpolar::Result* result) {
    return bcpolar::Engine().Run(*table, s, result);
  });
#endif
}

py::dict RunDistances(const py::array_t<float, py::array::c_style | py::array::forcecast>& values,
                      std::vector<std::string> names, std::string rowKind,
                      const bcpolar::Settings& settings, py::object progress) {
  bcpolar::DistanceInput input;
  CopyMatrix(values, names.size(), names.size(), "the distance matrix", &input.values);
  input.names = std::move(names);
  input.rowKind = std::move(rowKind);
  return RunWithoutGil(settings, std::move(progress),
                       [&input](const bcpolar::Settings& s, bcpolar::Result* result) {
    return bcpolar::Engine().Run(input, s, result);
  });
}

}  // namespace

// The engine's table of choices for `kind` ("distance", "endpoints" or
// "geometry"); a bad kind is a programming error of the package.
const std::vector<bcpolar::NamedChoice>& ChoicesOf(const std::string& kind) {
  if (kind == "distance") return bcpolar::DistanceChoices();
  if (kind == "endpoints") return bcpolar::EndpointChoices();
  if (kind == "geometry") return bcpolar::GeometryChoices();
  throw py::value_error("no choices named " + kind);
}

PYBIND11_MODULE(_engine, m) {
  m.doc() = "The bcpolar engine: one Bray-Curtis (polar) ordination per call.";

  py::enum_<bcpolar::DistanceMeasure>(m, "DistanceMeasure")
      .value("SORENSEN", bcpolar::DistanceMeasure::kSorensen)
      .value("RELATIVE_SORENSEN", bcpolar::DistanceMeasure::kRelativeSorensen)
      .value("JACCARD", bcpolar::DistanceMeasure::kJaccard)
      .value("EUCLIDEAN", bcpolar::DistanceMeasure::kEuclidean)
      .value("RELATIVE_EUCLIDEAN", bcpolar::DistanceMeasure::kRelativeEuclidean)
      .value("CORRELATION", bcpolar::DistanceMeasure::kCorrelation)
      .value("CHI_SQUARE", bcpolar::DistanceMeasure::kChiSquare)
      .value("SQUARED_EUCLIDEAN", bcpolar::DistanceMeasure::kSquaredEuclidean);
  py::enum_<bcpolar::EndpointMethod>(m, "EndpointMethod")
      .value("ORIGINAL", bcpolar::EndpointMethod::kOriginal)
      .value("VARIANCE_REGRESSION", bcpolar::EndpointMethod::kVarianceRegression)
      .value("MINIMUM_DEVIATION", bcpolar::EndpointMethod::kMinimumDeviation)
      .value("SUBJECTIVE", bcpolar::EndpointMethod::kSubjective);
  py::enum_<bcpolar::Geometry>(m, "Geometry")
      .value("EUCLIDEAN", bcpolar::Geometry::kEuclidean)
      .value("CITY_BLOCK", bcpolar::Geometry::kCityBlock);

  py::class_<bcpolar::ReportTime>(m, "ReportTime")
      .def(py::init([](int32_t year, int32_t month, int32_t day, int32_t hour, int32_t minute) {
             return bcpolar::ReportTime{year, month, day, hour, minute};
           }),
           py::arg("year"), py::arg("month"), py::arg("day"), py::arg("hour") = 0,
           py::arg("minute") = 0);

  py::class_<bcpolar::Settings>(m, "Settings")
      .def(py::init<>())
      .def_readwrite("distance", &bcpolar::Settings::distance)
      .def_readwrite("endpoints", &bcpolar::Settings::endpoints)
      .def_readwrite("later_endpoints", &bcpolar::Settings::laterEndpoints)
      .def_readwrite("minimize", &bcpolar::Settings::minimize)
      .def_readwrite("projection", &bcpolar::Settings::projection)
      .def_readwrite("residuals", &bcpolar::Settings::residuals)
      .def_readwrite("axes", &bcpolar::Settings::axes)
      .def_readwrite("ends", &bcpolar::Settings::ends)
      .def_readwrite("column_scores", &bcpolar::Settings::columnScores)
      .def_readwrite("print_distances", &bcpolar::Settings::printDistances)
      .def_readwrite("residual_matrix_axis", &bcpolar::Settings::residualMatrixAxis)
      .def_readwrite("title", &bcpolar::Settings::title)
      .def_readwrite("version_text", &bcpolar::Settings::versionText)
      .def_readwrite("report_time", &bcpolar::Settings::reportTime)
      .def_readwrite("keep_distances", &bcpolar::Settings::keepDistances)
      .def_readwrite("threads", &bcpolar::Settings::threads);

  m.def("run_table", &RunTable, py::arg("values"), py::arg("row_names"), py::arg("column_names"),
        py::arg("row_kind"), py::arg("column_kind"), py::arg("settings"),
        py::arg("progress") = py::none(), py::arg("transforms") = std::vector<std::string>(),
        py::arg("drop_empty") = false,
        "Prepares (transformations, empty rows and columns) and ordinates a float32\n"
        "(rows x columns) table; returns the result as a dict.");
  m.def("run_distances", &RunDistances, py::arg("values"), py::arg("names"),
        py::arg("row_kind"), py::arg("settings"), py::arg("progress") = py::none(),
        "Ordinates a float32 square distance matrix; returns the result as a dict.");
  m.def("set_error_classes",
        [](py::object computation, py::object cancelled) {
          ComputationErrorClass() = std::move(computation);
          CancelledErrorClass() = std::move(cancelled);
        },
        "Sets the exception classes raised for failed computations and cancelled runs.");
  m.def("choices",
        [](const std::string& kind) {
          std::vector<std::pair<std::string, std::vector<std::string>>> named;
          for (const bcpolar::NamedChoice& choice : ChoicesOf(kind))
            named.emplace_back(choice.name, choice.aliases);
          return named;
        },
        py::arg("kind"),
        "The names of the choices of `kind` (distance, endpoints, geometry) in the order\n"
        "of the engine's codes, each with its other accepted names.");
  m.def("find_choice",
        [](const std::string& kind, const std::string& value) {
          return bcpolar::FindChoice(ChoicesOf(kind), value);
        },
        py::arg("kind"), py::arg("value"),
        "The engine's code (from 1) of a name or alias of `kind`, letter case, '_' and ' '\n"
        "for '-' ignored; 0 when it names nothing.");
  m.def("build_description", &bcpolar::EngineBuildDescription);
  m.def("version", [] { return std::string(bcpolar::EngineVersion()); });
  m.attr("HAVE_PREPARE") = py::bool_(BCPOLAR_HAVE_PREPARE != 0);
}
