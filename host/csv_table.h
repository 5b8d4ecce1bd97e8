// Reading and writing community tables as CSV text: a header line with a
// corner cell and the column names, then one line per sample unit with its
// name and its values.
#ifndef BCPOLAR_HOST_CSV_TABLE_H_
#define BCPOLAR_HOST_CSV_TABLE_H_

#include <string>
#include <string_view>
#include <vector>

#include "data_table.h"

namespace bcpolar::host {

// Parses `text` into *table (names trimmed of surrounding blanks, kinds
// left at their defaults). The delimiter, comma or semicolon, is the one
// that occurs more often in the header line outside quotes. Accepts quoted
// fields ("" inside quotes is a quote), CRLF or LF line ends, a leading
// UTF-8 byte order mark, and skips empty lines. A blank value cell is 0.
// Returns 0, or 1 with a one-line message in *error naming the line, row
// and column of the first fault (a non-numeric cell, a wrong field count,
// an unterminated quote, an empty header).
int ParseCsvTable(std::string_view text, DataTable* table, std::string* error);

// Reads the number in `cell` strictly: optional blanks around, an optional
// sign, digits with an optional point and exponent, and nothing else; with a
// semicolon delimiter a single decimal comma is read as a point. Infinite,
// NaN and values beyond the range of a 4-byte real are refused.
bool ParseStrictNumber(std::string_view cell, char delimiter, double* value);

// The shortest text that reads back as exactly `value`.
std::string FormatNumber(double value);

// `field` as one CSV field: quoted when it holds a comma, a quote, a line
// break or surrounding blanks.
std::string CsvField(const std::string& field);

// A name as one CSV field for a table that people open in spreadsheets:
// with `csvSafe`, a name that begins with '=', '+', '-', '@', a tab or a
// carriage return is prefixed with a single quote, so that no spreadsheet
// takes it for a formula. Without it, as CsvField.
std::string CsvNameField(const std::string& name, bool csvSafe);

// Splits CSV `text` into records of fields, as ParseCsvTable reads them
// (delimiter, quotes, byte order mark, blanks and empty lines alike) but
// without reading any field as a number. Returns 0, or 1 with a message for
// a damaged quote.
int ParseCsvRecords(std::string_view text, std::vector<std::vector<std::string>>* records,
                    std::string* error);

// The table as comma-separated text, empty corner cell, LF line ends.
std::string FormatCsvTable(const DataTable& table);

}  // namespace bcpolar::host

#endif  // BCPOLAR_HOST_CSV_TABLE_H_
