/*
 * Reads an environmental CSV table, decides for each column whether it is numeric or a factor, and
 * puts its rows in the data's order. ReadEnvTable splits the text with SplitCsvRecords, whose line
 * numbers run parallel to the records so that messages can name the line. MatchEnvRows works on
 * the table so read; after it succeeds, index i means the same sample unit in the table and in the
 * data.
 */
#include "env_table.h"

#include <algorithm>
#include <cstdint>
#include <cmath>
#include <map>
#include <set>

#include "csv_table.h"
#include "file_io.h"

namespace bcpolar::host {

namespace {

std::string Trim(const std::string& text) {
  size_t begin = text.find_first_not_of(" \t");
  if (begin == std::string::npos) return "";
  size_t end = text.find_last_not_of(" \t");
  return text.substr(begin, end - begin + 1);
}

std::string Quote(const std::string& text) { return "\"" + text + "\""; }

// "a", "b", "c" and 4 more.
std::string NameList(const std::vector<std::string>& names) {
  std::string list;
  // Only ten names are spelled out: 12 names end in " and 2 more".
  for (size_t k = 0; k < names.size() && k < 10; ++k) list += (k ? ", " : "") + Quote(names[k]);
  if (names.size() > 10) list += " and " + std::to_string(names.size() - 10) + " more";
  return list;
}

}  // namespace

// Goes over the characters once, with `inQuotes` deciding whether a delimiter or line feed ends
// something or is plain text. Fields are trimmed even when they were quoted.
int SplitCsvRecords(const std::string& input, std::vector<std::vector<std::string>>* records,
                    std::vector<int>* lineNumbers, char* delimiter, std::string* error) {
  std::string text = input.rfind("\xEF\xBB\xBF", 0) == 0 ? input.substr(3) : input;
  size_t commas = 0, semicolons = 0;
  bool quoted = false;
  for (char c : text) {
    if (c == '\n') break;
    if (c == '"') quoted = !quoted;
    // For the first line "a,b";c;d the quoted comma is not counted, so 2 semicolons beat 0 commas.
    // A tie, as in a line with neither, gives the comma.
    if (!quoted) commas += c == ',', semicolons += c == ';';
  }
  *delimiter = semicolons > commas ? ';' : ',';
  records->clear();
  lineNumbers->clear();
  std::vector<std::string> record;
  std::string field;
  bool inQuotes = false, anything = false;
  int line = 1, recordLine = 1;
  auto endRecord = [&]() {
    record.push_back(Trim(field));
    field.clear();
    // `anything` tells a blank line from a line holding just a quoted empty field: the first is
    // skipped, the second is kept as a record.
    bool empty = record.size() == 1 && record[0].empty() && !anything;
    if (!empty) records->push_back(record), lineNumbers->push_back(recordLine);
    record.clear();
    anything = false;
  };
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (inQuotes) {
      if (c == '"' && i + 1 < text.size() && text[i + 1] == '"') {
        field += '"';
        ++i;
      } else if (c == '"') {
        inQuotes = false;
      } else {
        // A line feed inside quotes belongs to the field but is still counted, so the records
        // after it report their true line, and this one reports the line it began on.
        if (c == '\n') ++line;
        field += c;
      }
      continue;
    }
    if (c == '"') {
      inQuotes = true;
      anything = true;
    } else if (c == *delimiter) {
      record.push_back(Trim(field));
      field.clear();
      anything = true;
    } else if (c == '\n') {
      endRecord();
      recordLine = ++line;
    } else if (c != '\r') {
      field += c;
    }
  }
  if (inQuotes) {
    *error = "line " + std::to_string(recordLine) + ": a quote is not closed";
    return 1;
  }
  // Closes a last line that has no line feed; after a final line feed all three are empty and no
  // record is added.
  if (!field.empty() || !record.empty() || anything) endRecord();
  return 0;
}

