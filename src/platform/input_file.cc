/*
 * Screens a path with stat before opening it.
 */
#include "platform/input_file.h"

#include <sys/stat.h>

namespace bcpolar {

std::FILE* OpenInputFile(const char* path) {
  struct stat status;
  if (stat(path, &status) != 0 || (status.st_mode & S_IFMT) == S_IFDIR) return nullptr;
  // Text mode would translate line ends on Windows.
  return std::fopen(path, "rb");
}

}  // namespace bcpolar
