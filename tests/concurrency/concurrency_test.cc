// Runs at the same time on several threads of one process: engines run
// side by side and give the results of a run alone; calls of TAVEN4 from
// two threads wait for one another and leave the files of a single run.
// `make tsan` runs these tests under ThreadSanitizer, which fails them on
// any data race.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "bcpolar/engine.h"
#include "run/run_inputs.h"
#include "support/temp_dir.h"

namespace bcpolar::testing {
namespace {

Table RandomTable(size_t rows, size_t columns, uint32_t seed) {
  Table table;
  for (size_t i = 0; i < rows; ++i) table.rowNames.push_back("r" + std::to_string(i));
  for (size_t j = 0; j < columns; ++j) table.columnNames.push_back("c" + std::to_string(j));
  for (size_t k = 0; k < rows * columns; ++k) {
    seed = seed * 1664525u + 1013904223u;
    table.values.push_back(static_cast<float>((seed >> 24) % 7));
  }
  return table;
}

Settings FixedSettings(EndpointMethod method) {
  Settings settings;
  settings.endpoints = method;
  settings.columnScores = true;
  settings.threads = 3;
  settings.reportTime = ReportTime{2026, 12, 24, 12, 0};
  settings.title = "Concurrency";
  return settings;
}

TEST(ConcurrencyTest, EnginesOnSeveralThreadsGiveTheResultsOfARunAlone) {
  const Table tables[] = {RandomTable(400, 30, 1), RandomTable(300, 50, 2)};
  const EndpointMethod methods[] = {EndpointMethod::kVarianceRegression,
                                    EndpointMethod::kOriginal};
  Result alone[2];
  for (int k = 0; k < 2; ++k)
    ASSERT_TRUE(Engine().Run(tables[k], FixedSettings(methods[k]), &alone[k]).ok());
  constexpr int kThreads = 4;
  Result together[kThreads];
  Status statuses[kThreads];
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&, t] {
      Engine engine;
      statuses[t] = engine.Run(tables[t % 2], FixedSettings(methods[t % 2]), &together[t]);
    });
  for (std::thread& thread : threads) thread.join();
  for (int t = 0; t < kThreads; ++t) {
    SCOPED_TRACE(t);
    ASSERT_TRUE(statuses[t].ok()) << statuses[t].message();
    EXPECT_EQ(together[t].report, alone[t % 2].report);
    EXPECT_EQ(together[t].rowGraph, alone[t % 2].rowGraph);
    EXPECT_EQ(together[t].columnGraph, alone[t % 2].columnGraph);
    ASSERT_EQ(together[t].axes.size(), alone[t % 2].axes.size());
    for (size_t a = 0; a < together[t].axes.size(); ++a)
      EXPECT_EQ(together[t].axes[a].rowScores, alone[t % 2].axes[a].rowScores);
  }
}

class ModuleFromThreadsTest : public WorkingDirectoryTest {};

TEST_F(ModuleFromThreadsTest, CallsOfTaven4FromTwoThreadsWaitForEachOther) {
  void* module = dlopen(BCPOLAR_MODULE_LIBRARY, RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(module, nullptr) << dlerror();
  auto taven4 = reinterpret_cast<void (*)()>(dlsym(module, "TAVEN4"));
  ASSERT_NE(taven4, nullptr);
  RunOptions options = SmallRunOptions();
  options.EndpointMethod = 2;
  // Large enough that the two calls overlap when nothing holds one back.
  const Table table = RandomTable(300, 40, 3);
  WriteFile("VELTA4.TMP", FormatOptionsFile(options));
  WriteFile("WORK.WK1", MakeWorksheet(table.rowNames, table.columnNames,
                                      std::vector<double>(table.values.begin(), table.values.end())));
  taven4();
  const std::string graph = ReadFile("GRAPHROW.GPH");
  const std::string columns = ReadFile("GRAPHCOL.GPH");
  ASSERT_NE(ReadFile("RESULT.TXT").find("Calculations completed"), std::string::npos);
  for (int round = 0; round < 5; ++round) {
    std::thread first(taven4), second(taven4);
    first.join();
    second.join();
    EXPECT_FALSE(FileExists("VELTA.ERR")) << ReadFile("VELTA.ERR");
    EXPECT_NE(ReadFile("RESULT.TXT").find("Calculations completed"), std::string::npos);
    EXPECT_EQ(ReadFile("GRAPHROW.GPH"), graph);
    EXPECT_EQ(ReadFile("GRAPHCOL.GPH"), columns);
  }
  dlclose(module);
}

}  // namespace
}  // namespace bcpolar::testing
