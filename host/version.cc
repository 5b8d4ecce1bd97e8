/*
 * Takes the version number and the build description from the engine, keeping no copy here.
 */
#include "version.h"

#include "bcpolar/engine.h"

namespace bcpolar::host {

const char* ProgramVersion() { return EngineVersion(); }

std::string VersionText() {
  return std::string("bcpolar ") + ProgramVersion() + "\nengine build: " + EngineBuildDescription();
}

}  // namespace bcpolar::host
