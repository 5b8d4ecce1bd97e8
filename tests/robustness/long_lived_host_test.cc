// The module as a long-lived host uses it: one copy of the shared library
// loaded once, beside its gauge library, and TAVEN4 called 1000 times over
// a mix of good and failing working directories. Every run must leave the
// same files as the first run in that directory, no descriptor open and no
// memory held.
#include <dlfcn.h>
#include <malloc.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "robustness/robustness_support.h"
#include "support/wk1_builder.h"

// Under the sanitizers LeakSanitizer checks the heap at exit, and
// mallinfo2 does not see their allocator.
#if defined(__SANITIZE_ADDRESS__)
#define BCPOLAR_UNDER_ASAN_OR_LSAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(leak_sanitizer)
#define BCPOLAR_UNDER_ASAN_OR_LSAN 1
#endif
#endif

namespace bcpolar {
namespace {

using testing::ReadFile;
using testing::ReadLines;
using testing::RunFiles;
using testing::WriteFile;
namespace fs = std::filesystem;

// A working directory of the mix: how to fill it, and the gauge call after
// which the user cancels (0: never).
struct Directory {
  std::string name;
  std::function<void()> write;
  int cancelAt = 0;
};

void WriteWith(const std::function<void(RunOptions*)>& adjust) {
  RunOptions options = testing::SmallRunOptions();
  adjust(&options);
  testing::WriteSmallRun(options);
}

// The result file without its date line, which follows the clock.
std::string WithoutDateLine(const std::string& result) {
  static const std::regex dateLine(R"(^ ?\d{1,2} [A-Z][a-z]{2} \d{4}, [ \d]\d:\d\d$)");
  std::string kept;
  size_t start = 0;
  while (start < result.size()) {
    size_t end = result.find('\n', start);
    if (end == std::string::npos) end = result.size();
    const std::string line = result.substr(start, end - start);
    if (!std::regex_match(line, dateLine)) kept += line + "\n";
    start = end + 1;
  }
  return kept;
}

class LongLivedHostTest : public testing::RobustnessTest {
 protected:
  void SetUp() override {
    testing::RobustnessTest::SetUp();
    fs::create_directory("lib");
    fs::copy_file(BCPOLAR_MODULE_LIBRARY, "lib/libbcpolar.so");
    fs::copy_file(BCPOLAR_TEST_GAUGE, "lib/libdialex4.so");
    module_ = dlopen((dir() + "/lib/libbcpolar.so").c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(module_, nullptr) << dlerror();
    entry_ = reinterpret_cast<void (*)()>(dlsym(module_, "TAVEN4"));
    ASSERT_NE(entry_, nullptr);
  }
  void TearDown() override {
    if (module_ != nullptr) dlclose(module_);
    unsetenv("BCPOLAR_TEST_GAUGE_CANCEL_AT");
    unsetenv("BCPOLAR_TEST_GAUGE_LOG");
    testing::RobustnessTest::TearDown();
  }

  RunFiles RunIn(const Directory& directory) {
    if (directory.cancelAt > 0) {
      setenv("BCPOLAR_TEST_GAUGE_CANCEL_AT", std::to_string(directory.cancelAt).c_str(), 1);
    } else {
      unsetenv("BCPOLAR_TEST_GAUGE_CANCEL_AT");
    }
    const std::string path = dir() + "/" + directory.name;
    EXPECT_EQ(chdir(path.c_str()), 0);
    // Files of the previous run in this directory go, so that each run is
    // judged by what it writes itself.
    for (const char* name : {"RESULT.TXT", "GRAPHROW.GPH", "GRAPHCOL.GPH", "VELTA.ERR"})
      fs::remove(name);
    entry_();
    EXPECT_EQ(chdir(dir().c_str()), 0);
    RunFiles files = testing::ReadRunFiles(path);
    if (files.result) files.result = WithoutDateLine(*files.result);
    return files;
  }

  // The number of the gauge call that shows `caption` in a run of `write`.
  int GaugeCallOf(const std::function<void()>& write, const std::string& caption) {
    fs::create_directory("probe");
    EXPECT_EQ(chdir("probe"), 0);
    write();
    setenv("BCPOLAR_TEST_GAUGE_LOG", (dir() + "/probe/gauge.log").c_str(), 1);
    entry_();
    unsetenv("BCPOLAR_TEST_GAUGE_LOG");
    EXPECT_EQ(chdir(dir().c_str()), 0);
    std::vector<std::string> calls = ReadLines("probe/gauge.log");
    for (size_t i = 0; i < calls.size(); ++i)
      if (calls[i] == "UPDATE " + caption) return static_cast<int>(i) + 1;
    ADD_FAILURE() << "no caption " << caption;
    return 0;
  }

  void* module_ = nullptr;
  void (*entry_)() = nullptr;
};

TEST_F(LongLivedHostTest, ThousandRunsInOneProcess) {
  const std::function<void()> small = testing::WriteSmallColumnScoreRun;
  const int cancelAtAxis2 = GaugeCallOf(small, "Calculating axis 2");
  ASSERT_GT(cancelAtAxis2, 0);

  std::vector<Directory> mix = {
      {"good-original", small},
      {"good-varregression-chisquare",
       [] {
         WriteWith([](RunOptions* o) {
           o->DistanceMeasure = 7;
           o->EndpointMethod = 2;
           o->WriteDistanceMatrix = 2;
           o->ResidualMatrixAxis = 1;
         });
       }},
      {"good-minimum-deviation",
       [] {
         WriteWith([](RunOptions* o) {
           o->DistanceMeasure = 4;
           o->EndpointMethod = 3;
           o->ResidualGeometry = 2;
         });
       }},
      {"good-subjective",
       [] {
         WriteWith([](RunOptions* o) {
           o->EndpointMethod = 4;
           o->SubjectiveAxes = 1;
           o->LaterEndpointMethod = 2;
           o->NumberOfAxes = 3;
         });
         WriteFile("CHOICES.TMP", "p2\np3\n");
       }},
      // Cancelled after axis 1: the next runs must not inherit its percent.
      {"cancel-at-axis-2", small, cancelAtAxis2},
      {"garbage-worksheet", [small] { small(); WriteFile("WORK.WK1", "\x00\x00\x02\x00\x06\x04garbage"); }},
      {"missing-worksheet", [small] { small(); fs::remove("WORK.WK1"); }},
      {"missing-options", [small] { small(); fs::remove("VELTA4.TMP"); }},
      {"malformed-options", [small] { small(); WriteFile("VELTA4.TMP", "v\nl\ntitle\nl\n1.5\n"); }},
      {"negative-data",
       [small] {
         small();
         WriteFile("WORK.WK1", testing::MakeWorksheet({"p1", "p2"}, {"s1"}, {1, -1}));
       }},
      {"empty-column",
       [small] {
         small();
         WriteFile("WORK.WK1",
                   testing::MakeWorksheet({"p1", "p2", "p3"}, {"s1", "s2"}, {1, 0, 2, 0, 3, 0}));
       }},
      {"missing-choices", [] { WriteWith([](RunOptions* o) { o->EndpointMethod = 4; o->SubjectiveAxes = 1; }); }},
      {"row-without-name",
       [small] {
         small();
         testing::Wk1Builder sheet;  // row 2 unnamed, found at the row past the last
         sheet.Bof().Definition(2, 1).LabelRow(2, {"q"}).LabelRow(3, {"s1"});
         sheet.DataRow(4, "p1", {1}).Number(1, 5, 2).DataRow(6, "p3", {3}).Eof();
         sheet.WriteTo();
       }},
  };
  for (const Directory& directory : mix) {
    fs::create_directory(directory.name);
    ASSERT_EQ(chdir(directory.name.c_str()), 0);
    directory.write();
    ASSERT_EQ(chdir(dir().c_str()), 0);
  }

  // First pass: what each directory gives.
  std::map<std::string, RunFiles> first;
  for (const Directory& directory : mix) first[directory.name] = RunIn(directory);
  for (const Directory& directory : mix) {
    const RunFiles& files = first[directory.name];
    const bool good = directory.name.rfind("good-", 0) == 0;
    EXPECT_EQ(!files.error, good) << directory.name << ": " << files.error.value_or("");
    if (good) {
      EXPECT_TRUE(files.rowGraph) << directory.name;
    }
  }

  const int descriptors = testing::OpenDescriptorCount();
#ifndef BCPOLAR_UNDER_ASAN_OR_LSAN
  const size_t heapInUse = mallinfo2().uordblks;
#endif
  // The mix in a scrambled but fixed order, so that every directory follows
  // many different ones.
  const int kRuns = 1000;
  int mismatches = 0;
  uint32_t state = 12345;
  for (int run = 0; run < kRuns; ++run) {
    state = state * 1103515245u + 12345u;
    const Directory& directory = mix[(state >> 16) % mix.size()];
    const RunFiles files = RunIn(directory);
    const RunFiles& expected = first[directory.name];
    const bool same = files.result == expected.result && files.rowGraph == expected.rowGraph &&
                      files.columnGraph == expected.columnGraph && files.error == expected.error;
    if (!same && ++mismatches <= 5)
      ADD_FAILURE() << "run " << run << " in " << directory.name << " differs from its first run";
    if (run % 100 == 99) {
      ASSERT_EQ(testing::OpenDescriptorCount(), descriptors) << "after run " << run;
    }
  }
  EXPECT_EQ(mismatches, 0);
  EXPECT_EQ(testing::OpenDescriptorCount(), descriptors);
#ifndef BCPOLAR_UNDER_ASAN_OR_LSAN
  // A leak of even a few bytes per run would show a thousandfold here; the
  // C library's own caches stay within the margin.
  const size_t heapAfter = mallinfo2().uordblks;
  EXPECT_LT(heapAfter, heapInUse + 64 * 1024) << "heap grew from " << heapInUse;
#endif
}

}  // namespace
}  // namespace bcpolar
