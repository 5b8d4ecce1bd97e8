// What `bcpolar --version` prints.
#ifndef BCPOLAR_HOST_VERSION_H_
#define BCPOLAR_HOST_VERSION_H_

#include <string>

namespace bcpolar::host {

// The program's version number ("1.1.0"): the engine's.
const char* ProgramVersion();

// "bcpolar 1.1.0" and, on a second line, the engine's build: compiler, and
// the distance kernel's instruction set on this processor.
std::string VersionText();

}  // namespace bcpolar::host

#endif  // BCPOLAR_HOST_VERSION_H_
