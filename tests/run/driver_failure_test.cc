// The run driver's own failures: the gauge library, the result file, the
// worksheet, a cancel at a caption; and the ending that releases everything.
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "options/options.h"
#include "run/run_driver.h"
#include "run/run_inputs.h"
#include "support/temp_dir.h"

namespace bcpolar {
namespace {

using testing::FileExists;
using testing::ReadFile;
using testing::WriteFile;

// Plants one fault at a time in a temporary working directory, calls RunOrdination there, and
// checks the returned code together with the files left behind, chiefly the exact text of
// VELTA.ERR. Which code wins when several things are missing also pins the order of a run: gauge
// library, result file, options, then worksheet rows. The gauge is steered and observed through
// environment variables, which belong to the whole process, so the fixture sets them before each
// test and clears them afterwards.
class DriverFailureTest : public testing::WorkingDirectoryTest {
 protected:
  void SetUp() override {
    // The base set-up goes first because the log path below is built from dir().
    WorkingDirectoryTest::SetUp();
    // A cancel number left in the environment would end an unrelated test's run early with 50.
    unsetenv("BCPOLAR_TEST_GAUGE_CANCEL_AT");
    setenv("BCPOLAR_TEST_GAUGE_LOG", (dir() + "/gauge.log").c_str(), 1);
  }
  void TearDown() override {
    unsetenv("BCPOLAR_TEST_GAUGE_CANCEL_AT");
    unsetenv("BCPOLAR_TEST_GAUGE_LOG");
    WorkingDirectoryTest::TearDown();
  }
  // Writes the options file only, so each test decides whether WORK.WK1 is absent, empty or a
  // directory. Both texts are fixed-length, hence blanked in full before formatting.
  void WriteOptions() {
    RunOptions options;
    options.VersionText.fill(' ');
    options.Title.fill(' ');
    options.DistanceMeasure = 1;
    options.EndpointMethod = 1;
    options.NumberOfAxes = 2;
    WriteFile("VELTA4.TMP", FormatOptionsFile(options));
  }
};

TEST_F(DriverFailureTest, MissingGaugeLibraryEndsBeforeAnyFile) {
  EXPECT_EQ(RunOrdination(dir() + "/libdialex4.so"), 178);
  EXPECT_EQ(ReadFile("VELTA.ERR"), "Could not use dialex4.dll -- incomplete copy.\n");
  EXPECT_FALSE(FileExists("RESULT.TXT"));
}

// A working gauge planted in the working directory (the user's data) is
// never loaded by a name that is not a full path, though each of these
// names would find it there: the run ends with 178 before any file, and the
// gauge, which logs every call, never ran.
TEST_F(DriverFailureTest, RelativeGaugePathIsNeverSearched) {
  std::filesystem::copy_file(BCPOLAR_TEST_GAUGE, "libtestgauge.so");
  std::filesystem::create_directory("sub");
  // Complete, valid inputs leave the path as the only reason for 178, and let the last call reach
  // 0.
  testing::WriteSmallRun(testing::SmallRunOptions());
  for (const char* name : {"libtestgauge.so", "./libtestgauge.so", "sub/../libtestgauge.so"}) {
    EXPECT_EQ(RunOrdination(name), 178) << name;
    EXPECT_FALSE(FileExists("RESULT.TXT")) << name;
    EXPECT_FALSE(FileExists("gauge.log")) << name;
  }
  // The same gauge by its full path runs.
  EXPECT_EQ(RunOrdination(dir() + "/libtestgauge.so"), 0);
  EXPECT_TRUE(FileExists("gauge.log"));
}

TEST_F(DriverFailureTest, GaugeWithoutEitherExportFails179) {
  // The exact match on the second pass also shows that VELTA.ERR is replaced by each failing run,
  // not appended to.
  for (const char* library : {BCPOLAR_TEST_GAUGE_NOGAUGE, BCPOLAR_TEST_GAUGE_NOUPDATE}) {
    EXPECT_EQ(RunOrdination(library), 179) << library;
    EXPECT_EQ(ReadFile("VELTA.ERR"), "Could not get addresses from dialex4.dll.\n");
    EXPECT_FALSE(FileExists("RESULT.TXT"));
  }
}

TEST_F(DriverFailureTest, MissingWorksheetLeavesEmptyResultFile) {
  WriteOptions();
  EXPECT_EQ(RunOrdination(BCPOLAR_TEST_GAUGE), 1);
  EXPECT_EQ(ReadFile("VELTA.ERR"),
            "Error reading main matrix.\nCould not find or open input file.\n");
  EXPECT_TRUE(FileExists("RESULT.TXT"));
  EXPECT_EQ(ReadFile("RESULT.TXT"), "");
}

TEST_F(DriverFailureTest, UnopenableResultFileFails10) {
  // A directory cannot be opened for writing even by root, whom permission bits would not stop. No
  // inputs exist either, so 10 shows that the result file comes before them.
  ASSERT_EQ(mkdir("RESULT.TXT", 0755), 0);
  EXPECT_EQ(RunOrdination(BCPOLAR_TEST_GAUGE), 10);
  EXPECT_EQ(ReadFile("VELTA.ERR"), "Error opening output file.\n");
}

TEST_F(DriverFailureTest, DirectoriesNamedLikeInputsCountAsMissing) {
  WriteOptions();
  // On Linux a directory can be opened for reading and fails only at the first read, so a
  // successful open does not prove that the input is a file.
  ASSERT_EQ(mkdir("WORK.WK1", 0755), 0);
  EXPECT_EQ(RunOrdination(BCPOLAR_TEST_GAUGE), 1);
  EXPECT_EQ(ReadFile("VELTA.ERR"),
            "Error reading main matrix.\nCould not find or open input file.\n");
  // The name must be freed before a real file can take it; VELTA4.TMP is then the only directory
  // left to blame.
  ASSERT_EQ(rmdir("WORK.WK1"), 0);
  WriteFile("WORK.WK1", "");
  ASSERT_EQ(unlink("VELTA4.TMP"), 0);
  ASSERT_EQ(mkdir("VELTA4.TMP", 0755), 0);
  EXPECT_EQ(RunOrdination(BCPOLAR_TEST_GAUGE), 11);
  EXPECT_FALSE(FileExists("TMPERR.TMP"));
}

TEST_F(DriverFailureTest, MissingOptionsFileFails11) {
  // With the worksheet present but empty, 11 instead of 2 shows that the options are read before
  // the worksheet's rows.
  WriteFile("WORK.WK1", "");
  EXPECT_EQ(RunOrdination(BCPOLAR_TEST_GAUGE), 11);
  EXPECT_EQ(ReadFile("VELTA.ERR"), "Cannot find VELTA options file, VELTA4.TMP\n");
}

TEST_F(DriverFailureTest, MalformedOptionsReportItem) {
  WriteFile("WORK.WK1", "");
  WriteFile("VELTA4.TMP", "version\n");
  EXPECT_EQ(RunOrdination(BCPOLAR_TEST_GAUGE), 15);
  EXPECT_EQ(ReadFile("VELTA.ERR"),
            "Check for possible\n mixed or multiple version numbers of VELTA.\n"
            "Error reading VELTA options file.\nItem:     1\n");
}

TEST_F(DriverFailureTest, CancelAtFirstCaptionFails50) {
  WriteOptions();
  WriteFile("WORK.WK1", "");
  // Without the cancel these same inputs give 2, as the last test shows, so 50 proves that the run
  // stops at the caption, before reading any row.
  setenv("BCPOLAR_TEST_GAUGE_CANCEL_AT", "1", 1);
  EXPECT_EQ(RunOrdination(BCPOLAR_TEST_GAUGE), 50);
  EXPECT_EQ(ReadFile("VELTA.ERR"), "Program interrupted by user.\n");
  EXPECT_EQ(ReadFile("gauge.log"), "UPDATE Reading main matrix...\n");
  EXPECT_EQ(ReadFile("RESULT.TXT"), "");
}

TEST_F(DriverFailureTest, EmptyWorksheetIsOutOfData) {
  WriteOptions();
  WriteFile("WORK.WK1", "");
  // The file opens, so the code is 2 and not the 1 of a missing worksheet, and the message names
  // the row being sought.
  EXPECT_EQ(RunOrdination(BCPOLAR_TEST_GAUGE), 2);
  EXPECT_EQ(ReadFile("VELTA.ERR"),
            "Error reading main matrix.\n Row:     1\nOut of data, unexpected end of file.\n");
  EXPECT_TRUE(FileExists("READTMP.LOG"));
}

}  // namespace
}  // namespace bcpolar
