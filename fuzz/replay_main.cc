// The main of a fuzz target built without libFuzzer: runs every file named
// on the command line, and every file in every directory named, once
// through LLVMFuzzerTestOneInput, so that a corpus replays under the
// sanitizers of any compiler. Arguments that begin with '-' are ignored, so
// that the libFuzzer command lines also work.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv);
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace {

int RunFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "cannot read %s\n", path.c_str());
    return 1;
  }
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // A buffer of exactly the input's size, so that a read past its end is
  // seen by AddressSanitizer.
  std::unique_ptr<uint8_t[]> input(new uint8_t[bytes.size()]);
  std::memcpy(input.get(), bytes.data(), bytes.size());
  LLVMFuzzerTestOneInput(input.get(), bytes.size());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  // The inputs are taken as absolute paths first: the targets change the
  // working directory when they initialize.
  std::vector<std::filesystem::path> files;
  for (int i = 1; i < argc; ++i) {
    std::string argument = argv[i];
    if (argument.empty() || argument[0] == '-') continue;
    std::filesystem::path path = std::filesystem::absolute(argument);
    if (std::filesystem::is_directory(path)) {
      std::vector<std::filesystem::path> inDirectory;
      for (const auto& entry : std::filesystem::directory_iterator(path))
        if (entry.is_regular_file()) inDirectory.push_back(entry.path());
      std::sort(inDirectory.begin(), inDirectory.end());
      files.insert(files.end(), inDirectory.begin(), inDirectory.end());
    } else {
      files.push_back(path);
    }
  }
  LLVMFuzzerInitialize(&argc, &argv);
  int failures = 0;
  for (const auto& file : files) failures += RunFile(file);
  std::printf("%s: replayed %zu inputs\n", argv[0], files.size() - failures);
  return failures == 0 ? 0 : 1;
}
