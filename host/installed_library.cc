/*
 * Derives a library's path from the program's own by dropping the last two parts:
 * /opt/x/bin/bcpolar gives /opt/x/lib/ and the file name.
 */
#include "installed_library.h"

#include <limits.h>
#include <unistd.h>

#include <vector>

namespace bcpolar::host {

std::string InstalledLibraryPath(const std::string& fileName) {
  std::vector<char> buffer(PATH_MAX + 1, '\0');
  const ssize_t length = readlink("/proc/self/exe", buffer.data(), PATH_MAX);
  if (length <= 0) return fileName;
  // readlink writes no closing zero, so the returned length bounds the text.
  const std::string self(buffer.data(), static_cast<size_t>(length));
  const std::string binDirectory = self.substr(0, self.rfind('/'));
  return binDirectory.substr(0, binDirectory.rfind('/')) + "/lib/" + fileName;
}

}  // namespace bcpolar::host
