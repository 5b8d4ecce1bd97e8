#include "fuzz_support.h"

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

namespace bcpolar::fuzz {
namespace {

std::string g_scratch;

// Leaves the scratch directory and removes it when the process ends
// normally (after a crash it stays, with the files of the last input).
void RemoveScratchDirectory() {
  std::error_code ignored;
  std::filesystem::current_path("/", ignored);
  std::filesystem::remove_all(g_scratch, ignored);
}

}  // namespace

void EnterScratchDirectory() {
  const char* base = std::getenv("TMPDIR");
  std::string pattern = std::string(base != nullptr && *base != '\0' ? base : "/tmp") +
                        "/bcpolar-fuzz-XXXXXX";
  char* made = mkdtemp(pattern.data());
  if (made == nullptr || chdir(made) != 0) {
    std::perror("bcpolar fuzz: scratch directory");
    std::abort();
  }
  g_scratch = made;
  std::atexit(RemoveScratchDirectory);
}

void WriteWholeFile(const char* path, const uint8_t* data, size_t size) {
  std::FILE* file = std::fopen(path, "wb");
  if (file == nullptr || (size > 0 && std::fwrite(data, 1, size, file) != size) ||
      std::fclose(file) != 0) {
    std::perror(path);
    std::abort();
  }
}

void WriteWholeFile(const char* path, const std::string& text) {
  WriteWholeFile(path, reinterpret_cast<const uint8_t*>(text.data()), text.size());
}

std::FILE* OpenMemoryStream(const uint8_t* data, size_t size) {
  // fmemopen refuses a zero-sized buffer on some C libraries; one byte
  // opened and read past gives the same empty stream.
  static char empty[1];
  if (size == 0) {
    std::FILE* stream = fmemopen(empty, 1, "rb");
    if (stream != nullptr) std::fgetc(stream);
    return stream;
  }
  return fmemopen(const_cast<uint8_t*>(data), size, "rb");
}

bool Exists(const char* path) {
  struct stat status;
  return stat(path, &status) == 0;
}

}  // namespace bcpolar::fuzz
