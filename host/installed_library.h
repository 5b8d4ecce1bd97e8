// Where the libraries that belong to this program are: in the program's
// ../lib directory (the build and install layout).
#ifndef BCPOLAR_HOST_INSTALLED_LIBRARY_H_
#define BCPOLAR_HOST_INSTALLED_LIBRARY_H_

#include <string>

namespace bcpolar::host {

// The full path of the library file `fileName` ("libbcpolar.so") in the
// lib directory beside this program's bin directory; `fileName` alone
// when the program's own path cannot be read.
std::string InstalledLibraryPath(const std::string& fileName);

}  // namespace bcpolar::host

#endif  // BCPOLAR_HOST_INSTALLED_LIBRARY_H_
