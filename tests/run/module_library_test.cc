// The module as the host uses it: the shared library loaded once, TAVEN4
// called many times over good and failing working directories.
#include <dirent.h>
#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "run/run_inputs.h"
#include "support/temp_dir.h"

namespace bcpolar {
namespace {

using testing::FileExists;
using testing::ReadFile;
using testing::ReadLines;
using testing::WriteFile;
namespace fs = std::filesystem;

int OpenDescriptorCount() {
  int count = 0;
  DIR* fds = opendir("/proc/self/fd");
  if (fds == nullptr) return -1;
  while (readdir(fds) != nullptr) ++count;
  closedir(fds);
  return count;
}

// A copy of the module beside the test gauge installed under the gauge's
// platform name, loaded with dlopen like the host does.
class ModuleLibraryTest : public testing::WorkingDirectoryTest {
 protected:
  void SetUp() override {
    WorkingDirectoryTest::SetUp();
    fs::create_directory("lib");
    fs::copy_file(BCPOLAR_MODULE_LIBRARY, "lib/libbcpolar.so");
    fs::copy_file(BCPOLAR_TEST_GAUGE, "lib/libdialex4.so");
    setenv("BCPOLAR_TEST_GAUGE_LOG", (dir() + "/gauge.log").c_str(), 1);
    module_ = dlopen((dir() + "/lib/libbcpolar.so").c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(module_, nullptr) << dlerror();
    entry_ = reinterpret_cast<void (*)()>(dlsym(module_, "TAVEN4"));
    ASSERT_NE(entry_, nullptr);
  }
  void TearDown() override {
    if (module_ != nullptr) dlclose(module_);
    unsetenv("BCPOLAR_TEST_GAUGE_LOG");
    unsetenv("BCPOLAR_TEST_GAUGE_CANCEL_AT");
    WorkingDirectoryTest::TearDown();
  }
  void RunIn(const std::string& directory) {
    ASSERT_EQ(chdir(directory.c_str()), 0);
    entry_();
    ASSERT_EQ(chdir(dir().c_str()), 0);
  }

  void* module_ = nullptr;
  void (*entry_)() = nullptr;
};

TEST_F(ModuleLibraryTest, RepeatedRunsLeaveNoDescriptorAndCompleteFiles) {
  fs::create_directory("good");
  fs::create_directory("bad");
  ASSERT_EQ(chdir("good"), 0);
  testing::WriteSmallRun(testing::SmallRunOptions());
  ASSERT_EQ(chdir("../bad"), 0);
  testing::WriteSmallRun(testing::SmallRunOptions());
  WriteFile("WORK.WK1", "garbage");
  ASSERT_EQ(chdir(dir().c_str()), 0);

  RunIn(dir() + "/good");
  const std::string firstGraph = ReadFile("good/GRAPHROW.GPH");
  const int descriptors = OpenDescriptorCount();
  for (int run = 0; run < 40; ++run) {
    RunIn(dir() + (run % 2 == 0 ? "/good" : "/bad"));
  }
  EXPECT_EQ(OpenDescriptorCount(), descriptors);
  EXPECT_EQ(ReadFile("good/GRAPHROW.GPH"), firstGraph);
  std::vector<std::string> result = ReadLines("good/RESULT.TXT");
  ASSERT_FALSE(result.empty());
  EXPECT_EQ(result.back(),
            "****** Calculations completed. There were 2 Bray-Curtis axes calculated ******");
  EXPECT_FALSE(FileExists("good/VELTA.ERR"));
  EXPECT_TRUE(FileExists("bad/VELTA.ERR"));
}

TEST_F(ModuleLibraryTest, GaugeBesideTheDataIsNeverLoaded) {
  // A look-alike gauge in the working directory would log its calls to
  // planted.log; the module must use the one beside itself.
  fs::create_directory("data");
  ASSERT_EQ(chdir("data"), 0);
  testing::WriteSmallRun(testing::SmallRunOptions());
  fs::copy_file(BCPOLAR_TEST_GAUGE, "libdialex4.so");
  fs::copy_file(BCPOLAR_TEST_GAUGE, "dialex4.dll");
  ASSERT_EQ(chdir(dir().c_str()), 0);
  fs::remove("lib/libdialex4.so");
  RunIn(dir() + "/data");
  EXPECT_EQ(ReadFile("data/VELTA.ERR"), "Could not use dialex4.dll -- incomplete copy.\n");
  EXPECT_FALSE(FileExists("data/RESULT.TXT"));
  EXPECT_FALSE(FileExists("gauge.log"));
}

TEST_F(ModuleLibraryTest, ModuleLoadedByRelativePathFindsItsGauge) {
  // A host may load the module by a relative name and change directory
  // before the call; the gauge beside the module must still be found.
  fs::create_directory("relative");
  fs::copy_file(BCPOLAR_MODULE_LIBRARY, "relative/libbcpolar.so");
  fs::copy_file(BCPOLAR_TEST_GAUGE, "relative/libdialex4.so");
  void* module = dlopen("./relative/libbcpolar.so", RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(module, nullptr) << dlerror();
  auto entry = reinterpret_cast<void (*)()>(dlsym(module, "TAVEN4"));
  fs::create_directory("data");
  ASSERT_EQ(chdir("data"), 0);
  testing::WriteSmallRun(testing::SmallRunOptions());
  entry();
  EXPECT_FALSE(FileExists("VELTA.ERR")) << ReadFile("VELTA.ERR");
  EXPECT_TRUE(FileExists("GRAPHROW.GPH"));
  ASSERT_EQ(chdir(dir().c_str()), 0);
  dlclose(module);
}

TEST_F(ModuleLibraryTest, GaugeSeesCaptionsInRunOrder) {
  fs::create_directory("data");
  ASSERT_EQ(chdir("data"), 0);
  testing::WriteSmallRun(testing::SmallRunOptions());
  ASSERT_EQ(chdir(dir().c_str()), 0);
  RunIn(dir() + "/data");
  std::vector<std::string> captions;
  for (const std::string& line : ReadLines("gauge.log"))
    if (line.rfind("UPDATE ", 0) == 0) captions.push_back(line.substr(7));
  EXPECT_EQ(captions, (std::vector<std::string>{"Reading main matrix...",
                                                "Calculating distance matrix...",
                                                "Calculating axis 1", "Calculating axis 2",
                                                "Reading main matrix..."}));
}

TEST_F(ModuleLibraryTest, CancelDuringDistancesEndsRunWithoutGraphFile) {
  fs::create_directory("data");
  ASSERT_EQ(chdir("data"), 0);
  testing::WriteSmallRun(testing::SmallRunOptions());
  ASSERT_EQ(chdir(dir().c_str()), 0);
  // Call 1: the first caption; calls 2-4: the gauge at row names 2-4 (row 1
  // is position 0, where the gauge already stands); call 5: the distance
  // caption; call 6: the distance gauge at row 3 (row 2 is position 0).
  setenv("BCPOLAR_TEST_GAUGE_CANCEL_AT", "6", 1);
  RunIn(dir() + "/data");
  EXPECT_EQ(ReadFile("data/VELTA.ERR"), "Program interrupted by user.\n");
  EXPECT_FALSE(FileExists("data/GRAPHROW.GPH"));
}

}  // namespace
}  // namespace bcpolar
