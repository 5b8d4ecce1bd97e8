/*
 * Writes a run's record as JSON and later reads back its status without a JSON parser. The two
 * sides are tied together by layout: the reader compares the opening bytes and the ending with
 * what the formatter produces. Moving "status" from first place, or changing the indentation,
 * would therefore make new records unreadable to it.
 */
#include "run_record.h"

#include <sys/stat.h>

#include <cerrno>

#include "file_io.h"

namespace bcpolar::host {

std::string FormatRunRecord(const RunRecord& record) {
  JsonWriter json;
  json.BeginObject();
  json.Member("status", record.status);
  json.Member("exit_status", record.exitStatus);
  if (!record.error.empty()) json.Member("error", record.error);
  json.Member("program", "bcpolar");
  json.Member("version", record.version);
  json.Member("command_line", record.commandLine);
  json.Key("settings");
  json.BeginObject();
  for (const auto& [name, value] : record.settings) {
    json.Key(name);
    // The variant is tried type by type; bool is the one alternative left for the final branch, so
    // a type added to SettingValue needs a branch of its own before it.
    if (const std::string* text = std::get_if<std::string>(&value))
      json.String(*text);
    else if (const int64_t* number = std::get_if<int64_t>(&value))
      json.Integer(*number);
    else if (const double* real = std::get_if<double>(&value))
      json.Number(*real);
    else
      json.Bool(std::get<bool>(value));
  }
  json.EndObject();
  json.Key("inputs");
  json.BeginArray();
  for (const InputRecord& input : record.inputs) {
    json.BeginObject();
    json.Member("role", input.role);
    json.Member("path", input.path);
    json.Member("bytes", static_cast<int64_t>(input.bytes));
    json.Member("sha256", input.sha256);
    json.EndObject();
  }
  json.EndArray();
  json.Member("outputs", record.outputs);
  json.Member("warnings", record.warnings);
  json.Member("double_precision_sums", record.doublePrecisionSums);
  json.Key("timings_seconds");
  json.BeginObject();
  for (const PhaseTiming& timing : record.timings) json.MemberNumber(timing.phase, timing.seconds);
  json.EndObject();
  // Each function must write exactly one value, since its key has already been written. They run
  // here, at formatting time, so whatever they captured must still be alive.
  for (const auto& [name, write] : record.extra) {
    json.Key(name);
    write(&json);
  }
  json.EndObject();
  return json.Text();
}

int WriteRunRecord(const std::string& directory, const RunRecord& record, std::string* error) {
  return WriteWholeFile(JoinPath(directory, kRunRecordName), FormatRunRecord(record), error);
}

RecordedRun ReadRecordedStatus(const std::string& directory, std::string* status) {
  status->clear();
  const std::string path = JoinPath(directory, kRunRecordName);
  struct stat info;
  // lstat does not follow links, so a run.json that is a dangling link is not taken for a missing
  // record.
  if (lstat(path.c_str(), &info) != 0 && errno == ENOENT) return RecordedRun::kNoRecord;
  std::string text, error;
  if (ReadWholeFile(path, &text, &error, 64 << 20) != 0) return RecordedRun::kUnreadable;
  // The record is written whole by FormatRunRecord, status first.
  static constexpr std::string_view kStart = "{\n  \"status\": \"";
  // Checking both ends rejects a record that was cut short as well as a file of another kind.
  if (text.compare(0, kStart.size(), kStart) != 0 || text.size() < 3 ||
      text.compare(text.size() - 2, 2, "}\n") != 0)
    return RecordedRun::kUnreadable;
  // The status is taken up to the next quote with no unescaping, which suits the plain words of
  // the kStatus constants.
  const size_t end = text.find('"', kStart.size());
  if (end == std::string::npos) return RecordedRun::kUnreadable;
  *status = text.substr(kStart.size(), end - kStart.size());
  // A status other than "complete", even an unknown one, counts as not complete and is still
  // handed back in *status.
  return *status == kStatusComplete ? RecordedRun::kComplete : RecordedRun::kNotComplete;
}

}  // namespace bcpolar::host
