// The progress line: drawn on a terminal, silent in a pipe or a file, and
// --progress and --quiet override the choice.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include "e2e/cli_process.h"
#include "support/temp_dir.h"

namespace bcpolar::testing {
namespace {

class ProgressTest : public WorkingDirectoryTest {};

// Runs bcpolar with its stdout and stderr on a new pseudo-terminal; returns
// everything it wrote there and sets *status.
std::string RunOnTerminal(const std::vector<std::string>& args, int* status) {
  int master = posix_openpt(O_RDWR | O_NOCTTY);
  if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) return "";
  const std::string slaveName = ptsname(master);
  pid_t pid = fork();
  if (pid == 0) {
    setsid();
    int slave = open(slaveName.c_str(), O_RDWR);
    int in = open("/dev/null", O_RDONLY);
    if (slave < 0 || in < 0) _exit(127);
    dup2(in, 0);
    dup2(slave, 1);
    dup2(slave, 2);
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(BCPOLAR_CLI));
    for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    execv(BCPOLAR_CLI, argv.data());
    _exit(127);
  }
  std::string output;
  char buffer[4096];
  for (;;) {
    struct pollfd ready = {master, POLLIN, 0};
    if (poll(&ready, 1, 100) > 0) {
      ssize_t got = read(master, buffer, sizeof buffer);
      if (got <= 0) break;  // the terminal closed: the program has ended
      output.append(buffer, static_cast<size_t>(got));
    } else if (waitpid(pid, status, WNOHANG) == pid) {
      pid = -1;
      break;
    }
  }
  if (pid > 0) waitpid(pid, status, 0);
  *status = WIFEXITED(*status) ? WEXITSTATUS(*status) : -1;
  close(master);
  return output;
}

TEST_F(ProgressTest, DrawnOnATerminalOnly) {
  const std::string data = std::string(BCPOLAR_SOURCE_DIR) + "/examples/dune.csv";
  int status = -1;
  std::string terminal = RunOnTerminal({"run", data, "-o", "tty"}, &status);
  EXPECT_EQ(status, 0) << terminal;
  EXPECT_NE(terminal.find("\rCalculating distance matrix... ["), std::string::npos) << terminal;
  EXPECT_NE(terminal.find("\rCalculating axis 1"), std::string::npos) << terminal;
  // The line is blanked out before the summary, which starts a line of its own.
  size_t summary = terminal.find("Bray-Curtis ordination of 20 plots");
  ASSERT_NE(summary, std::string::npos) << terminal;
  EXPECT_EQ(terminal[summary - 1], '\r');
  EXPECT_EQ(terminal.find("Calculating", summary), std::string::npos);

  CliResult piped = RunCli({"run", data, "-o", "piped"});
  EXPECT_EQ(piped.status, 0);
  EXPECT_EQ(piped.err, "");

  CliResult forced = RunCli({"run", data, "-o", "forced", "--progress"});
  EXPECT_EQ(forced.status, 0);
  EXPECT_NE(forced.err.find("\rCalculating distance matrix..."), std::string::npos) << forced.err;

  std::string quiet = RunOnTerminal({"run", data, "-o", "quiet", "--quiet"}, &status);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(quiet, "");
  EXPECT_TRUE(FileExists("quiet/run.json"));
}

TEST_F(ProgressTest, MinimumDeviationSaysHowLongItWillTake) {
  // 1100 rows on one processor: about 0:03 for the axis, over the 2-second
  // mark of the note.
  std::string csv = ",a,b,c\n";
  for (int i = 0; i < 1100; ++i)
    csv += "p" + std::to_string(i) + "," + std::to_string(i % 7) + "," + std::to_string(i % 11) +
           "," + std::to_string(i % 5 + 1) + "\n";
  WriteFile("big.csv", csv);
  CliResult run = RunProgram("/usr/bin/taskset", {"-c", "0", BCPOLAR_CLI, "run", "big.csv", "-o",
                                                 "out", "--endpoints", "min-dev", "--axes", "1",
                                                 "--progress"});
  ASSERT_EQ(run.status, 0) << run.err;
  // The time depends on how busy the machine is; the rest of the note not.
  // On a line of its own: the progress line is blanked out before it.
  size_t note = run.err.find("bcpolar: note: minimum-deviation on 1100 sample units: about ");
  ASSERT_NE(note, std::string::npos) << run.err;
  EXPECT_TRUE(note == 0 || run.err[note - 1] == '\r' || run.err[note - 1] == '\n') << run.err;
  EXPECT_NE(run.err.find(" per axis on 1 thread (6.7e+08 steps each)"), std::string::npos);
  EXPECT_NE(run.err.find("; Ctrl-C stops it\n"), std::string::npos);
  EXPECT_NE(run.err.find("\rCalculating axis 1 ["), std::string::npos);
}

TEST_F(ProgressTest, MaxHoursRefusesALongerMinimumDeviationRun) {
  // 400 rows, one axis on one thread: about 0.16 s (3.2e7 steps), more on
  // a busy machine; 1e-5 hours is 36 ms.
  std::string csv = ",a,b,c\n";
  for (int i = 0; i < 400; ++i)
    csv += "p" + std::to_string(i) + "," + std::to_string(i % 7) + "," + std::to_string(i % 11) +
           "," + std::to_string(i % 5 + 1) + "\n";
  WriteFile("rows.csv", csv);
  const std::vector<std::string> base = {"run", "rows.csv", "--axes", "1", "--threads", "1",
                                         "--quiet"};
  struct Case {
    std::vector<std::string> args;
    int status;
    const char* message;  // part of stderr; empty: nothing on it
  } cases[] = {
      {{"--endpoints", "min-dev", "--max-hours", "1e-5"}, 2,
       "bcpolar: minimum-deviation on 400 sample units would take about "},
      {{"--endpoints", "min-dev", "--max-hours", "1e-5", "--force-slow"}, 0, ""},
      {{"--endpoints", "min-dev", "--max-hours", "1"}, 0, ""},
      {{"--endpoints", "min-dev"}, 0, ""},  // 24 hours by default
      {{"--endpoints", "variance-regression", "--max-hours", "1e-5"}, 0, ""},  // quadratic
      {{"--endpoints", "min-dev", "--max-hours", "0"}, 2,
       "bcpolar: invalid --max-hours 0; give a positive number of hours"},
  };
  int k = 0;
  for (const Case& c : cases) {
    const std::string out = "out" + std::to_string(++k);
    std::vector<std::string> args = base;
    args.insert(args.end(), {"-o", out});
    args.insert(args.end(), c.args.begin(), c.args.end());
    const CliResult run = RunCli(args);
    SCOPED_TRACE(out);
    EXPECT_EQ(run.status, c.status) << run.err;
    if (*c.message == '\0') {
      EXPECT_EQ(run.err, "");
    } else {
      EXPECT_EQ(run.err.find(c.message), 0u) << run.err;
    }
    // A refused run writes nothing.
    EXPECT_EQ(FileExists(out), c.status == 0) << run.err;
  }
  const CliResult refused = RunCli({"run", "rows.csv", "--axes", "1", "--threads", "1", "-o",
                                    "refused", "--endpoints", "min-dev", "--max-hours", "1e-5"});
  EXPECT_NE(refused.err.find(" (1 axis on 1 thread"), std::string::npos) << refused.err;
  EXPECT_NE(refused.err.find("), more than --max-hours 1e-05; give --force-slow to run it anyway"),
            std::string::npos)
      << refused.err;
}

}  // namespace
}  // namespace bcpolar::testing
