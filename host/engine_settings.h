// The engine's settings from the checked options of the command line.
#ifndef BCPOLAR_HOST_ENGINE_SETTINGS_H_
#define BCPOLAR_HOST_ENGINE_SETTINGS_H_

#include <string>
#include <utility>
#include <vector>

#include "bcpolar/engine.h"
#include "options/options.h"

namespace bcpolar::host {

// The settings that `options` (as BuildRunOptions fills them) stand for,
// with `ends` the subjective endpoint pairs by their worksheet names.
// The title and version are the options' fields, trailing blanks removed.
Settings EngineSettings(const RunOptions& options,
                        const std::vector<std::pair<std::string, std::string>>& ends);

}  // namespace bcpolar::host

#endif  // BCPOLAR_HOST_ENGINE_SETTINGS_H_
