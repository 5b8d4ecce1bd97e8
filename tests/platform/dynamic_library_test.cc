/*
 * Checks the calls that load a library by full path, look up its exports, find the directory its
 * code was loaded from and unload it. A failed load or lookup returns 1 and leaves null in its
 * output, and success returns 0. Outputs often start as a non-null 1, so a null found afterwards
 * must have been written by the call.
 */
#include "platform/dynamic_library.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "support/temp_dir.h"

namespace bcpolar {
namespace {

// Resolves links and dot segments so that two spellings of one directory compare equal; a path
// that cannot be resolved comes back unchanged.
std::string RealPath(const std::string& path) {
  char resolved[PATH_MAX];
  return realpath(path.c_str(), resolved) != nullptr ? resolved : path;
}

class DynamicLibraryTest : public testing::WorkingDirectoryTest {};

// A library planted in the working directory must never be picked up by a
// bare or relative name.
TEST_F(DynamicLibraryTest, RefusesNamesThatAreNotFullPaths) {
  // With a real library under this name in the working directory, the refusal of the bare and "./"
  // names must come from their form, not from a missing file.
  std::filesystem::copy_file(BCPOLAR_TEST_GAUGE, "libtestgauge.so");
  for (const char* name : {"", "libtestgauge.so", "./libtestgauge.so", "../libtestgauge.so",
                           "libc.so.6"}) {
    LibraryHandle handle = reinterpret_cast<LibraryHandle>(1);
    EXPECT_EQ(LoadLibraryByPath(name, &handle), 1) << name;
    EXPECT_EQ(handle, nullptr) << name;
  }
}

TEST_F(DynamicLibraryTest, RefusesMissingFile) {
  LibraryHandle handle;
  EXPECT_EQ(LoadLibraryByPath(dir() + "/libnothere.so", &handle), 1);
  EXPECT_EQ(handle, nullptr);
}

TEST(DynamicLibrary, LooksUpExportsByName) {
  struct Case {
    const char* path;
    bool hasUpdate;
    bool hasGauge;
  } cases[] = {
      {BCPOLAR_TEST_GAUGE, true, true},
      {BCPOLAR_TEST_GAUGE_NOGAUGE, true, false},
      {BCPOLAR_TEST_GAUGE_NOUPDATE, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    LibraryHandle handle = nullptr;
    ASSERT_EQ(LoadLibraryByPath(c.path, &handle), 0);
    ASSERT_NE(handle, nullptr);
    void* update = reinterpret_cast<void*>(1);
    void* gauge = reinterpret_cast<void*>(1);
    EXPECT_EQ(LookupExport(handle, "UPDATE", &update), c.hasUpdate ? 0 : 1);
    EXPECT_EQ(update != nullptr, c.hasUpdate);
    EXPECT_EQ(LookupExport(handle, "GAUGE", &gauge), c.hasGauge ? 0 : 1);
    EXPECT_EQ(gauge != nullptr, c.hasGauge);
    // Names are matched exactly: letter case counts.
    void* lower = reinterpret_cast<void*>(1);
    EXPECT_EQ(LookupExport(handle, "update", &lower), 1);
    EXPECT_EQ(lower, nullptr);
    EXPECT_EQ(FreeLoadedLibrary(handle), 0);
  }
  // On Linux a null handle given to dlsym means a search of the whole process, so null has to be
  // refused before any such lookup.
  void* address = reinterpret_cast<void*>(1);
  EXPECT_EQ(LookupExport(nullptr, "UPDATE", &address), 1);
  EXPECT_EQ(address, nullptr);
  EXPECT_EQ(FreeLoadedLibrary(nullptr), 1);
}

// The gauge library is found beside the module through the address of the
// module's own code, so the directory must be that of the loaded file.
TEST(DynamicLibrary, DirectoryOfCodeInLoadedLibrary) {
  LibraryHandle handle = nullptr;
  ASSERT_EQ(LoadLibraryByPath(BCPOLAR_TEST_GAUGE, &handle), 0);
  void* update = nullptr;
  ASSERT_EQ(LookupExport(handle, "UPDATE", &update), 0);
  std::string directory = DirectoryOfCodeAt(update);
  EXPECT_EQ(RealPath(directory), RealPath(std::string(BCPOLAR_BUILD_DIR) + "/lib"));
  // The directory carries no trailing separator; whoever appends a file name adds one.
  EXPECT_NE(directory.back(), PathSeparator());
  EXPECT_EQ(FreeLoadedLibrary(handle), 0);
}

TEST(DynamicLibrary, GaugeLibraryFileNameIsTheBuiltGauge) {
  EXPECT_STREQ(GaugeLibraryFileName(), "libdialex4.so");
  EXPECT_TRUE(std::filesystem::exists(std::string(BCPOLAR_BUILD_DIR) + "/lib/" +
                                      GaugeLibraryFileName()));
}

}  // namespace
}  // namespace bcpolar
