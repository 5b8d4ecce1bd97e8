// Opening the module's input files.
#ifndef BCPOLAR_PLATFORM_INPUT_FILE_H_
#define BCPOLAR_PLATFORM_INPUT_FILE_H_

#include <cstdio>

namespace bcpolar {

// Opens an existing file for reading as bytes. Returns nullptr when the file
// is missing, cannot be opened, or is not a regular file (a directory of that
// name opens on some systems but holds no data).
std::FILE* OpenInputFile(const char* path);

}  // namespace bcpolar

#endif  // BCPOLAR_PLATFORM_INPUT_FILE_H_
