// The environmental table of a run: one row per sample unit, keyed by its
// name in the first column, one column per variable. A column is numeric
// when most of its cells are numbers, and a factor (its cells are level
// names) otherwise.
#ifndef BCPOLAR_HOST_ENV_TABLE_H_
#define BCPOLAR_HOST_ENV_TABLE_H_

#include <string>
#include <vector>

namespace bcpolar::host {

struct EnvVariable {
  std::string name;
  bool numeric = false;
  std::vector<float> values;       // numeric: one per row
  std::vector<std::string> texts;  // every cell as written (trimmed), one per row
};

struct EnvTable {
  std::vector<std::string> rowNames;
  std::vector<EnvVariable> variables;
};

// Reads a CSV table (comma or semicolon, quoted fields, CRLF or LF, a
// UTF-8 byte order mark) from `path`. A column whose cells are more than
// half numbers is numeric; any other cell in it (text, empty, NA) is
// refused naming the line, the sample unit and the variable, since the
// fits need a value for every row. Empty cells in a factor are refused
// too. Returns 0, or 1 with a message starting with `path`.
int ReadEnvTable(const std::string& path, EnvTable* table, std::string* error);

// Puts the rows of `table` in the order of `rowNames` (the data's sample
// units). Refused, with the list of the names, when some sample units
// have no row or the table names sample units the data does not have, or
// names one twice. Returns 0, or 1 with a message.
// A row of the table may also name its sample unit by the 8-character
// worksheet name in `rowLabels` (empty: names only).
int MatchEnvRows(const std::string& path, const std::vector<std::string>& rowNames, EnvTable* table,
                 std::string* error, const std::vector<std::string>& rowLabels = {});

// The variable called `name`, or null.
const EnvVariable* FindEnvVariable(const EnvTable& table, const std::string& name);

// Splits CSV `text` into records of trimmed fields; the delimiter is the
// one (comma or semicolon) more frequent outside quotes in the first line.
// Empty lines are skipped; *lineNumbers gets each record's line (from 1).
// Returns 0, or 1 with a message (an unterminated quote).
int SplitCsvRecords(const std::string& text, std::vector<std::vector<std::string>>* records,
                    std::vector<int>* lineNumbers, char* delimiter, std::string* error);

}  // namespace bcpolar::host

#endif  // BCPOLAR_HOST_ENV_TABLE_H_
