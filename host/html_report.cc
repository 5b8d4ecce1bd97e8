/*
 * Turns the files of a finished run into one JSON object and sets that object into an HTML
 * template. ReadReportSources maps file names to texts, FormatReportData checks that the run
 * completed and builds the JSON, and RenderReportPage fills the template; WriteRunReport chains
 * the three and writes the page. The views in ReportSources point into text held elsewhere, so its
 * owner has to outlive the formatting. The CSV tables and the embedded report are built on several
 * threads, each item into its own slot, and joined in a fixed order, so the thread count does not
 * change the order of the data.
 */
#include "html_report.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <cstdlib>
#include <filesystem>
#include <string_view>
#include <system_error>

#include "csv_table.h"
#include "file_io.h"
#include "script_json.h"
#include "report_assets.h"  // generated from html/ by cmake/embed_text.cmake
#include "run_outputs.h"
#include "run_record.h"
#include "platform/kept_threads.h"
#include "platform/processors.h"

namespace bcpolar::host {

namespace {

namespace fs = std::filesystem;

// RESULT.TXT goes into the page up to this size; a report with a printed
// distance matrix of thousands of rows stays in its file.
constexpr size_t kMaxEmbeddedReport = 2u << 20;

// Cuts blanks and tabs only. A text made of nothing else gives "", as find_last_not_of then finds
// no position to cut after.
std::string TrimRight(std::string_view text) {
  size_t end = text.find_last_not_of(" \t");
  return end == std::string_view::npos ? "" : std::string(text.substr(0, end + 1));
}

std::string Trim(std::string_view text) {
  size_t begin = text.find_first_not_of(" \t");
  return begin == std::string_view::npos ? "" : TrimRight(text.substr(begin));
}

bool StartsWith(std::string_view text, std::string_view prefix) {
  return text.substr(0, prefix.size()) == prefix;
}

// The parsed value is dropped: TableJson hands the cell's text to ScriptJsonNumber, so this only
// decides whether a column may stay numeric.
bool IsNumberCell(const std::string& cell) {
  double value;
  return ParseStrictNumber(cell, ',', &value);
}

// The match is exact, so "NA " with a blank does not count as missing.
bool IsMissingCell(const std::string& cell) {
  return cell.empty() || cell == "NA" || cell == "NaN" || cell == "nan";
}

// A CSV table as {"file", "header", "rows"}. Columns after the first whose
// cells are all numbers (or missing) are written as numbers, null where
// missing; the first column and every other column as strings.
std::string TableJson(const std::string& file, const std::vector<std::vector<std::string>>& records,
                      bool allText) {
  // Needs at least the header record, which ParseTable has checked before any table gets here.
  const std::vector<std::string>& header = records[0];
  // Columns start as numeric and a single cell can veto that. A column of 1.5, NA, 2 stays numeric
  // and gives null for NA; one more cell "x" turns all four into strings, "NA" included. A column
  // with nothing but missing cells stays numeric and becomes all null.
  std::vector<bool> numeric(header.size(), !allText);
  // Names stay strings even when they look like numbers, so a sample unit called 007 keeps its
  // zeros.
  if (!numeric.empty()) numeric[0] = false;
  for (size_t r = 1; r < records.size(); ++r)
    for (size_t c = 1; c < header.size() && c < records[r].size(); ++c)
      if (numeric[c] && !IsMissingCell(records[r][c]) && !IsNumberCell(records[r][c]))
        numeric[c] = false;
  std::string json = "{\"file\":" + ScriptJsonString(file) + ",\"header\":" + ScriptJsonStringArray(header) +
                     ",\"rows\":[";
  for (size_t r = 1; r < records.size(); ++r) {
    json += r > 1 ? ",[" : "[";
    for (size_t c = 0; c < header.size(); ++c) {
      if (c > 0) json += ',';
      static const std::string kNone;
      // A record shorter than the header reads as if filled up with empty cells: null in a numeric
      // column, "" in a text column. The shared empty string gives the reference something to bind
      // to without copying cells.
      const std::string& cell = c < records[r].size() ? records[r][c] : kNone;
      if (!numeric[c])
        json += ScriptJsonString(cell);
      else
        json += IsMissingCell(cell) ? "null" : ScriptJsonNumber(cell);
    }
    json += ']';
  }
  return json + "]}";
}

// Parses the CSV source `file`. Returns 1 when it is absent, 0 when read,
// and -1 with a message when it is there but unusable.
int ParseTable(const ReportSources& sources, const std::string& file,
               std::vector<std::vector<std::string>>* records, std::string* error) {
  // Absence is kept apart from damage because the caller treats them differently: an absent
  // optional table is silently null, a damaged one also leaves a note.
  auto found = sources.files.find(file);
  if (found == sources.files.end()) return 1;
  if (ParseCsvRecords(found->second, records, error) != 0) {
    *error = file + ": " + *error;
    return -1;
  }
  if (records->empty() || (*records)[0].size() < 2) {
    *error = file + ": expected a header line with a name column and at least one more column";
    return -1;
  }
  // Equal widths let later code index a record by any header column. The message counts the header
  // as record 1, so r = 1 is reported as record 2.
  const size_t width = (*records)[0].size();
  for (size_t r = 1; r < records->size(); ++r) {
    if ((*records)[r].size() != width) {
      *error = file + ": record " + std::to_string(r + 1) + " has " +
               std::to_string((*records)[r].size()) + " fields, the header has " +
               std::to_string(width);
      return -1;
    }
  }
  return 0;
}

// A score table written with --csv-safe carries a quote before names that
// begin like a formula; the page shows the names themselves.
void UndoFormulaQuotes(std::vector<std::vector<std::string>>* records) {
  // The header is skipped. The quote goes only when a formula character follows it: '=A1 becomes
  // =A1, while 'abc and a lone quote stay as they are. Reading column 0 relies on the width check
  // in ParseTable.
  for (size_t r = 1; r < records->size(); ++r) {
    std::string& name = (*records)[r][0];
    if (name.size() > 1 && name[0] == '\'' &&
        std::string_view("=+-@\t\r").find(name[1]) != std::string_view::npos)
      name.erase(0, 1);
  }
}

// The lines of the report between its heading and the first axis that read
// "Name = value" (the options selected), and the marked output options.
void ReportSettings(const std::vector<std::string_view>& lines, std::string* json) {
  std::string settings, outputs;
  for (std::string_view line : lines) {
    // Lines from the first axis on may also hold " = ", but they are results and not options.
    if (line.find("Endpoints for axis") != std::string_view::npos) break;
    size_t equals = line.find(" = ");
    // Both prefixes are six characters wide, which is why the output options are cut at 6. The
    // split is at the first " = ", so "A = b = c" gives the name "A" and the value "b = c".
    if (StartsWith(line, "      ") && equals != std::string_view::npos) {
      if (!settings.empty()) settings += ',';
      settings += "[" + ScriptJsonString(Trim(line.substr(0, equals))) + "," +
                  ScriptJsonString(Trim(line.substr(equals + 3))) + "]";
    } else if (StartsWith(line, "  *   ")) {
      if (!outputs.empty()) outputs += ',';
      outputs += ScriptJsonString(Trim(line.substr(6)));
    }
  }
  *json += ",\"settings\":[" + settings + "],\"outputOptions\":[" + outputs + "]";
}

// The title, program and date lines above "Ordination of".
void ReportHeading(const std::vector<std::string_view>& lines, std::string* json) {
  std::string title, program, date;
  for (size_t i = 0; i < lines.size(); ++i) {
    if (!StartsWith(lines[i], "Ordination of ")) continue;
    // Walks back over blank lines, so the title is the nearest line with text above the first
    // "Ordination of". k counts the lines still above, hence k - 1; when it reaches 0 there is no
    // title and the string stays empty.
    size_t k = i;
    while (k > 0 && Trim(lines[k - 1]).empty()) --k;
    if (k > 0) title = TrimRight(lines[k - 1]);
    break;
  }
  // The program line is the one after the banner and the date the one after that. The loop bound
  // guarantees the first of them, and the date is checked separately.
  for (size_t i = 0; i + 1 < lines.size(); ++i) {
    if (lines[i].find("Bray-Curtis Ordination") != std::string_view::npos) {
      program = Trim(lines[i + 1]);
      if (i + 2 < lines.size()) date = Trim(lines[i + 2]);
      break;
    }
  }
  *json += ",\"title\":" + ScriptJsonString(title) + ",\"program\":" + ScriptJsonString(program) +
           ",\"date\":" + ScriptJsonString(date);
}

// The endpoints of each axis: "Endpoints for axis N: A B".
// The report is read line by line here, as a printed distance matrix can
// make it very large.
std::vector<std::pair<std::string, std::string>> ReportEndpoints(std::string_view report,
                                                                 size_t axes) {
  // Sized by the number of axes up front: an axis without a line in the report keeps two empty
  // names, and the caller can index without checking.
  std::vector<std::pair<std::string, std::string>> endpoints(axes);
  // The leading line feed ties the match to the start of a line. It is not part of `line` below,
  // so the prefix length there is one less.
  static constexpr std::string_view kEndpoints = "\n     Endpoints for axis ";
  for (size_t at = report.find(kEndpoints); at != std::string_view::npos;
       at = report.find(kEndpoints, at + 1)) {
    size_t end = report.find('\n', at + 1);
    std::string_view line = report.substr(at + 1, end == std::string_view::npos ? end : end - at - 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    size_t colon = line.find(':');
    if (colon == std::string_view::npos) continue;
    // The substring may run past the number, but atoi stops at the colon. Text without digits
    // gives 0, which the range check drops.
    int axis = std::atoi(std::string(line.substr(kEndpoints.size() - 1, colon)).c_str());
    if (axis < 1 || static_cast<size_t>(axis) > axes) continue;
    // "Endpoints for axis N: " A8 "  " A8: names of 8 characters that may
    // hold blanks.
    std::string_view rest = line.substr(std::min(line.size(), colon + 2));
    // With rest = "P1        P9", characters 0 to 7 give P1, two blanks are passed over, and P9
    // starts at 10. Splitting at blanks instead would break names that contain them. The size test
    // also keeps substr(10) from throwing on a short line.
    endpoints[axis - 1] = {Trim(rest.substr(0, 8)), rest.size() > 10 ? Trim(rest.substr(10)) : ""};
  }
  return endpoints;
}

}  // namespace

std::string FormatGroupsCsv(const EnvTable& env, const std::string& first, bool csvSafe) {
  // Pointers into `env`, which stays unchanged here. Inserting `first` at the front leaves the
  // other factors in their own order.
  std::vector<const EnvVariable*> factors;
  for (const EnvVariable& variable : env.variables)
    if (!variable.numeric) factors.insert(variable.name == first ? factors.begin() : factors.end(), &variable);
  if (factors.empty()) return "";
  std::string text = "name";
  for (const EnvVariable* factor : factors) text += "," + CsvNameField(factor->name, csvSafe);
  text += '\n';
  for (size_t i = 0; i < env.rowNames.size(); ++i) {
    text += CsvNameField(env.rowNames[i], csvSafe);
    // A factor with fewer levels than there are rows gets empty fields, so each line keeps the
    // header's width.
    for (const EnvVariable* factor : factors)
      text += "," + CsvNameField(i < factor->texts.size() ? factor->texts[i] : "", csvSafe);
    text += '\n';
  }
  return text;
}

const std::vector<std::string>& ReportFileNames() {
  static const std::vector<std::string> names = {
      "RESULT.TXT", "rows.csv",   "columns.csv", "axes.csv",  "env.csv",
      "env_factors.csv", "groups.csv", "names.csv", "VELTA.ERR", kRunRecordName};
  return names;
}

int ReadReportSources(const std::string& runDirectory, ReportSources* sources,
                      std::string* error) {
  // The overloads taking an error code report a failure as false instead of throwing, so an
  // unreadable directory ends in the message below.
  std::error_code code;
  if (!fs::is_directory(runDirectory, code)) {
    *error = "cannot read " + runDirectory + ": no such directory";
    return 1;
  }
  for (const std::string& name : ReportFileNames()) {
    const std::string path = JoinPath(runDirectory, name);
    if (!fs::exists(path, code)) continue;
    std::string text, readError;
    if (ReadWholeFile(path, &text, &readError) == 0) {
      // The view is taken from the string's final place in the deque. push_back on a deque does
      // not move the elements already there, so earlier views stay valid; in a vector, growth
      // could move short strings and leave their views dangling.
      sources->owned.push_back(std::move(text));
      sources->files[name] = sources->owned.back();
    }
    else
      sources->notes.push_back("Left out " + name + ": " + readError);
  }
  // Also reached when RESULT.TXT exists but could not be read, since only texts that were read are
  // in `files`.
  if (sources->files.count("RESULT.TXT") == 0) {
    *error = "cannot read " + JoinPath(runDirectory, "RESULT.TXT") + " (is " + runDirectory +
             " the output directory of a finished run?)";
    return 1;
  }
  return 0;
}

int FormatReportData(const ReportSources& sources, std::string* json,
                     std::vector<std::string>* warnings, std::string* error, int threads) {
  auto source = [&](const std::string& name) -> const std::string_view* {
    auto found = sources.files.find(name);
    return found == sources.files.end() ? nullptr : &found->second;
  };
  const std::string_view* recordText = source(kRunRecordName);
  // Without run.json the view is empty, so the status check is passed over and csvSafe comes out
  // false.
  const std::string_view record = recordText ? *recordText : std::string_view();
  // The record is written whole, status first (run_record.h).
  static constexpr std::string_view kStatus = "{\n  \"status\": \"";
  // Only a record that starts with exactly this text is judged by its status. The status runs from
  // the end of the prefix to the next quote: after "status": "stopped", it is stopped. Any other
  // beginning leaves the decision to RESULT.TXT.
  if (record.compare(0, kStatus.size(), kStatus) == 0) {
    std::string status(record.substr(kStatus.size(), record.find('"', kStatus.size()) - kStatus.size()));
    if (status != kStatusComplete) {
      *error = "the run did not complete (run.json says \"" + status +
               "\"), so there is nothing to report";
      return 1;
    }
  }
  const std::string_view* reportText = source("RESULT.TXT");
  if (reportText == nullptr) {
    *error = "there is no RESULT.TXT, so there is nothing to report";
    return 1;
  }
  const std::string_view report = *reportText;
  ReportSummary summary = ParseReport(report);
  if (!summary.completed) {
    *error = "RESULT.TXT has no closing line: the run did not complete, so there is nothing to report";
    return 1;
  }
  // Found by its exact spelling, including the blank after the colon, without parsing the record.
  const bool csvSafe = record.find("\"csv_safe\": true") != std::string::npos;
  // The tables and the report, the bulk of the page, are made on threads,
  // one item each, and put together in order below.
  struct Optional {
    const char* key;
    const char* file;
    bool allText;
  };
  static const Optional kOptional[] = {{"columns", "columns.csv", false},
                                       {"axesTable", "axes.csv", false},
                                       {"env", "env.csv", false},
                                       {"envFactors", "env_factors.csv", false},
                                       {"groups", "groups.csv", true},
                                       {"names", "names.csv", true}};
  constexpr size_t kOptionals = sizeof kOptional / sizeof kOptional[0];
  struct TablePart {
    int read = 1;  // as ParseTable returns
    size_t records = 0;
    std::string json, error;
  };
  TablePart tables[1 + kOptionals];  // rows.csv, then each of kOptional
  const bool embedReport = report.size() <= kMaxEmbeddedReport;
  std::string reportJson;
  // One place per item, as an exception must not leave a worker's function. The first in item
  // order is rethrown on the calling thread.
  std::exception_ptr failures[2 + kOptionals];
  std::atomic<size_t> nextItem{0};
  // There are 8 items: rows.csv, the six optional tables and the report text. More than 8 workers
  // would find nothing to do.
  const int32_t workers = std::min<int32_t>(2 + kOptionals, threads > 0 ? threads : AvailableProcessorCount());
  RunOnKeptThreads(workers, [&](int32_t) {
    // The atomic counter gives out each number once, so no two workers write the same slot and the
    // slots need no lock. A slow table holds up one worker while the others take the remaining
    // items.
    for (size_t item = nextItem++; item < 2 + kOptionals; item = nextItem++) {
      try {
        if (item == 1 + kOptionals) {
          if (embedReport) reportJson = ScriptJsonString(report);
          continue;
        }
        const char* file = item == 0 ? "rows.csv" : kOptional[item - 1].file;
        std::vector<std::vector<std::string>> records;
        TablePart& table = tables[item];
        table.read = ParseTable(sources, file, &records, &table.error);
        if (table.read != 0) continue;
        // Has to come before TableJson, which turns the names into text for good.
        if (csvSafe) UndoFormulaQuotes(&records);
        // Counts the header too, so the sample units are one fewer.
        table.records = records.size();
        table.json = TableJson(file, records, item > 0 && kOptional[item - 1].allText);
      } catch (...) {
        failures[item] = std::current_exception();
      }
    }
  });
  for (const std::exception_ptr& failure : failures)
    if (failure) std::rethrow_exception(failure);
  // rows.csv is the one table the page cannot do without, so here both absence and damage end the
  // work.
  if (tables[0].read != 0) {
    *error = tables[0].read > 0 ? "there is no rows.csv (the scores of the sample units)" : tables[0].error;
    return 1;
  }

  std::vector<std::string> notes = sources.notes;
  if (summary.informationExhausted)
    notes.push_back("All of the possible information was extracted after " +
                    std::to_string(summary.axesCalculated) + " axes.");
  if (summary.rowCount > 0 && tables[0].records - 1 != static_cast<size_t>(summary.rowCount))
    notes.push_back("rows.csv holds " + std::to_string(tables[0].records - 1) +
                    " sample units, the report " + std::to_string(summary.rowCount) + ".");
  if (const std::string_view* errorFile = source("VELTA.ERR"); errorFile && !Trim(*errorFile).empty())
    notes.push_back("The ordination completed, but the module also reported: " + Trim(*errorFile));

  // The heading and the options come before the first axis.
  std::vector<std::string_view> lines =
      SplitLineViews(report.substr(0, std::min(report.size(), report.find("Endpoints for axis"))));
  std::string data = "{\"format\":1";
  ReportHeading(lines, &data);
  data += ",\"rowKind\":" + ScriptJsonString(summary.rowKind) +
          ",\"columnKind\":" + ScriptJsonString(summary.columnKind) +
          ",\"rowCount\":" + std::to_string(summary.rowCount) +
          ",\"columnCount\":" + std::to_string(summary.columnCount) +
          ",\"axesCalculated\":" + std::to_string(summary.axesCalculated);
  ReportSettings(lines, &data);
  // Indexed by axis number less one, while the loop below goes by position; the two agree as long
  // as the summary lists the axes as 1, 2, 3 and so on.
  auto endpoints = ReportEndpoints(report, summary.axes.size());
  data += ",\"axes\":[";
  for (size_t a = 0; a < summary.axes.size(); ++a) {
    const AxisSummary& axis = summary.axes[a];
    if (a > 0) data += ',';
    data += "{\"axis\":" + std::to_string(axis.axis) + ",\"percent\":" + ScriptJsonNumber(axis.percent) +
            ",\"cumulative\":" + ScriptJsonNumber(axis.cumulative) +
            ",\"endpoints\":" + ScriptJsonStringArray({endpoints[a].first, endpoints[a].second}) + "}";
  }
  data += "]";

  data += ",\"rows\":" + tables[0].json;
  // Every key is written even without its table, as null, so the page can test the value instead
  // of the key's presence.
  for (size_t k = 0; k < kOptionals; ++k) {
    const TablePart& table = tables[1 + k];
    if (table.read < 0) notes.push_back("Left out " + std::string(kOptional[k].file) + ": " + table.error);
    data += ",\"" + std::string(kOptional[k].key) + "\":" + (table.read == 0 ? table.json : "null");
  }

  // The run record is handed to the page as text, which the page parses:
  // a damaged record then costs its own section, not the page.
  data += ",\"runRecord\":" + (recordText ? ScriptJsonString(record) : std::string("null"));
  if (embedReport) {
    data += ",\"report\":" + reportJson;
  } else {
    data += ",\"report\":null";
    // The shift gives whole megabytes rounded down: 5.9 MB is shown as 5.
    notes.push_back("RESULT.TXT (" + std::to_string(report.size() >> 20) +
                    " MB) is not included in this page; read it beside the page.");
  }
  data += ",\"warnings\":" + ScriptJsonStringArray(notes) + "}";
  *json = std::move(data);
  // Callers get only the notes on files left out, recognised by their opening words, so
  // ReadReportSources and the table loop must keep that wording. The other notes appear in the
  // page alone.
  for (const std::string& note : notes)
    if (StartsWith(note, "Left out ")) warnings->push_back(note);
  return 0;
}

std::string RenderReportPage(const std::string& json) {
  const std::string_view page(report_assets::kTemplate, report_assets::kTemplateSize);
  struct Slot {
    std::string_view marker;
    std::string_view content;
  };
  // Listed in the order the template has to hold them, because each search starts where the last
  // marker ended.
  const Slot slots[] = {
      {"/*@REPORT_STYLE@*/", {report_assets::kStyle, report_assets::kStyleSize}},
      {"@REPORT_DATA@", json},
      {"/*@REPORT_SCRIPT@*/", {report_assets::kScript, report_assets::kScriptSize}}};
  // Each marker is found in the template alone, so that nothing inserted is
  // ever searched for markers.
  std::string out;
  // Slightly more than needed, as the markers themselves are dropped, so the appends below do not
  // reallocate a large page.
  out.reserve(page.size() + json.size() + report_assets::kStyleSize + report_assets::kScriptSize);
  size_t at = 0;
  for (const Slot& slot : slots) {
    size_t found = page.find(slot.marker, at);
    // A marker that is not found loses its content but leaves `at` alone, so the template text
    // around it is still copied once.
    if (found == std::string_view::npos) continue;
    out.append(page.substr(at, found - at));
    out.append(slot.content);
    at = found + slot.marker.size();
  }
  out.append(page.substr(at));
  return out;
}

int WriteRunReport(const std::string& runDirectory, const std::string& htmlPath,
                   std::vector<std::string>* warnings, std::string* error) {
  // Must live until FormatReportData returns, since `files` holds views into its `owned` texts.
  // The JSON is a string of its own.
  ReportSources sources;
  std::string json;
  if (ReadReportSources(runDirectory, &sources, error) != 0) return 1;
  if (FormatReportData(sources, &json, warnings, error) != 0) {
    *error = runDirectory + ": " + *error;
    return 1;
  }
  return WriteWholeFile(htmlPath, RenderReportPage(json), error);
}

}  // namespace bcpolar::host
