// Runs the module library in a working directory, as the package's host does.
#ifndef BCPOLAR_HOST_MODULE_RUNNER_H_
#define BCPOLAR_HOST_MODULE_RUNNER_H_

#include <string>

namespace bcpolar::host {

// The full path of the module library that belongs to this program: in the
// program's ../lib directory (the build and install layout).
std::string DefaultModulePath();

// Refuses a `directory` where one of the module's output names is a
// symbolic link. Then loads the module library at `modulePath`, changes to `directory`, calls
// TAVEN4 once, changes back and frees the library. Returns 0, or 1 with a
// message in *error when the library, its export or the directory cannot be
// used.
int RunModuleInDirectory(const std::string& modulePath, const std::string& directory,
                         std::string* error);

}  // namespace bcpolar::host

#endif  // BCPOLAR_HOST_MODULE_RUNNER_H_
