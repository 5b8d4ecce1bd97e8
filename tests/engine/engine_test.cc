// The engine against the module: the same table and options give the same
// report, graph files and scores through Engine::Run as through TAVEN4's
// files; two engines on two threads give what serial runs give; bad input
// is refused with a message naming it; progress and cancelling go through
// the callback; a precomputed matrix ordinates as the table it came from.
#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "bcpolar/engine.h"
#include "run/run_driver.h"
#include "run/run_inputs.h"
#include "support/temp_dir.h"

namespace bcpolar {
namespace {

using testing::ReadFile;
using testing::WriteFile;

// A community-like table: about half the cells 0, the others small values
// that a 4-byte real holds exactly (so the worksheet carries the same
// floats).
Table MakeTable(size_t rows, size_t columns, uint32_t seed) {
  // The standard fixes the sequence of mt19937 for a given seed, so a seed and a size name the
  // same table on every platform.
  std::mt19937 random(seed);
  Table table;
  for (size_t i = 0; i < rows; ++i) table.rowNames.push_back("plot" + std::to_string(i + 1));
  for (size_t j = 0; j < columns; ++j) table.columnNames.push_back("sp" + std::to_string(j + 1));
  for (size_t k = 0; k < rows * columns; ++k)
    table.values.push_back(random() % 2 ? static_cast<float>(random() % 40) / 4.0f : 0.0f);
  // Every row and column holds a value, so that every measure can run.
  for (size_t i = 0; i < rows; ++i) table.values[i * columns + i % columns] += 1.0f;
  // The loop above already reaches every column when there are at least as many rows as columns;
  // this one covers wider tables. With 23 rows and 9 columns, cell (0, 0) is raised by both loops
  // and row 10 is raised in column 1.
  for (size_t j = 0; j < columns; ++j) table.values[(j % rows) * columns + j] += 1.0f;
  return table;
}

// The starting point of nearly all tests here. The report time is fixed and must equal the one
// RunModule gives to FixReportClock, because the reports are compared whole, date line included.
Settings BaseSettings() {
  Settings settings;
  settings.title = "Engine test";
  settings.versionText = "test 1.0";
  settings.reportTime = ReportTime{2024, 3, 5, 9, 7};
  return settings;
}

// The module's options for `settings`, as the command line writes them.
RunOptions ModuleOptions(const Settings& settings) {
  RunOptions options;
  options.VersionText.fill(' ');
  // The copy has no length check, so the version text must fit its field, and so must the title
  // below. The blanks filled in before are what pads the shorter texts.
  std::memcpy(options.VersionText.data(), settings.versionText.data(), settings.versionText.size());
  options.Title.fill(' ');
  std::memcpy(options.Title.data(), settings.title.data(), settings.title.size());
  // The casts rely on the enum values being the codes of the options file. Renumbering an enum
  // would make the module run another method than the engine.
  options.DistanceMeasure = static_cast<int32_t>(settings.distance);
  // Named endpoints win over settings.endpoints: as soon as there is a pair, the first method is
  // 4, and each pair counts as one subjective axis further down.
  options.EndpointMethod = settings.ends.empty() ? static_cast<int32_t>(settings.endpoints) : 4;
  options.ProjectionGeometry = static_cast<int32_t>(settings.projection);
  options.ResidualGeometry = static_cast<int32_t>(settings.residuals);
  options.DistanceMinimized = static_cast<int32_t>(settings.minimize);
  options.NumberOfAxes = settings.axes;
  options.ResidualMatrixAxis = settings.residualMatrixAxis;
  options.WriteDistanceMatrix = settings.printDistances ? 2 : 1;
  options.ColumnScores = settings.columnScores ? 2 : 1;
  options.SubjectiveAxes = static_cast<int32_t>(settings.ends.size());
  options.LaterEndpointMethod =
      settings.ends.empty() ? 0 : static_cast<int32_t>(settings.laterEndpoints);
  return options;
}

// What one module run left behind. The status starts at -1 so that a run that never took place
// cannot pass for a success, and columnGraph stays empty unless column scores were asked for, as
// in the engine's result.
struct ModuleFiles {
  int32_t status = -1;
  std::string result, rowGraph, columnGraph;
};

// One TAVEN4 run of `table` with `settings` in the current directory.
ModuleFiles RunModule(const Table& table, const Settings& settings) {
  // Going from float to double is exact, so the worksheet holds the very values that the engine
  // gets from the table.
  std::vector<double> values(table.values.begin(), table.values.end());
  WriteFile("WORK.WK1", testing::MakeWorksheet(table.rowNames, table.columnNames, values));
  WriteFile("VELTA4.TMP", FormatOptionsFile(ModuleOptions(settings)));
  std::string choices;
  // Two lines for each pair, first endpoint and then second. Without pairs the file is still
  // written, but empty, which also replaces the names of the case before.
  for (const auto& [first, second] : settings.ends) choices += first + "\n" + second + "\n";
  WriteFile("CHOICES.TMP", choices);
  // The clock is pinned for this one run and released right after it. The engine does not depend
  // on this, as it gets its time through settings.reportTime.
  FixReportClock(ClockTime{2024, 3, 5, 9, 7});
  ModuleFiles files;
  files.status = RunOrdination(BCPOLAR_TEST_GAUGE);
  UseSystemReportClock();
  files.result = ReadFile("RESULT.TXT");
  files.rowGraph = ReadFile("GRAPHROW.GPH");
  if (settings.columnScores) files.columnGraph = ReadFile("GRAPHCOL.GPH");
  return files;
}

class EngineTest : public testing::WorkingDirectoryTest {};

// adjust is a plain function pointer, so the lambdas in the table below cannot capture anything;
// all they change has to go through the Settings they are given.
struct MatchCase {
  const char* name;
  void (*adjust)(Settings*);
};

const MatchCase kMatchCases[] = {
    {"sorensen-original", [](Settings*) {}},
    {"column-scores-and-matrices",
     [](Settings* s) {
       s->columnScores = true;
       s->printDistances = true;
       s->residualMatrixAxis = 2;
     }},
    {"chi-square-variance-regression",
     [](Settings* s) {
       s->distance = DistanceMeasure::kChiSquare;
       s->endpoints = EndpointMethod::kVarianceRegression;
       s->axes = 4;
     }},
    {"relative-euclidean-minimum-deviation-city-block",
     [](Settings* s) {
       s->distance = DistanceMeasure::kRelativeEuclidean;
       s->endpoints = EndpointMethod::kMinimumDeviation;
       s->minimize = Geometry::kCityBlock;
       s->projection = Geometry::kCityBlock;
       s->residuals = Geometry::kCityBlock;
     }},
    {"subjective-then-variance-regression",
     [](Settings* s) {
       // These names exist only because the test makes a table of at least 17 rows, whose names
       // MakeTable counts from plot1.
       s->ends = {{"plot3", "plot17"}};
       s->laterEndpoints = EndpointMethod::kVarianceRegression;
       s->columnScores = true;
     }},
    {"correlation-many-axes",
     [](Settings* s) {
       s->distance = DistanceMeasure::kCorrelation;
       // More axes than the table's nine columns. The test goes through the axes that come back
       // and does not demand twelve of them.
       s->axes = 12;
     }},
};

TEST_F(EngineTest, GivesTheModulesFilesAndItsScores) {
  const Table table = MakeTable(23, 9, 7);
  for (const MatchCase& c : kMatchCases) {
    SCOPED_TRACE(c.name);
    Settings settings = BaseSettings();
    c.adjust(&settings);
    // The module runs first and its files are read into memory, then the engine runs on the same
    // table and settings. Reports and graphs are compared as whole strings, so a single differing
    // digit or blank fails the case.
    const ModuleFiles module = RunModule(table, settings);
    ASSERT_EQ(module.status, 0);
    Result result;
    const Status status = Engine().Run(table, settings, &result);
    ASSERT_TRUE(status.ok()) << status.ToString();
    EXPECT_EQ(result.report, module.result);
    EXPECT_EQ(result.rowGraph, module.rowGraph);
    EXPECT_EQ(result.columnGraph, module.columnGraph);
    ASSERT_FALSE(result.axes.empty());
    for (const AxisResult& axis : result.axes) {
      ASSERT_EQ(axis.rowScores.size(), table.rowCount());
      EXPECT_EQ(axis.columnScores.size(), settings.columnScores ? table.columnCount() : 0u);
      EXPECT_LE(axis.cumulativePercent, 100.0f);
    }
    EXPECT_EQ(result.rowLabels[0], "plot1");
  }
}

TEST_F(EngineTest, ScoresAreTheFloatsBehindTheGraphFile) {
  const Table table = MakeTable(12, 5, 3);
  Settings settings = BaseSettings();
  settings.columnScores = true;
  Result result;
  ASSERT_TRUE(Engine().Run(table, settings, &result).ok());
  // Line 3 of GRAPHROW.GPH holds row 1: its name, then F12.5 per axis.
  const std::string line = result.rowGraph.substr(result.rowGraph.find('\n', 81) + 1, 8 + 36);
  // After the 8 characters of the name, axis k starts at 8 + 12 * k: 8, 20 and 32 for the three
  // default axes.
  for (size_t k = 0; k < 3; ++k) {
    char expected[16];
    // Formats the returned float as the file does, to 12 characters and 5 decimals. A score that
    // had been rounded or computed in another way could differ in the last digit.
    std::snprintf(expected, sizeof expected, "%12.5f", result.axes[k].rowScores[0]);
    EXPECT_EQ(line.substr(8 + 12 * k, 12), expected);
  }
  EXPECT_FALSE(result.allInformationExtracted);
  EXPECT_GT(result.originalSumOfSquares, 0.0f);
  EXPECT_EQ(result.axes[0].method, EndpointMethod::kOriginal);
  EXPECT_NE(result.axes[0].firstEndpoint, result.axes[0].secondEndpoint);
}

// Equality of the texts and scores of two results. Row scores are compared as values, so a NaN
// among them would count as a difference; other fields, such as the distances or warnings, are not
// looked at.
bool SameResult(const Result& a, const Result& b) {
  if (a.report != b.report || a.rowGraph != b.rowGraph || a.columnGraph != b.columnGraph ||
      a.axes.size() != b.axes.size())
    return false;
  for (size_t k = 0; k < a.axes.size(); ++k) {
    if (a.axes[k].rowScores != b.axes[k].rowScores) return false;
    // Bytes, not values: a column without a score is NaN on both sides.
    const std::vector<float>& x = a.axes[k].columnScores;
    const std::vector<float>& y = b.axes[k].columnScores;
    // The sizes are compared first, so memcmp stays within both vectors. Empty vectors skip it
    // because their data() may be null, which memcmp must not be given even for a length of 0.
    if (x.size() != y.size() ||
        (!x.empty() && std::memcmp(x.data(), y.data(), x.size() * sizeof(float)) != 0))
      return false;
  }
  return true;
}

TEST_F(EngineTest, TwoEnginesOnTwoThreadsGiveTheSerialResults) {
  // Large enough that the distance kernel and the axis loops use threads
  // of their own inside each run.
  const Table first = MakeTable(1100, 40, 11);
  const Table second = MakeTable(900, 30, 12);
  // The two runs differ in measure, endpoint method, thread count and callback, so settings that
  // leaked from one run into the other would be likely to change a result.
  Settings one = BaseSettings();
  one.columnScores = true;
  one.endpoints = EndpointMethod::kVarianceRegression;
  Settings two = BaseSettings();
  two.distance = DistanceMeasure::kEuclidean;
  two.threads = 3;
  two.progress = [](const Progress&) { return true; };

  Result serialOne, serialTwo;
  ASSERT_TRUE(Engine().Run(first, one, &serialOne).ok());
  ASSERT_TRUE(Engine().Run(second, two, &serialTwo).ok());

  // How the two threads overlap differs from run to run, so the pair is repeated to give a clash
  // more than one chance to appear.
  for (int round = 0; round < 3; ++round) {
    Result parallelOne, parallelTwo;
    Status statusOne, statusTwo;
    // Each thread writes only its own Status and Result and shares nothing but tables and settings
    // that are not changed meanwhile.
    std::thread a([&] { statusOne = Engine().Run(first, one, &parallelOne); });
    std::thread b([&] { statusTwo = Engine().Run(second, two, &parallelTwo); });
    // Both joins must come before the ASSERT. It returns from the test when it fails, and
    // destroying a std::thread that is still joinable ends the whole program.
    a.join();
    b.join();
    ASSERT_TRUE(statusOne.ok() && statusTwo.ok());
    EXPECT_TRUE(SameResult(parallelOne, serialOne));
    EXPECT_TRUE(SameResult(parallelTwo, serialTwo));
  }
}

TEST_F(EngineTest, ProgressPhasesAndCancelling) {
  const Table table = MakeTable(40, 6, 5);
  Settings settings = BaseSettings();
  std::vector<std::string> phases;
  settings.progress = [&](const Progress& progress) {
    // A phase is noted only when it differs from the last one noted, so many calls within a phase
    // give one entry, and a return to an earlier phase would show as an extra one.
    if (phases.empty() || phases.back() != progress.phase) phases.emplace_back(progress.phase);
    EXPECT_GE(progress.position, 0);
    EXPECT_LE(progress.position, 1000);
    return true;
  };
  Result result;
  ASSERT_TRUE(Engine().Run(table, settings, &result).ok());
  EXPECT_EQ(phases, (std::vector<std::string>{"Calculating distance matrix...",
                                               "Calculating axis 1", "Calculating axis 2",
                                               "Calculating axis 3"}));

  // Stopping in the distance matrix, and at the caption of axis 2.
  for (const std::string stopAt : {"Calculating distance matrix...", "Calculating axis 2"}) {
    // The callback refers to this pass's stopAt and must not be called after the pass ends. The
    // next pass puts in a new callback before it runs anything.
    settings.progress = [&](const Progress& progress) { return progress.phase != stopAt; };
    const Status status = Engine().Run(table, settings, &result);
    EXPECT_EQ(status.kind(), Status::Kind::kCancelled) << stopAt;
    // The same Result still held the axes of the full run above, so this also shows that a
    // cancelled run does not leave old scores behind.
    EXPECT_TRUE(result.axes.empty());
    EXPECT_EQ(result.report.find("Calculations completed"), std::string::npos);
  }
}

// Loops that move no gauge still ask the callback whether to stop: the
// unfolding of the matrix and the sum of squares after the distance matrix
// (the phase's position stays at 1000), and the minimum-deviation search
// (at position 0 of its axis). The callback says stop at the first such
// question; the run stops there, before the next caption.
TEST_F(EngineTest, LongLoopsWithoutProgressStillStop) {
  // A position of -1 stops at the second call of the phase, whatever it
  // shows: the minimum-deviation search shows the share of its pairs done.
  struct Case {
    const char* phase;
    int32_t position;
    EndpointMethod method;
    size_t rows;
  } cases[] = {
      {"Calculating distance matrix...", 1000, EndpointMethod::kOriginal, 300},
      {"Calculating axis 1", -1, EndpointMethod::kMinimumDeviation, 500},
  };
  for (const Case& c : cases) {
    const Table table = MakeTable(c.rows, 5, 11);
    Settings settings = BaseSettings();
    settings.endpoints = c.method;
    settings.threads = 1;
    int asked = 0;
    std::vector<std::string> phases;
    settings.progress = [&](const Progress& progress) {
      if (phases.empty() || phases.back() != progress.phase) phases.emplace_back(progress.phase);
      // In the first case only calls at position 1000 count, so those on the way there leave asked
      // at 0. The first call at 1000 makes it 1 and the run goes on; the second makes it 2 and the
      // answer is stop.
      if (progress.phase == c.phase && (c.position < 0 || progress.position == c.position)) ++asked;
      return asked < 2;
    };
    Result result;
    const Status status = Engine().Run(table, settings, &result);
    EXPECT_EQ(status.kind(), Status::Kind::kCancelled) << c.phase;
    // The callback notes each new phase before it answers, so a caption that came after the stop
    // would be the last entry here.
    EXPECT_EQ(phases.back(), c.phase);
    EXPECT_EQ(result.report.find("Calculations completed"), std::string::npos);
  }
}

TEST_F(EngineTest, MinimumDeviationShowsTheShareOfItsPairsDone) {
  // The search is asked to stop at most every 10 ms and shows its position
  // then: on 500 rows (about 0.3 s of work) positions between 0 and 1000,
  // never going back, on one thread and on several.
  const Table table = MakeTable(500, 5, 11);
  // With several threads the shares done are added up from parallel work, yet the positions shown
  // must still never fall.
  for (int32_t threads : {1, 4}) {
    Settings settings = BaseSettings();
    settings.endpoints = EndpointMethod::kMinimumDeviation;
    settings.axes = 1;
    settings.threads = threads;
    std::vector<int32_t> positions;
    settings.progress = [&](const Progress& progress) {
      if (progress.phase == "Calculating axis 1") positions.push_back(progress.position);
      return true;
    };
    Result result;
    ASSERT_TRUE(Engine().Run(table, settings, &result).ok());
    // At least two calls are needed, or the first and last position would be the same one and the
    // checks on order would say nothing.
    ASSERT_GE(positions.size(), 2u) << threads;
    EXPECT_EQ(positions.front(), 0);
    for (size_t k = 1; k < positions.size(); ++k) {
      EXPECT_GE(positions[k], positions[k - 1]) << threads;
      EXPECT_LE(positions[k], 1000) << threads;
    }
    // A list of zeros would pass the checks above; this one demands that the search really moved
    // its position.
    EXPECT_GT(positions.back(), 0) << threads;
  }
}

TEST_F(EngineTest, RefusesBadInputNamingIt) {
  struct Case {
    const char* expected;  // part of the message
    // Spoils one thing in a table and settings that are otherwise valid, so the message can only
    // come from that. Messages count from 1: in the table of 4 columns, value 1 * 4 + 2 is row
    // plot2, column sp3.
    void (*damage)(Table*, Settings*);
  } cases[] = {
      {"at least 2 rows", [](Table* t, Settings*) {
         // The values are cut down along with the names. Otherwise the table would also have the
         // wrong number of values, and the message might be about that instead of the single row.
         t->rowNames.resize(1);
         t->values.resize(t->columnCount());
       }},
      {"values for", [](Table* t, Settings*) { t->values.pop_back(); }},
      {"row \"plot2\", column \"sp3\" is not a finite number",
       [](Table* t, Settings*) { t->values[1 * t->columnCount() + 2] = NAN; }},
      {"occurs twice", [](Table* t, Settings*) { t->rowNames[3] = "plot1"; }},
      {"is empty", [](Table* t, Settings*) { t->columnNames[0] = ""; }},
      {"number of axes 0", [](Table*, Settings* s) { s->axes = 0; }},
      {"at most 80 bytes", [](Table*, Settings* s) { s->title = std::string(81, 't'); }},
      {"\"nowhere\" is not the name", [](Table*, Settings* s) { s->ends = {{"plot1", "nowhere"}}; }},
      {"subjective endpoints need", [](Table*, Settings* s) {
         // The method is asked for without any pair in settings.ends, which is what the message
         // has to point out.
         s->endpoints = EndpointMethod::kSubjective;
       }},
      {"kind name", [](Table* t, Settings*) { t->rowKind = "much too long"; }},
  };
  for (const Case& c : cases) {
    // Made anew for each case, so that the damage of one does not carry over to the next.
    Table table = MakeTable(6, 4, 1);
    Settings settings = BaseSettings();
    c.damage(&table, &settings);
    Result result;
    const Status status = Engine().Run(table, settings, &result);
    EXPECT_EQ(status.kind(), Status::Kind::kInvalidInput) << c.expected;
    EXPECT_NE(status.message().find(c.expected), std::string::npos) << status.message();
    // Bad input is refused before any report text is produced, unlike a failure during the
    // computation, which keeps the report written so far.
    EXPECT_TRUE(result.report.empty());
  }
}

TEST_F(EngineTest, FailureOfTheComputationCarriesTheModulesCodeAndReport) {
  Table table = MakeTable(6, 4, 1);
  // Clears cells 20 to 23, the last of the six rows. MakeTable gives every row a value, so the
  // empty row has to be made afterwards.
  for (size_t j = 0; j < 4; ++j) table.values[5 * 4 + j] = 0.0f;  // an empty row
  Settings settings = BaseSettings();
  settings.distance = DistanceMeasure::kChiSquare;
  Result result;
  const Status status = Engine().Run(table, settings, &result);
  EXPECT_EQ(status.kind(), Status::Kind::kComputation);
  // The module's own code is passed on beside the engine's kind of failure, so a caller can tell
  // computation errors apart without reading the message.
  EXPECT_EQ(status.moduleCode(), 77);
  EXPECT_NE(status.message().find("Delete empty rows"), std::string::npos) << status.message();
  // The report up to the point of failure is handed back, while the axes stay empty.
  EXPECT_NE(result.report.find("Bray-Curtis Ordination"), std::string::npos);
  EXPECT_TRUE(result.axes.empty());
}

TEST_F(EngineTest, EmptyColumnScoresNaNWithAWarning) {
  Table table = MakeTable(6, 4, 1);
  // Clears column sp4 in every row. No row becomes the reason for a failure here: the run
  // succeeds, and only that column goes without a score.
  for (size_t i = 0; i < 6; ++i) table.values[i * 4 + 3] = 0.0f;
  Settings settings = BaseSettings();
  settings.columnScores = true;
  Result result;
  ASSERT_TRUE(Engine().Run(table, settings, &result).ok());
  // NaN marks the missing score, where a 0 could be taken for a real position on the axis. The
  // neighbouring column sp3 must keep its number.
  EXPECT_TRUE(std::isnan(result.axes[0].columnScores[3]));
  EXPECT_FALSE(std::isnan(result.axes[0].columnScores[2]));
  ASSERT_EQ(result.warnings.size(), 1u);
  EXPECT_NE(result.warnings[0].find("sp4"), std::string::npos);
}

TEST_F(EngineTest, LabelsAreCutAtCharactersAndMadeUnique) {
  Table table = MakeTable(4, 2, 2);
  // Labels hold 8 bytes. The first two names both cut to "Achillea", so the second becomes
  // "Achille2". The third has a two-byte letter, so its 8 bytes end after the g. That g is no hex
  // digit, which is what ends the escape before it.
  table.rowNames = {"Achillea millefolium", "Achillea mollis", "Caren\xC3\xA9gra", "short"};
  Settings settings = BaseSettings();
  // One endpoint is given by its full name and the other by the label made for it; both forms must
  // find their row.
  settings.ends = {{"Achillea millefolium", "Achille2"}};
  Result result;
  ASSERT_TRUE(Engine().Run(table, settings, &result).ok()) ;
  EXPECT_EQ(result.rowLabels,
            (std::vector<std::string>{"Achillea", "Achille2", "Caren\xC3\xA9g", "short"}));
  // Endpoints are row indexes counted from 0, in the order of the table.
  EXPECT_EQ(result.axes[0].firstEndpoint, 0);
  EXPECT_EQ(result.axes[0].secondEndpoint, 1);
  EXPECT_NE(result.report.find("Achillea  Achille2"), std::string::npos);
}

// The distances above the diagonal, kept alone or beside the square, are
// the square's, from a table and from a distance matrix.
TEST_F(EngineTest, KeptUpperDistancesAreTheSquaresAboveTheDiagonal) {
  const Table table = MakeTable(30, 8, 9);
  Settings settings = BaseSettings();
  settings.keepDistances = true;
  settings.keepUpperDistances = true;
  Result both;
  ASSERT_TRUE(Engine().Run(table, settings, &both).ok());
  ASSERT_EQ(both.distances.size(), 30u * 30u);
  ASSERT_TRUE(both.upperDistances);
  // Collects the expected order: row by row, each row starting right of the diagonal, so (0,1) to
  // (0,29), then (1,2) and so on. That makes 30 * 29 / 2 = 435 values, with (1,2) at index 29.
  std::vector<float> above;
  for (size_t i = 0; i < 30; ++i)
    for (size_t j = i + 1; j < 30; ++j) above.push_back(both.distances[i * 30 + j]);
  // upperDistances carries no length of its own here, so the count comes from the expected vector
  // and the array must hold at least that many floats.
  EXPECT_EQ(std::vector<float>(both.upperDistances.get(), both.upperDistances.get() + above.size()), above);

  // Without the square the upper distances must come out the same, and the square must then be
  // left empty.
  settings.keepDistances = false;
  Result alone;
  ASSERT_TRUE(Engine().Run(table, settings, &alone).ok());
  EXPECT_TRUE(alone.distances.empty());
  ASSERT_TRUE(alone.upperDistances);
  EXPECT_EQ(std::vector<float>(alone.upperDistances.get(), alone.upperDistances.get() + above.size()), above);

  DistanceInput input;
  input.names = table.rowNames;
  input.values = both.distances;
  Result fromMatrix;
  ASSERT_TRUE(Engine().Run(input, settings, &fromMatrix).ok());
  ASSERT_TRUE(fromMatrix.upperDistances);
  EXPECT_EQ(std::vector<float>(fromMatrix.upperDistances.get(), fromMatrix.upperDistances.get() + above.size()),
            above);
  // With neither kind asked for, no array is allocated and the pointer is null.
  settings.keepUpperDistances = false;
  Result none;
  ASSERT_TRUE(Engine().Run(table, settings, &none).ok());
  EXPECT_FALSE(none.upperDistances);
}

TEST_F(EngineTest, DistanceMatrixOutAndBackInGivesTheSameScores) {
  const Table table = MakeTable(30, 8, 9);
  Settings settings = BaseSettings();
  settings.keepDistances = true;
  settings.endpoints = EndpointMethod::kVarianceRegression;
  Result fromTable;
  ASSERT_TRUE(Engine().Run(table, settings, &fromTable).ok());
  ASSERT_EQ(fromTable.distances.size(), 30u * 30u);

  DistanceInput input;
  input.names = table.rowNames;
  input.values = fromTable.distances;
  Result fromMatrix;
  // Only what is kept changes between the two runs; every setting that affects the scores stays
  // the same.
  settings.keepDistances = false;
  ASSERT_TRUE(Engine().Run(input, settings, &fromMatrix).ok());
  // Checked first because the loop below indexes both vectors by the number of axes of the first.
  ASSERT_EQ(fromMatrix.axes.size(), fromTable.axes.size());
  for (size_t k = 0; k < fromTable.axes.size(); ++k)
    EXPECT_EQ(fromMatrix.axes[k].rowScores, fromTable.axes[k].rowScores);
  // The graph files can be compared whole, but the reports cannot: the one from the matrix names
  // precomputed distances as its source.
  EXPECT_EQ(fromMatrix.rowGraph, fromTable.rowGraph);
  EXPECT_NE(fromMatrix.report.find("Precomputed distances"), std::string::npos);

  struct Case {
    const char* expected;
    // Indexes are row * 30 + column from 0, messages count from 1: value 35 is row 2, column 6.
    // Value 3 lies in row 1, column 4, but the asymmetry is reported at its mirror cell, row 4,
    // column 1.
    void (*damage)(DistanceInput*);
  } cases[] = {
      {"not square", [](DistanceInput* d) { d->values.pop_back(); }},
      {"row 2 (\"plot2\"), column 6 (\"plot6\") is NaN", [](DistanceInput* d) { d->values[35] = NAN; }},
      {"row 1 (\"plot1\"), column 2 (\"plot2\") is negative", [](DistanceInput* d) { d->values[1] = -1; }},
      {"diagonal distance at row 3", [](DistanceInput* d) { d->values[2 * 30 + 2] = 0.5f; }},
      {"not symmetric at row 4 (\"plot4\"), column 1", [](DistanceInput* d) { d->values[3] *= 1.001f; }},
  };
  for (const Case& c : cases) {
    DistanceInput bad = input;
    c.damage(&bad);
    const Status status = Engine().Run(bad, settings, &fromMatrix);
    EXPECT_EQ(status.kind(), Status::Kind::kInvalidInput) << c.expected;
    EXPECT_NE(status.message().find(c.expected), std::string::npos) << status.message();
  }
  // Asymmetry within 1e-6 relative is accepted.
  DistanceInput close = input;
  // Moves one cell to the neighbouring float, a relative change of about 1e-7 at most. That is
  // inside the tolerance, while the factor 1.001 in the case above is far outside it.
  close.values[3] = std::nextafter(close.values[3], 1.0f);
  EXPECT_TRUE(Engine().Run(close, settings, &fromMatrix).ok());
  // A distance matrix has no columns to score, so the request is refused as bad input and not
  // silently ignored.
  settings.columnScores = true;
  EXPECT_EQ(Engine().Run(input, settings, &fromMatrix).kind(), Status::Kind::kInvalidInput);
}

TEST(EngineBuildTest, DescribesItself) {
  // The version is spelled out here and in the line below, so both must be changed together with
  // the engine's version. The description only has to begin with it; what follows is left open.
  EXPECT_STREQ(EngineVersion(), "1.1.0");
  EXPECT_EQ(EngineBuildDescription().rfind("bcpolar 1.1.0", 0), 0u);
}

}  // namespace
}  // namespace bcpolar
