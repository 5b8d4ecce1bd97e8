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

// `bcpolar run-dir DIR`: runs the module in DIR and returns the exit
// status every command uses: 0 when this run's RESULT.TXT ends with the
// closing line; 130 when this run's VELTA.ERR says the user stopped it; 1
// for any other failure, with VELTA.ERR's lines on stderr; 2 when the
// module cannot be run at all. Files left from an earlier run are told
// apart by their modification time and size, as run-dir removes nothing.
int ExecuteRunDir(const std::string& modulePath, const std::string& directory);

}  // namespace bcpolar::host

#endif  // BCPOLAR_HOST_MODULE_RUNNER_H_
