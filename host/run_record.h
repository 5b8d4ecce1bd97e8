// run.json: the record of one `bcpolar run` in its output directory. It is
// written last, after every other output is in place, so that a record
// whose status is "complete" marks a finished run; a failed or interrupted
// run writes it too, with its status and error. `plot` and scripts check it.
//
// Other parts of the program add to the record: a plain member of
// RunRecord and one line in FormatRunRecord, or a section through `extra`.
#ifndef BCPOLAR_HOST_RUN_RECORD_H_
#define BCPOLAR_HOST_RUN_RECORD_H_

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "json_writer.h"

namespace bcpolar::host {

constexpr const char* kRunRecordName = "run.json";

// The values of run.json's "status".
constexpr const char* kStatusComplete = "complete";
constexpr const char* kStatusFailed = "failed";
constexpr const char* kStatusInterrupted = "interrupted";

// A file the run read.
struct InputRecord {
  std::string role;    // "data", "distance matrix", "names"
  std::string path;    // as given on the command line
  uint64_t bytes = 0;
  std::string sha256;  // hex
};

struct PhaseTiming {
  std::string phase;  // "reading", "ordination", "writing"
  double seconds = 0;
};

// One setting after defaults, by its command-line name.
using SettingValue = std::variant<std::string, int64_t, bool, double>;

struct RunRecord {
  std::string status = kStatusFailed;
  std::string version;                     // of the program
  std::vector<std::string> commandLine;    // every argument, the program's name first
  std::vector<std::pair<std::string, SettingValue>> settings;
  std::vector<InputRecord> inputs;
  std::vector<std::string> outputs;        // the files of the run in OUTDIR (and --distances)
  std::vector<std::string> warnings;
  // The running sums carried in double precision because their 4-byte
  // chain drifted.
  std::vector<std::string> doublePrecisionSums;
  std::vector<PhaseTiming> timings;
  int exitStatus = 1;
  std::string error;                       // why a run failed, for a person
  // Further top-level members: a name and a function writing its value.
  std::vector<std::pair<std::string, std::function<void(JsonWriter*)>>> extra;
};

// The JSON text of `record`; "status" is its first member.
std::string FormatRunRecord(const RunRecord& record);

// Writes OUTDIR/run.json atomically. Returns 0, or 1 with a message.
int WriteRunRecord(const std::string& directory, const RunRecord& record, std::string* error);

// What run.json in `directory` says about the run there.
enum class RecordedRun {
  kComplete,
  kNotComplete,  // failed or interrupted (*status says which)
  kNoRecord,     // no run.json
  kUnreadable,   // a run.json that is not a record
};
RecordedRun ReadRecordedStatus(const std::string& directory, std::string* status);

}  // namespace bcpolar::host

#endif  // BCPOLAR_HOST_RUN_RECORD_H_