// The table is emptied first and filled along the way, so after a failure it may hold part of the
// file.
int ReadEnvTable(const std::string& path, EnvTable* table, std::string* error) {
  *table = EnvTable();
  std::string text;
  if (ReadWholeFile(path, &text, error) != 0) return 1;
  std::vector<std::vector<std::string>> records;
  std::vector<int> lines;
  char delimiter = ',';
  if (SplitCsvRecords(text, &records, &lines, &delimiter, error) != 0) {
    *error = path + ": " + *error;
    return 1;
  }
  if (records.size() < 2 || records[0].size() < 2) {
    *error = path + ": an environmental table needs a header line (a corner cell and the variable "
                    "names) and a line per sample unit";
    return 1;
  }
  const std::vector<std::string>& header = records[0];
  std::set<std::string> seen;
  // Starts at 1: the corner cell's text is not looked at. File column c becomes variables[c - 1].
  for (size_t c = 1; c < header.size(); ++c) {
    if (header[c].empty()) {
      *error = path + " line " + std::to_string(lines[0]) + ": variable " + std::to_string(c) +
               " has no name";
      return 1;
    }
    if (!seen.insert(header[c]).second) {
      *error = path + " line " + std::to_string(lines[0]) + ": the variable name " + Quote(header[c]) +
               " is used twice";
      return 1;
    }
    EnvVariable variable;
    variable.name = header[c];
    table->variables.push_back(variable);
  }
  for (size_t r = 1; r < records.size(); ++r) {
    // Equal lengths make the indexing by header column below valid, and keep every variable's
    // texts parallel to rowNames.
    if (records[r].size() != header.size()) {
      *error = path + " line " + std::to_string(lines[r]) + ": " + std::to_string(records[r].size()) +
               " fields, the header line has " + std::to_string(header.size());
      return 1;
    }
    if (records[r][0].empty()) {
      *error = path + " line " + std::to_string(lines[r]) + ": the sample unit has no name";
      return 1;
    }
    table->rowNames.push_back(records[r][0]);
    for (size_t c = 1; c < header.size(); ++c) table->variables[c - 1].texts.push_back(records[r][c]);
  }
  for (EnvVariable& variable : table->variables) {
    // Slots start as NaN, so a cell that never gets a number fails the finite test below.
    std::vector<double> numbers(variable.texts.size(), NAN);
    size_t count = 0;
    for (size_t r = 0; r < variable.texts.size(); ++r)
      count += ParseStrictNumber(variable.texts[r], delimiter, &numbers[r]) ? 1 : 0;
    // Needs a strict majority: 2 numbers in 4 cells make a factor (4 > 4 is false), 3 in 5 make a
    // numeric variable, whose other 2 cells are then refused.
    variable.numeric = 2 * count > variable.texts.size();
    for (size_t r = 0; r < variable.texts.size(); ++r) {
      // lines[0] is the header's, so row r of the data is at lines[r + 1].
      if (variable.numeric && !std::isfinite(numbers[r])) {
        *error = path + " line " + std::to_string(lines[r + 1]) + ", sample unit " +
                 Quote(table->rowNames[r]) + ": " +
                 (variable.texts[r].empty() ? std::string("no value")
                                            : Quote(variable.texts[r]) + " is not a number") +
                 " in the numeric variable " + Quote(variable.name) +
                 "; give every sample unit a number there (or make every value of it a name to "
                 "use it as a factor)";
        return 1;
      }
      if (!variable.numeric && variable.texts[r].empty()) {
        *error = path + " line " + std::to_string(lines[r + 1]) + ", sample unit " +
                 Quote(table->rowNames[r]) + ": no value in the factor " + Quote(variable.name) +
                 "; give every sample unit a level";
        return 1;
      }
      if (variable.numeric) variable.values.push_back(static_cast<float>(numbers[r]));
    }
  }
  return 0;
}

int MatchEnvRows(const std::string& path, const std::vector<std::string>& rowNames, EnvTable* table,
                 std::string* error, const std::vector<std::string>& rowLabels) {
  // Each sample unit by its name, or failing that by its worksheet name.
  std::map<std::string, size_t> unitOf;
  // Labels go in first and names second, so a name overwrites an equal label: if unit 0's label is
  // unit 3's name, that text finds unit 3. Among equal labels emplace keeps the first.
  for (size_t i = 0; i < rowLabels.size() && i < rowNames.size(); ++i) unitOf.emplace(rowLabels[i], i);
  for (size_t i = 0; i < rowNames.size(); ++i) unitOf[rowNames[i]] = i;
  // where[i] is the table row of sample unit i; SIZE_MAX marks a unit with none yet.
  std::vector<size_t> where(rowNames.size(), SIZE_MAX);
  std::vector<std::string> extra;
  for (size_t r = 0; r < table->rowNames.size(); ++r) {
    auto unit = unitOf.find(table->rowNames[r]);
    if (unit == unitOf.end()) {
      extra.push_back(table->rowNames[r]);
      continue;
    }
    // Also catches one row giving the name and another the worksheet label of the same unit.
    if (where[unit->second] != SIZE_MAX) {
      *error = path + ": the sample unit " + Quote(rowNames[unit->second]) + " has two rows";
      return 1;
    }
    where[unit->second] = r;
  }
  std::vector<std::string> missing;
  for (size_t i = 0; i < rowNames.size(); ++i)
    if (where[i] == SIZE_MAX) missing.push_back(rowNames[i]);
  if (!missing.empty() || !extra.empty()) {
    *error = path + ": the sample unit names do not match the data's";
    if (!extra.empty())
      *error += "; not in the data: " + NameList(extra);
    if (!missing.empty())
      *error += "; no row for: " + NameList(missing);
    *error += " (the first column must hold the data's sample unit names)";
    return 1;
  }
  // From here each where[i] is a real row. The result takes the data's names, even for rows that
  // were found by label, and `*table` is replaced only now, so a refusal leaves it as it was.
  EnvTable ordered;
  ordered.rowNames = rowNames;
  for (const EnvVariable& variable : table->variables) {
    EnvVariable copy;
    copy.name = variable.name;
    copy.numeric = variable.numeric;
    for (size_t i = 0; i < rowNames.size(); ++i) {
      size_t r = where[i];
      copy.texts.push_back(variable.texts[r]);
      if (variable.numeric) copy.values.push_back(variable.values[r]);
    }
    ordered.variables.push_back(copy);
  }
  *table = ordered;
  return 0;
}

// The pointer leads into `table` and lasts only as long as its variables are neither changed nor
// destroyed.
const EnvVariable* FindEnvVariable(const EnvTable& table, const std::string& name) {
  for (const EnvVariable& variable : table.variables)
    if (variable.name == name) return &variable;
  return nullptr;
}

}  // namespace bcpolar::host
