/*
 * Moves the process into a new directory before a test and back afterwards, so that relative paths
 * given to the file helpers land there. SetUp keeps the old directory in previous_, which TearDown
 * must return to before it deletes dir_. Reading and writing use binary mode, so carriage returns
 * and zero bytes pass through unchanged.
 */
#include "support/temp_dir.h"

#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace bcpolar::testing {

void WorkingDirectoryTest::SetUp() {
  char buffer[PATH_MAX];
  previous_ = getcwd(buffer, sizeof buffer) ? buffer : "/";
  std::string pattern =
      (std::filesystem::temp_directory_path() / "bcpolar-test-XXXXXX").string();
  // mkdtemp replaces the XXXXXX in place, so it needs a writable, zero-terminated copy.
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  ASSERT_NE(mkdtemp(name.data()), nullptr);
  dir_ = name.data();
  ASSERT_EQ(chdir(dir_.c_str()), 0);
}

void WorkingDirectoryTest::TearDown() {
  // Without a way back, nothing is deleted, as the process would still be inside dir_.
  if (chdir(previous_.c_str()) != 0) return;
  std::error_code ignored;
  // Entries cannot be unlinked from a directory its owner may not write to.
  std::filesystem::permissions(dir_, std::filesystem::perms::owner_all,
                               std::filesystem::perm_options::add, ignored);
  std::filesystem::remove_all(dir_, ignored);
}

void WriteFile(const std::string& path, const std::string& content) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << content;
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream content;
  content << in.rdbuf();
  return content.str();
}

bool FileExists(const std::string& path) { return std::filesystem::exists(path); }

std::vector<std::string> ReadLines(const std::string& path) {
  std::vector<std::string> lines;
  std::ifstream in(path, std::ios::binary);
  std::string line;
  while (std::getline(in, line)) lines.push_back(line);
  return lines;
}

}  // namespace bcpolar::testing
