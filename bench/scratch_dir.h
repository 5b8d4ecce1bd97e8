// A temporary working directory for the benchmarks that write the module's
// fixed-name files: created and entered on construction, left and removed
// on destruction.
#ifndef BCPOLAR_BENCH_SCRATCH_DIR_H_
#define BCPOLAR_BENCH_SCRATCH_DIR_H_

#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace bcpolar::bench {

class ScratchDirectory {
 public:
  ScratchDirectory() {
    char previous[PATH_MAX];
    if (getcwd(previous, sizeof previous) != nullptr) previous_ = previous;
    char pattern[] = "/tmp/bcpolar-bench-XXXXXX";
    if (mkdtemp(pattern) == nullptr) std::abort();
    path_ = pattern;
    if (chdir(path_.c_str()) != 0) std::abort();
  }
  ScratchDirectory(const ScratchDirectory&) = delete;
  ScratchDirectory& operator=(const ScratchDirectory&) = delete;
  ~ScratchDirectory() {
    if (!previous_.empty() && chdir(previous_.c_str()) != 0) {
      // Nothing left to do: the directory is removed by path either way.
    }
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
  std::string previous_;
};

}  // namespace bcpolar::bench

#endif  // BCPOLAR_BENCH_SCRATCH_DIR_H_
