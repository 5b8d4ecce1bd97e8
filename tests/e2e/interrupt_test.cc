// Ctrl-C during a long run: the first stops the engine at its next
// progress step, promptly; a second ends the program at once. Neither
// leaves anything that looks like a result.
#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <filesystem>
#include <set>
#include <thread>

#include "e2e/cli_process.h"
#include "support/temp_dir.h"

namespace bcpolar::testing {
namespace {

using Clock = std::chrono::steady_clock;

class InterruptTest : public WorkingDirectoryTest {
 protected:
  void SetUp() override {
    WorkingDirectoryTest::SetUp();
    // Large enough that the ordination takes well over the delays below.
    const int rows = 6000, columns = 120;
    std::string csv;
    for (int j = 0; j < columns; ++j) csv += ",s" + std::to_string(j);
    csv += "\n";
    uint32_t seed = 7;
    for (int i = 0; i < rows; ++i) {
      csv += "r" + std::to_string(i);
      for (int j = 0; j < columns; ++j) {
        seed = seed * 1664525u + 1013904223u;
        csv += ",";
        csv += static_cast<char>('0' + (seed >> 24) % 10);
      }
      csv += "\n";
    }
    WriteFile("big.csv", csv);
  }

  static std::set<std::string> Listing(const std::string& directory) {
    std::set<std::string> names;
    if (!FileExists(directory)) return names;
    for (const auto& entry : std::filesystem::directory_iterator(directory))
      names.insert(entry.path().filename().string());
    return names;
  }

  // Starts the long run and waits until it has claimed its directory and
  // is computing.
  pid_t StartLongRun() {
    pid_t child = StartProgram(BCPOLAR_CLI,
                               {"run", "big.csv", "-o", "out", "--endpoints",
                                "variance-regression", "--axes", "6"},
                               "run.out", "run.err");
    auto deadline = Clock::now() + std::chrono::seconds(20);
    while (!FileExists("out") && Clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    return child;
  }
};

TEST_F(InterruptTest, CtrlCEndsTheRunPromptlyWithARecordThatSaysSo) {
  pid_t child = StartLongRun();
  ASSERT_TRUE(FileExists("out"));
  const auto sent = Clock::now();
  ASSERT_EQ(kill(child, SIGINT), 0);
  int status = WaitForExit(child);
  const double seconds = std::chrono::duration<double>(Clock::now() - sent).count();
  EXPECT_EQ(status, 130) << ReadFile("run.err");
  EXPECT_LT(seconds, 1.0);
  EXPECT_NE(ReadFile("run.err").find("Program interrupted by user.\n"), std::string::npos)
      << ReadFile("run.err");
  EXPECT_NE(ReadFile("out/run.json").find("\"status\": \"interrupted\""), std::string::npos);
  EXPECT_NE(ReadFile("out/VELTA.ERR").find("Program interrupted by user."), std::string::npos);
  for (const char* result : {"rows.csv", "ordination.svg", "GRAPHROW.GPH"})
    EXPECT_FALSE(FileExists(std::string("out/") + result)) << result;
  EXPECT_EQ(ReadFile("out/RESULT.TXT").find("Calculations completed"), std::string::npos);
  CliResult plot = RunCli({"plot", "out"});
  EXPECT_EQ(plot.status, 2);
  EXPECT_NE(plot.err.find("did not complete (run.json says \"interrupted\")"), std::string::npos)
      << plot.err;
}

TEST_F(InterruptTest, SecondCtrlCEndsAtOnceLeavingNoTemporaryFiles) {
  pid_t child = StartLongRun();
  ASSERT_EQ(kill(child, SIGINT), 0);
  ASSERT_EQ(kill(child, SIGINT), 0);
  EXPECT_EQ(WaitForExit(child), 130);
  // Only the module's input files, which were never renamed into place,
  // could be there; none of them is complete-looking, and no temporary
  // file is left.
  for (const std::string& name : Listing("out")) {
    EXPECT_NE(name.rfind(".bcpolar-tmp-", 0), 0u) << name;
    EXPECT_NE(name, "rows.csv");
  }
  if (FileExists("out/run.json"))
    EXPECT_NE(ReadFile("out/run.json").find("\"status\": \"interrupted\""), std::string::npos);
}

// While a large DATA is still being read nothing is written yet: Ctrl-C
// ends the program at once and leaves no OUTDIR.
TEST_F(InterruptTest, CtrlCWhileReadingEndsAtOnce) {
  std::string csv = ReadFile("big.csv");
  std::string bigger;
  for (int copy = 0; copy < 12; ++copy) {
    std::string renamed = csv;
    for (size_t at = renamed.find("\nr"); at != std::string::npos; at = renamed.find("\nr", at + 2))
      renamed.insert(at + 2, std::to_string(copy) + "_");
    bigger += copy == 0 ? renamed : renamed.substr(renamed.find('\n') + 1);
  }
  WriteFile("bigger.csv", bigger);
  pid_t child = StartProgram(BCPOLAR_CLI, {"run", "bigger.csv", "-o", "out"}, "run.out", "run.err");
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  const auto sent = Clock::now();
  ASSERT_EQ(kill(child, SIGINT), 0);
  EXPECT_EQ(WaitForExit(child), 130);
  EXPECT_LT(std::chrono::duration<double>(Clock::now() - sent).count(), 0.5);
  EXPECT_FALSE(FileExists("out"));
}

}  // namespace
}  // namespace bcpolar::testing
