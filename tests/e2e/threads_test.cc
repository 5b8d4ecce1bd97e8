// The number of threads never changes a result: runs of the example data
// on one thread and on four give the same bytes.
#include <gtest/gtest.h>

#include <regex>
#include <string>

#include "bcpolar/prepare.h"
#include "e2e/cli_process.h"
#include "support/temp_dir.h"

namespace bcpolar::testing {
namespace {

class ThreadsTest : public WorkingDirectoryTest {};

// The report without its date line ("24 Dec 2026, 21:15"), which holds the
// time of the run: two runs may fall in different minutes.
std::string WithoutDateLine(const std::string& report) {
  static const std::regex kDateLine(R"(\d{1,2} [A-Z][a-z]{2} \d{4}, \d{2}:\d{2})");
  std::string kept;
  size_t start = 0;
  while (start < report.size()) {
    size_t end = report.find('\n', start);
    end = end == std::string::npos ? report.size() : end + 1;
    const std::string line = report.substr(start, end - start);
    const std::string text = line.substr(0, line.find_last_not_of("\r\n") + 1);
    if (!std::regex_match(text, kDateLine)) kept += line;
    start = end;
  }
  return kept;
}

TEST_F(ThreadsTest, OneThreadAndFourGiveTheSameBytes) {
  const std::vector<std::vector<std::string>> optionSets = {
      {"--column-scores"},
      {"--endpoints", "variance-regression", "--axes", "4"},
      {"--endpoints", "minimum-deviation", "--minimize", "city-block", "--axes", "2"},
  };
  for (const auto& options : optionSets) {
    std::string outputs[2][2];
    const char* threads[] = {"1", "4"};
    for (int k = 0; k < 2; ++k) {
      const std::string outDirectory = std::string("out") + threads[k];
      std::vector<std::string> args = {"run", BCPOLAR_SOURCE_DIR "/examples/dune.csv", "-o",
                                       outDirectory, "--force", "--quiet", "--threads", threads[k]};
      args.insert(args.end(), options.begin(), options.end());
      CliResult run = RunCli(args);
      ASSERT_EQ(run.status, 0) << options[0] << ": " << run.err;
      outputs[k][0] = ReadFile(outDirectory + "/rows.csv");
      outputs[k][1] = WithoutDateLine(ReadFile(outDirectory + "/RESULT.TXT"));
      const std::string record = ReadFile(outDirectory + "/run.json");
      ASSERT_NE(record.find(std::string("\"threads\": ") + threads[k]), std::string::npos);
      // The data's digest, which finishes while the run goes on.
      EXPECT_NE(record.find("\"sha256\": \"" + Sha256Hex(ReadFile(BCPOLAR_SOURCE_DIR "/examples/dune.csv")) + "\""),
                std::string::npos)
          << record;
    }
    ASSERT_FALSE(outputs[0][0].empty());
    EXPECT_EQ(outputs[0][0], outputs[1][0]) << options[0] << ": rows.csv";
    EXPECT_EQ(outputs[0][1], outputs[1][1]) << options[0] << ": RESULT.TXT";
  }
}

}  // namespace
}  // namespace bcpolar::testing
