// Ctrl-C during a long run ends it through the module's cancel path.
#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <thread>

#include "e2e/cli_process.h"
#include "support/temp_dir.h"

namespace bcpolar::testing {
namespace {

class InterruptTest : public WorkingDirectoryTest {};

TEST_F(InterruptTest, CtrlCDuringALongRunExits130) {
  // Large enough that the distance rows and the variance-regression
  // candidates, which poll the gauge, take well over the delay below.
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
  pid_t child = StartProgram(BCPOLAR_CLI,
                             {"run", "big.csv", "-o", "out", "--endpoints", "variance-regression",
                              "--axes", "6"},
                             "run.out", "run.err");
  // RESULT.TXT is opened after the gauge library is loaded, so from then on
  // the interrupt goes to the gauge rather than ending the process.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!FileExists("out/RESULT.TXT") && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  ASSERT_TRUE(FileExists("out/RESULT.TXT"));
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  ASSERT_EQ(kill(child, SIGINT), 0);
  int status = WaitForExit(child);
  EXPECT_EQ(status, 130) << ReadFile("run.err");
  EXPECT_NE(ReadFile("out/VELTA.ERR").find("Program interrupted by user."), std::string::npos);
  EXPECT_NE(ReadFile("run.err").find("Program interrupted by user.\n"), std::string::npos);
  EXPECT_FALSE(FileExists("out/rows.csv"));
}

}  // namespace
}  // namespace bcpolar::testing
