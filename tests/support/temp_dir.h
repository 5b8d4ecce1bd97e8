// A fresh temporary working directory for a test: created and entered in
// SetUp, left and removed in TearDown.
#ifndef BCPOLAR_TESTS_SUPPORT_TEMP_DIR_H_
#define BCPOLAR_TESTS_SUPPORT_TEMP_DIR_H_

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace bcpolar::testing {

class WorkingDirectoryTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
  // The absolute path of the test's directory.
  const std::string& dir() const { return dir_; }

 private:
  std::string dir_;
  std::string previous_;
};

// File helpers, relative to the current directory.
void WriteFile(const std::string& path, const std::string& content);
std::string ReadFile(const std::string& path);
bool FileExists(const std::string& path);
// The lines of a file, without their line feeds.
std::vector<std::string> ReadLines(const std::string& path);

}  // namespace bcpolar::testing

#endif  // BCPOLAR_TESTS_SUPPORT_TEMP_DIR_H_
