// Output files that cannot be written, unwritable logs and working
// directories, and broken gauge libraries: each run ends with its code and
// message, keeps what it wrote before the fault, and never crashes.
#include <elf.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/output_file.h"
#include "robustness/robustness_support.h"

namespace bcpolar {
namespace {

using testing::FileExists;
using testing::LinkToFullDevice;
using testing::ReadFile;
using testing::RunFiles;
using testing::StartsWith;
using testing::WriteFile;
namespace fs = std::filesystem;

constexpr char kResultWriteMessage[] =
    "Error writing result file.\nError writing to output file.  Disk full?\n";
constexpr char kGraphWriteMessage[] = "Error writing graph file.\n";
constexpr char kClosingLine[] = "****** Calculations completed.";

class FaultInjectionTest : public testing::RobustnessTest {
 protected:
  // The files of an undisturbed run of the small inputs.
  RunFiles Reference() {
    int32_t status = -1;
    RunFiles files = RunInSubdirectory("reference", testing::WriteSmallColumnScoreRun, &status);
    EXPECT_EQ(status, 0);
    EXPECT_TRUE(files.result && files.rowGraph && files.columnGraph);
    return files;
  }
};

TEST_F(FaultInjectionTest, FullDeviceResultFileEndsWithWriteError) {
  testing::WriteSmallColumnScoreRun();
  LinkToFullDevice("RESULT.TXT");
  EXPECT_EQ(RunOrdination(BCPOLAR_TEST_GAUGE), -4);
  EXPECT_EQ(ReadFile("VELTA.ERR"), kResultWriteMessage);
  // The run ends at the first block that does not reach the file.
  EXPECT_FALSE(FileExists("GRAPHROW.GPH"));
}

// A graph file on a full device: the result file holds every block written
// before the failure, an earlier graph file stays complete, and the run ends
// without its closing line.
TEST_F(FaultInjectionTest, FullDeviceGraphFilesEndWithGraphWriteError) {
  const RunFiles reference = Reference();
  for (const char* graph : {"GRAPHROW.GPH", "GRAPHCOL.GPH"}) {
    SCOPED_TRACE(graph);
    fs::remove_all("run");
    fs::create_directory("run");
    ASSERT_EQ(chdir("run"), 0);
    testing::WriteSmallColumnScoreRun();
    LinkToFullDevice(graph);
    EXPECT_EQ(RunOrdination(BCPOLAR_TEST_GAUGE), 13);
    EXPECT_EQ(ReadFile("VELTA.ERR"), kGraphWriteMessage);
    const RunFiles files = testing::ReadRunFiles();
    ASSERT_TRUE(files.result);
    EXPECT_TRUE(StartsWith(*reference.result, *files.result));
    EXPECT_EQ(files.result->find(kClosingLine), std::string::npos);
    if (std::string(graph) == "GRAPHCOL.GPH") {
      EXPECT_EQ(files.rowGraph, reference.rowGraph);
      EXPECT_NE(files.result->find("Writing weighted average scores on"), std::string::npos);
    } else {
      EXPECT_NE(files.result->find("Ordination scores on axis 2"), std::string::npos);
    }
    ASSERT_EQ(chdir(dir().c_str()), 0);
  }
}

// VELTA.ERR that cannot be written: a failing run still ends with its code,
// a good run is not disturbed.
TEST_F(FaultInjectionTest, UnwritableErrorFileNeverStopsTheRun) {
  const RunFiles reference = Reference();
  for (bool asDirectory : {true, false}) {
    SCOPED_TRACE(asDirectory ? "directory" : "/dev/full");
    fs::remove_all("run");
    fs::create_directory("run");
    ASSERT_EQ(chdir("run"), 0);
    if (asDirectory) {
      fs::create_directory("VELTA.ERR");
    } else {
      LinkToFullDevice("VELTA.ERR");
    }
    EXPECT_EQ(RunOrdination(BCPOLAR_TEST_GAUGE), 1);  // no worksheet
    testing::WriteSmallColumnScoreRun();
    EXPECT_EQ(RunOrdination(BCPOLAR_TEST_GAUGE), 0);
    const RunFiles files = testing::ReadRunFiles();
    EXPECT_EQ(files.result, reference.result);
    EXPECT_EQ(files.columnGraph, reference.columnGraph);
    ASSERT_EQ(chdir(dir().c_str()), 0);
  }
}

TEST_F(FaultInjectionTest, WorksheetLogThatCannotBeOpenedFailsMinus6) {
  testing::WriteSmallColumnScoreRun();
  fs::create_directory("READTMP.LOG");
  EXPECT_EQ(RunOrdination(BCPOLAR_TEST_GAUGE), -6);
  EXPECT_EQ(ReadFile("VELTA.ERR"), "Error reading main matrix.\nError writing temporary file.\n");
  EXPECT_EQ(ReadFile("RESULT.TXT"), "");
}

// The worksheet log is a diagnostic: when its lines are lost on a full
// device the readers go on, a good run completes and a bad worksheet still
// fails with its own code.
TEST_F(FaultInjectionTest, WorksheetLogOnFullDeviceLosesOnlyTheLog) {
  const RunFiles reference = Reference();
  testing::WriteSmallColumnScoreRun();
  LinkToFullDevice("READTMP.LOG");
  EXPECT_EQ(RunOrdination(BCPOLAR_TEST_GAUGE), 0);
  EXPECT_EQ(testing::ReadRunFiles().columnGraph, reference.columnGraph);
  EXPECT_FALSE(testing::ReadRunFiles().error);

  fs::remove("READTMP.LOG");
  LinkToFullDevice("READTMP.LOG");
  WriteFile("WORK.WK1", "");
  EXPECT_EQ(RunOrdination(BCPOLAR_TEST_GAUGE), 2);
  EXPECT_EQ(ReadFile("VELTA.ERR"),
            "Error reading main matrix.\n Row:     1\nOut of data, unexpected end of file.\n");
}

// TMPERR.TMP that cannot be written does not change the options failure.
TEST_F(FaultInjectionTest, UnwritableOptionsLogKeepsOptionsFailure) {
  for (bool asDirectory : {true, false}) {
    SCOPED_TRACE(asDirectory ? "directory" : "/dev/full");
    fs::remove_all("run");
    fs::create_directory("run");
    ASSERT_EQ(chdir("run"), 0);
    testing::WriteSmallColumnScoreRun();
    std::string options = ReadFile("VELTA4.TMP");
    WriteFile("VELTA4.TMP", options.substr(0, options.find("\n", 200)));  // cut short early
    if (asDirectory) {
      fs::create_directory("TMPERR.TMP");
    } else {
      LinkToFullDevice("TMPERR.TMP");
    }
    const int32_t status = RunOrdination(BCPOLAR_TEST_GAUGE);
    EXPECT_EQ(status, 15);
    const std::string error = ReadFile("VELTA.ERR");
    EXPECT_TRUE(StartsWith(error, "Check for possible\n mixed or multiple version numbers of "
                                  "VELTA.\nError reading VELTA options file.\nItem:"))
        << error;
    ASSERT_EQ(chdir(dir().c_str()), 0);
  }
}

// Every output file name taken by a directory: the result file cannot be
// opened (10) and the report of it is lost, without harm to the process.
TEST_F(FaultInjectionTest, OutputNamesTakenByDirectories) {
  testing::WriteSmallColumnScoreRun();
  for (const char* name :
       {"RESULT.TXT", "VELTA.ERR", "READTMP.LOG", "TMPERR.TMP", "GRAPHROW.GPH", "GRAPHCOL.GPH"})
    fs::create_directory(name);
  const int descriptors = testing::OpenDescriptorCount();
  EXPECT_EQ(RunOrdination(BCPOLAR_TEST_GAUGE), 10);
  EXPECT_EQ(testing::OpenDescriptorCount(), descriptors);
  EXPECT_TRUE(fs::is_empty("VELTA.ERR"));
}

// Result file and error file both on a full device: nothing can be told,
// and the run still ends.
TEST_F(FaultInjectionTest, ResultAndErrorFileOnFullDevice) {
  testing::WriteSmallColumnScoreRun();
  LinkToFullDevice("RESULT.TXT");
  LinkToFullDevice("VELTA.ERR");
  EXPECT_EQ(RunOrdination(BCPOLAR_TEST_GAUGE), -4);
}

// A working directory where nothing can be created: neither the result
// file nor the error file opens, so the run ends with 10 and leaves no file.
// Made through the output seam, so that it holds for root too.
TEST_F(FaultInjectionTest, NoFileCanBeCreated) {
  testing::WriteSmallColumnScoreRun();
  for (const char* name : {"RESULT.TXT", "VELTA.ERR", "GRAPHROW.GPH", "GRAPHCOL.GPH",
                           "READTMP.LOG", "TMPERR.TMP"})
    output_seam::FailOpening(name);
  EXPECT_EQ(RunOrdination(BCPOLAR_TEST_GAUGE), 10);
  output_seam::Reset();
  EXPECT_FALSE(FileExists("RESULT.TXT"));
  EXPECT_FALSE(FileExists("VELTA.ERR"));
}

// Each output file that opens but takes no data ends the run as a full disk
// does, with the error file still telling why.
TEST_F(FaultInjectionTest, FailedWritesOfEachOutputFile) {
  struct Case {
    const char* file;
    int32_t status;
    const char* error;
  } cases[] = {
      {"RESULT.TXT", -4, kResultWriteMessage},
      {"GRAPHROW.GPH", 13, kGraphWriteMessage},
      {"GRAPHCOL.GPH", 13, kGraphWriteMessage},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    int32_t status = 0;
    const testing::RunFiles files = RunInSubdirectory(c.file, [&] {
      testing::WriteSmallColumnScoreRun();
      output_seam::FailWriting(c.file);
    }, &status);
    output_seam::Reset();
    EXPECT_EQ(status, c.status);
    EXPECT_EQ(files.error, c.error);
    ASSERT_TRUE(files.result);
    EXPECT_EQ(files.result->find(kClosingLine), std::string::npos);
  }
}

// The file offsets at which a copy of the ELF library `image` is cut short
// inside what the loader maps: in the program headers, in the middle of each
// loadable segment, and one byte before the end of the last one.
std::vector<size_t> CutsInsideLoadedSegments(const std::string& image) {
  std::vector<size_t> cuts;
  Elf64_Ehdr header;
  if (image.size() < sizeof header) return cuts;
  std::memcpy(&header, image.data(), sizeof header);
  cuts.push_back(header.e_phoff + header.e_phentsize / 2);
  size_t lastEnd = 0;
  for (int i = 0; i < header.e_phnum; ++i) {
    Elf64_Phdr segment;
    size_t offset = header.e_phoff + static_cast<size_t>(i) * header.e_phentsize;
    if (offset + sizeof segment > image.size()) break;
    std::memcpy(&segment, image.data() + offset, sizeof segment);
    if (segment.p_type != PT_LOAD || segment.p_filesz == 0) continue;
    cuts.push_back(segment.p_offset + segment.p_filesz / 2);
    lastEnd = std::max<size_t>(lastEnd, segment.p_offset + segment.p_filesz);
  }
  if (lastEnd > 0) cuts.push_back(lastEnd - 1);
  return cuts;
}

// A gauge library that is missing, not a library, or an incomplete copy, is
// refused with 178 before any file is made, and the host process survives:
// each run is made in a child process, so that a crash of the loader shows
// as a failed expectation instead of ending the test program.
TEST_F(FaultInjectionTest, IncompleteGaugeLibraryFails178) {
  testing::WriteSmallColumnScoreRun();
  const std::string image = ReadFile(BCPOLAR_TEST_GAUGE);
  std::vector<std::string> libraries = {"missing.so", "empty.so", "directory.so"};
  WriteFile("empty.so", "");
  fs::create_directory("directory.so");
  for (size_t cut : CutsInsideLoadedSegments(image)) {
    libraries.push_back("cut-at-" + std::to_string(cut) + ".so");
    WriteFile(libraries.back(), image.substr(0, cut));
  }
  ASSERT_GE(libraries.size(), 5u);
  for (const std::string& library : libraries) {
    SCOPED_TRACE(library);
    const std::string path = dir() + "/" + library;
    EXPECT_EXIT(std::exit(RunOrdination(path) == 178 ? 0 : 1), ::testing::ExitedWithCode(0), "");
    EXPECT_EQ(ReadFile("VELTA.ERR"), "Could not use dialex4.dll -- incomplete copy.\n");
    EXPECT_FALSE(FileExists("RESULT.TXT"));
    fs::remove("VELTA.ERR");
  }
}

// A library without the gauge's exports (the module itself) fails with 179
// and is unloaded again.
TEST_F(FaultInjectionTest, LibraryWithoutGaugeExportsFails179AndIsFreed) {
  testing::WriteSmallColumnScoreRun();
  fs::copy_file(BCPOLAR_MODULE_LIBRARY, "module-as-gauge.so");
  EXPECT_EQ(RunOrdination(dir() + "/module-as-gauge.so"), 179);
  EXPECT_EQ(ReadFile("VELTA.ERR"), "Could not get addresses from dialex4.dll.\n");
  EXPECT_FALSE(FileExists("RESULT.TXT"));
  EXPECT_EQ(ReadFile("/proc/self/maps").find(dir() + "/module-as-gauge.so"), std::string::npos);
}

}  // namespace
}  // namespace bcpolar
