// Shared by the robustness tests: a working directory with the report
// clock fixed and the allocation seam off, a reference run of the same
// inputs to compare a damaged run with, and small file-system helpers.
#ifndef BCPOLAR_TESTS_ROBUSTNESS_ROBUSTNESS_SUPPORT_H_
#define BCPOLAR_TESTS_ROBUSTNESS_ROBUSTNESS_SUPPORT_H_

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "platform/allocation.h"
#include "platform/output_file.h"
#include "report/result_report.h"
#include "run/run_driver.h"
#include "run/run_inputs.h"
#include "support/temp_dir.h"

namespace bcpolar::testing {

// The output files of a run; nullopt for a file that is not there.
struct RunFiles {
  std::optional<std::string> result, rowGraph, columnGraph, error;
};

inline std::optional<std::string> ReadIfPresent(const std::string& path) {
  struct stat status;
  if (lstat(path.c_str(), &status) != 0 || !S_ISREG(status.st_mode)) return std::nullopt;
  return ReadFile(path);
}

inline RunFiles ReadRunFiles(const std::string& directory = ".") {
  return RunFiles{ReadIfPresent(directory + "/RESULT.TXT"),
                  ReadIfPresent(directory + "/GRAPHROW.GPH"),
                  ReadIfPresent(directory + "/GRAPHCOL.GPH"),
                  ReadIfPresent(directory + "/VELTA.ERR")};
}

inline int OpenDescriptorCount() {
  DIR* fds = opendir("/proc/self/fd");
  if (fds == nullptr) return -1;
  int count = 0;
  while (readdir(fds) != nullptr) ++count;
  closedir(fds);
  return count;
}

// True when `text` begins with `prefix`.
inline bool StartsWith(const std::string& text, const std::string& prefix) {
  return text.compare(0, prefix.size(), prefix) == 0;
}

// Makes `name` a symbolic link to the full device: it opens, and every
// write to it fails for want of space.
inline void LinkToFullDevice(const std::string& name) {
  std::filesystem::create_symlink("/dev/full", name);
}

class RobustnessTest : public WorkingDirectoryTest {
 protected:
  void SetUp() override {
    WorkingDirectoryTest::SetUp();
    FixReportClock(ClockTime{2024, 3, 5, 9, 7});
    unsetenv("BCPOLAR_TEST_GAUGE_LOG");
    unsetenv("BCPOLAR_TEST_GAUGE_CANCEL_AT");
    allocation_seam::Reset();
    output_seam::Reset();
  }
  void TearDown() override {
    allocation_seam::Reset();
    output_seam::Reset();
    UseSystemReportClock();
    WorkingDirectoryTest::TearDown();
  }

  // Writes the inputs with `write` in the subdirectory `name`, runs there,
  // comes back and returns the run's files.
  RunFiles RunInSubdirectory(const std::string& name, const std::function<void()>& write,
                             int32_t* status = nullptr) {
    std::filesystem::create_directory(name);
    EXPECT_EQ(chdir(name.c_str()), 0);
    write();
    int32_t code = RunOrdination(BCPOLAR_TEST_GAUGE);
    if (status != nullptr) *status = code;
    EXPECT_EQ(chdir(dir().c_str()), 0);
    return ReadRunFiles(name);
  }
};

// The small run of the driver tests (four plots, three species, two axes,
// column scores) written into the current directory.
inline void WriteSmallColumnScoreRun() { WriteSmallRun(SmallRunOptions()); }

}  // namespace bcpolar::testing

#endif  // BCPOLAR_TESTS_ROBUSTNESS_ROBUSTNESS_SUPPORT_H_
