// The engine's inputs checked and turned into what the ordination core
// works on: 8-byte labels, the run's options, the subjective endpoint
// names and the packed distances of a precomputed matrix.
#ifndef BCPOLAR_ENGINE_ENGINE_INPUT_H_
#define BCPOLAR_ENGINE_ENGINE_INPUT_H_

#include <optional>
#include <string>
#include <vector>

#include "base/module_types.h"
#include "base/run_context.h"
#include "bcpolar/engine.h"
#include "bcpolar/status.h"
#include "options/options.h"

namespace bcpolar {

// The most rows a run takes (the worksheet's limit, and about 4.3 GB of
// distances).
inline constexpr size_t kMaxEngineRows = 32763;

// The labels of `names`: `given` checked when not empty (one per name, at
// most 8 bytes, unique), else derived: the first 8 bytes, never cut inside
// a UTF-8 character, trailing blanks removed; a label equal to an earlier
// one gets a number in place of its last characters. `what` ("row",
// "column") names the items in messages.
Status MakeLabels(const std::vector<std::string>& names, const std::vector<std::string>& given,
                  const char* what, std::vector<std::string>* labels);

// Checks names: not empty, no control character, unique.
Status CheckNames(const std::vector<std::string>& names, const char* what);

// The run options of `settings` for `rowCount` rows; refuses values out of
// range naming the setting.
Status MakeRunOptions(const Settings& settings, RunOptions* options);

// The label of each subjective endpoint, two per pair, each found by its
// full name or its label.
Status ResolveEnds(const Settings& settings, const std::vector<std::string>& names,
                   const std::vector<std::string>& labels, std::vector<Name8>* ends);

// The checks of a table: at least 2 rows and 1 column, at most
// `maxRows` rows (a front that shares the matrix among processes allows
// more), one value per cell, every value finite, kind names of at most 8
// bytes. The values and the names are checked on up to `threads` threads
// at once (0: the processors the process may use); the fault reported is
// the one a check on one thread finds first.
Status CheckTable(const Table& table, size_t maxRows = kMaxEngineRows, int32_t threads = 1);

// The checks of a precomputed matrix (square, finite, not negative, zero
// diagonal, symmetric within 1e-6 relative), naming the first bad cell in
// row order (the same cell on any number of threads). The run then takes
// its lower half as the matrix. `threads` 0: the CPUs the process may use.
Status CheckDistanceInput(const DistanceInput& input, int32_t threads = 0);

// The 8-byte names of the core from checked labels.
std::vector<Name8> ToNames(const std::vector<std::string>& labels);

// The time the report shows: `time` when given, else the system clock.
ClockTime ToClockTime(const std::optional<ReportTime>& time);

}  // namespace bcpolar

#endif  // BCPOLAR_ENGINE_ENGINE_INPUT_H_
