/*
 * Turns a data file into tables, checks their size and names, and converts names between the
 * user's form and the worksheet's. LoadInput has two routes: text given with a reading goes
 * through the preparation library in blocks, while worksheets, and text without a reading, are
 * read whole and parsed here. MakeWorksheetTable then makes the names the worksheet holds, and
 * NamesCsv and ResolveEndpoint rely on those names keeping the order of the originals. Functions
 * that return an int give 0 on success, or 1 with a message in *error.
 */
#include "run_inputs.h"

#include <algorithm>
#include <filesystem>
#include <system_error>
#include <thread>

#include "csv_table.h"
#include "file_io.h"
#include "bcpolar/prepare.h"
#include "text_checks.h"
#include "worksheet_file.h"
#include "worksheet_names.h"

namespace bcpolar::host {

namespace {

// Tables of fewer rows have their names made on one thread.
constexpr size_t kNamesOnTwoThreads = 1000;

// Makes "DATA.WK1" compare equal to ".wk1". The lambda takes an unsigned char because std::tolower
// is undefined for negative values, which a plain char above 0x7F can be.
std::string LowerExtension(const std::string& path) {
  std::string extension = std::filesystem::path(path).extension().string();
  std::transform(extension.begin(), extension.end(), extension.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return extension;
}

}  // namespace

int LoadInput(const std::string& path, InputData* input, std::string* error,
              const TableReading* reading, int measureCode, bool columnScores) {
  if (reading != nullptr) {
    // Only the first bytes tell a worksheet; a text table is read in blocks.
    std::string head;
    if (ReadFileHead(path, &head, error) != 0) return 1;
    if (LooksLikeUtf16(head)) {
      *error = path + " is UTF-16 text; save it as UTF-8 (in a spreadsheet: CSV UTF-8)";
      return 1;
    }
    // Either sign is enough for a worksheet, so a file named .wk1 goes to ParseWorksheet below
    // even if its head doesn't look like one.
    if (LowerExtension(path) != ".wk1" && !LooksLikeWorksheet(head)) {
      bcpolar::Table table;
      if (ReadPreparedTable(path, *reading, measureCode, columnScores, &table, &input->preparation,
                            error) != 0)
        return 1;
      // Size and hash come from the preparation record, since this route never holds the whole
      // file in `bytes`.
      input->bytes = input->preparation.input.size;
      input->sha256 = input->preparation.input.sha256;
      MoveToDataTable(&table, &input->table, &input->values);
      return 0;
    }
    // A reading with no option given falls through, and the worksheet is read whole below.
    if (reading->Given()) {
      *error = path + " is a WK1 worksheet, which the run takes as it stands; the options that read "
                      "and prepare a table apply to text and BIOM files (convert it to CSV first)";
      return 1;
    }
  }
  std::string bytes;
  if (ReadWholeFile(path, &bytes, error) != 0) return 1;
  input->bytes = bytes.size();
  input->sha256 = Sha256Hex(bytes);
  // Tested again here because the check on the head runs only when there is a reading.
  if (LooksLikeUtf16(bytes)) {
    *error = path + " is UTF-16 text; save it as UTF-8 (in a spreadsheet: CSV UTF-8)";
    return 1;
  }
  input->isWorksheet = LowerExtension(path) == ".wk1" || LooksLikeWorksheet(bytes);
  const int status = input->isWorksheet ? ParseWorksheet(bytes, &input->table, error)
                                        : ParseCsvTable(bytes, &input->table, error);
  if (status != 0) {
    *error = path + ": " + *error;
    return 1;
  }
  // Moved last: the size, the hash and the parser all need `bytes` before this.
  if (input->isWorksheet) input->worksheetBytes = std::move(bytes);
  return 0;
}

// With two sample units, the one axis runs through both and the report has
// nothing to tell.
constexpr size_t kMinimumRows = 3;

int CheckOrdinationSize(size_t rows, size_t columns, const std::string& path,
                        std::string* error) {
  // Zero rows and zero columns are tested before the minimum, so that an empty table gets its own
  // message rather than "0 sample units".
  if (rows == 0) {
    *error = path + ": no sample units: the file holds only its header line; add one line per "
                    "sample unit (its name, then its values)";
    return 1;
  }
  if (columns == 0) {
    *error = path + ": no columns: the header line names no variables after the corner cell";
    return 1;
  }
  if (rows < kMinimumRows) {
    *error = path + ": " + std::to_string(rows) + (rows == 1 ? " sample unit" : " sample units") +
             "; an ordination needs at least 3";
    return 1;
  }
  return 0;
}

int CheckKindName(const std::string& kind, const std::string& option, std::string* error) {
  std::string problem;
  if (!CheckNameText(kind, &problem)) {
    *error = "invalid " + option + " \"" + kind + "\": " + problem;
    return 1;
  }
  // The limit counts bytes, not characters: "é" takes two, so four of them fill the width. empty()
  // must come before front(), which is undefined on an empty string.
  if (kind.empty() || kind.size() > kNameWidth || kind.front() == ' ') {
    *error = "invalid " + option + " \"" + kind +
             "\"; valid: 1 to 8 bytes (UTF-8), no leading blank";
    return 1;
  }
  return 0;
}

// Builds the names in a local table and assigns *worksheet at the end, so a failure leaves the
// caller's table as it was.
int MakeWorksheetTable(const DataTable& table, bool abbreviate, const std::string& rowKind,
                       const std::string& columnKind, DataTable* worksheet, std::string* error) {
  if (CheckKindName(rowKind, "--row-kind", error) != 0 ||
      CheckKindName(columnKind, "--column-kind", error) != 0 ||
      CheckWorksheetLimits(table, error) != 0)
    return 1;
  DataTable cut;
  // The column names are made on a thread of their own meanwhile (when one
  // can be started); a fault of the rows is told first, as it comes first.
  std::string columnError;
  // -1 means the column names have not been made yet; the lambda replaces it with the real status.
  int columnStatus = -1;
  auto columns = [&] {
    columnStatus = MakeWorksheetNames(table.columnNames, "column", abbreviate, &cut.columnNames, &columnError);
  };
  std::thread columnThread;
  if (table.rowCount() >= kNamesOnTwoThreads) {
    // If the thread can't start, columnThread stays unjoinable and columnStatus stays -1, so the
    // work is done on this thread further down.
    try {
      columnThread = std::thread(columns);
    } catch (const std::system_error&) {
    }
  }
  const int rowStatus = MakeWorksheetNames(table.rowNames, "sample unit", abbreviate, &cut.rowNames, error);
  // Must come before any return: the thread writes to locals of this function, and destroying a
  // joinable std::thread ends the program. The join also makes columnStatus safe to read.
  if (columnThread.joinable()) columnThread.join();
  if (rowStatus != 0) return 1;
  if (columnStatus < 0) columns();
  if (columnStatus != 0) {
    *error = columnError;
    return 1;
  }
  cut.rowKind = rowKind;
  cut.columnKind = columnKind;
  *worksheet = std::move(cut);
  return 0;
}

// Pairs the names by position, so `worksheet` must hold at least as many row and column names as
// `original`, in the same order.
std::string NamesCsv(const DataTable& original, const DataTable& worksheet, bool csvSafe) {
  std::string text = "kind,name,abbreviation\n";
  for (size_t i = 0; i < original.rowCount(); ++i)
    text += "row," + CsvNameField(original.rowNames[i], csvSafe) + "," +
            CsvNameField(worksheet.rowNames[i], csvSafe) + "\n";
  for (size_t j = 0; j < original.columnCount(); ++j)
    text += "column," + CsvNameField(original.columnNames[j], csvSafe) + "," +
            CsvNameField(worksheet.columnNames[j], csvSafe) + "\n";
  return text;
}

// Full names are tried before labels. With names A, B and labels B, C, the given "B" matches the
// second name and yields C, not the label B. Among duplicates the first wins.
int ResolveEndpoint(const std::string& given, const std::vector<std::string>& names,
                    const std::vector<std::string>& labels, std::string* label,
                    std::string* error) {
  for (size_t i = 0; i < names.size() && i < labels.size(); ++i) {
    if (names[i] == given) {
      *label = labels[i];
      return 0;
    }
  }
  const std::string cut = CutName(given);
  for (const std::string& candidate : labels) {
    if (candidate == cut) {
      *label = candidate;
      return 0;
    }
  }
  *error = "--ends: the data have no sample unit named \"" + given + "\"";
  return 1;
}

std::string LegacyText(const std::string& text) {
  std::string problem;
  if (CheckNameText(text, &problem)) return text;
  std::string out;
  for (size_t i = 0; i < text.size();) {
    const size_t length = Utf8CharacterLength(text, i);
    const unsigned char c = static_cast<unsigned char>(text[i]);
    // A valid multibyte character is kept whole; anything else, ASCII included, is handled below
    // one byte at a time.
    if (length > 1 && IsXmlCharacter(Utf8CodePoint(text, i, length))) {
      out.append(text, i, length);
      i += length;
      continue;
    }
    // 0x80 to 0x9F are control characters in Latin-1, so they are replaced like those below 0x20.
    if (c < 0x20 || c == 0x7F || (c >= 0x80 && c < 0xA0)) {
      out += '?';
    } else if (c < 0x80) {
      out += static_cast<char>(c);
    } else {
      // Bytes from 0xA0 up become two UTF-8 bytes: 0xE9 gives 0xC0 | 3 = 0xC3 and 0x80 | 0x29 =
      // 0xA9, which is "é".
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
    ++i;
  }
  return out;
}

}  // namespace bcpolar::host
