/*
 * Writes square float matrices as labelled CSV or .npy, and reads both back. The writers append to
 * the caller's AtomicFile in blocks, asking `stop` between them, so a large matrix is never held a
 * second time in full; the readers work on file contents already in memory and touch the result
 * only after their checks pass. A CSV matrix carries its own names, while an .npy one leaves them
 * empty, to be filled through ParseNamesFile. MatrixFormatOf picks between the two by extension,
 * regardless of case.
 */
#include "distance_files.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string_view>
#include <system_error>
#include <thread>

#include "csv_table.h"
#include "file_io.h"
#include "text_checks.h"

namespace bcpolar::host {

namespace {

std::string LowerExtension(const std::string& path) {
  std::string extension = std::filesystem::path(path).extension().string();
  // The lambda takes unsigned char because tolower is undefined for the negative values that plain
  // char can give to bytes above 127.
  std::transform(extension.begin(), extension.end(), extension.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return extension;
}

void AppendFloat(std::string* out, float value) {
  char buffer[32];
  // Without a format or precision, to_chars gives the shortest text that reads back as the same
  // float, whatever the locale. It writes no terminating null, so the length comes from `end`; on
  // failure nothing is appended.
  auto [end, status] = std::to_chars(buffer, buffer + sizeof buffer, value);
  out->append(buffer, status == std::errc() ? end : buffer);
}

std::string Quoted(const std::string& text) { return "\"" + Printable(text) + "\""; }

// The value of `key` in the header dictionary of an .npy file, as text up
// to the next comma outside brackets ("'<f4'", "False", "(3, 3)").
std::string HeaderValue(const std::string& header, const std::string& key) {
  // The key is searched with its quotes, so it matches a whole dictionary key. A missing key or
  // colon gives an empty string, which the caller's checks then see as an unknown value.
  size_t at = header.find("'" + key + "'");
  if (at == std::string::npos) return "";
  at = header.find(':', at);
  if (at == std::string::npos) return "";
  ++at;
  // The depth keeps the commas of a tuple inside the value: in "'shape': (3, 3), }" the comma
  // after the first 3 is met at depth 1 and passed over, the one after the bracket at depth 0 ends
  // the value.
  int depth = 0;
  size_t end = at;
  for (; end < header.size(); ++end) {
    char c = header[end];
    if (c == '(') ++depth;
    if (c == ')') --depth;
    if ((c == ',' && depth == 0) || c == '}') break;
  }
  std::string value = header.substr(at, end - at);
  // For a value of blanks alone the search gives npos and erase clears the string; the next line
  // then computes npos + 1 = 0, which is harmless on an empty string.
  value.erase(0, value.find_first_not_of(' '));
  value.erase(value.find_last_not_of(' ') + 1);
  return value;
}

}  // namespace

// `*format` is set only on success; on a refusal it keeps whatever the caller had in it.
int MatrixFormatOf(const std::string& path, const std::string& option, MatrixFormat* format,
                   std::string* error) {
  const std::string extension = LowerExtension(path);
  if (extension == ".csv") {
    *format = MatrixFormat::kCsv;
  } else if (extension == ".npy") {
    *format = MatrixFormat::kNpy;
  } else {
    *error = "cannot tell the format of " + option + " " + Printable(path) +
             "; name it .csv (a labelled square table) or .npy (a float32 array)";
    return 1;
  }
  return 0;
}

// Works in rounds: up to `threads` parts are formatted side by side, joined, then appended in
// order before the next round starts. At most one round of text is in memory at a time. With no
// names only the header's line feed is written.
int AppendDistanceCsv(AtomicFile* file, const std::vector<std::string>& names,
                      const float* values, int threads, const std::function<bool()>& stop,
                      std::string* error) {
  const size_t n = names.size();
  std::string header;
  for (const std::string& name : names) header += "," + CsvField(name);
  header += '\n';
  if (file->Append(header, error) != 0) return 1;
  // About 4 MB of text per part (some 11 bytes a value); one part per
  // thread at a time, written in row order.
  const size_t partRows = std::max<size_t>(1, (size_t{4} << 20) / (n * 11 + 1));
  const size_t parallel = static_cast<size_t>(std::max(1, threads));
  std::vector<std::string> parts(parallel);
  // Each call writes to its own string and only reads the shared names and values, so the threads
  // need no lock. The end is clamped to n because the last part may be short.
  auto format = [&](size_t first, std::string* text) {
    text->clear();
    const size_t end = std::min(first + partRows, n);
    for (size_t i = first; i < end; ++i) {
      *text += CsvField(names[i]);
      const float* row = values + i * n;
      for (size_t j = 0; j < n; ++j) {
        *text += ',';
        AppendFloat(text, row[j]);
      }
      *text += '\n';
    }
  };
  for (size_t first = 0; first < n; first += partRows * parallel) {
    // An empty std::function would throw when called, hence the test before the call.
    if (stop && stop()) return 2;
    // Rounds the rows left up to whole parts. For n = 1000 a part is 4194304 / 11001 = 381 rows,
    // so with 4 threads the count is min(4, 1380 / 381 = 3) = 3, holding 381, 381 and 238 rows.
    const size_t count = std::min(parallel, (n - first + partRows - 1) / partRows);
    std::vector<std::thread> workers;
    // Starts at 1 because the calling thread formats part 0 itself.
    for (size_t t = 1; t < count; ++t) {
      try {
        workers.emplace_back(format, first + t * partRows, &parts[t]);
      } catch (const std::system_error&) {
        break;  // the calling thread formats what no thread took
      }
    }
    format(first, &parts[0]);
    // Threads took parts 1 to workers.size(), so the rest begin one later. With 4 parts and the
    // second thread refused by the system, a worker has part 1 and this thread does 0, 2 and 3.
    for (size_t t = workers.size() + 1; t < count; ++t) format(first + t * partRows, &parts[t]);
    // Joining must come before the parts are read below, and before `workers` goes out of scope,
    // since destroying a joinable thread ends the program.
    for (std::thread& worker : workers) worker.join();
    // Parts are appended by index and not by the order they finished, which keeps the rows in
    // matrix order.
    for (size_t t = 0; t < count; ++t)
      if (file->Append(parts[t], error) != 0) return 1;
  }
  return 0;
}

std::string DistanceNpyHeader(size_t n) {
  std::string header = "{'descr': '<f4', 'fortran_order': False, 'shape': (" +
                       std::to_string(n) + ", " + std::to_string(n) + "), }";
  // Magic, version and length take 10 bytes; the header is padded with
  // blanks and ends with a line feed so the data start at a multiple of 64.
  const size_t total = (10 + header.size() + 1 + 63) / 64 * 64;
  // For n = 3 the dictionary has 59 characters, so total is (10 + 59 + 1 + 63) / 64 * 64 = 128 and
  // 58 blanks are added; with the line feed the header is then 118 bytes long.
  header.append(total - 10 - header.size() - 1, ' ');
  header += '\n';
  std::string bytes = "\x93NUMPY";
  bytes += '\x01';
  // The zero byte is appended as a single char because a null inside a string literal would end
  // it.
  bytes += '\x00';
  // The length goes low byte first, in two bytes, and counts the padding and line feed but not the
  // 10 bytes before the header. Even the largest n leaves it far below 65536.
  bytes += static_cast<char>(header.size() & 0xFF);
  bytes += static_cast<char>(header.size() >> 8);
  bytes += header;
  return bytes;
}

int AppendDistanceNpy(AtomicFile* file, size_t n, const float* values,
                      const std::function<bool()>& stop, std::string* error) {
  if (file->Append(DistanceNpyHeader(n), error) != 0) return 1;
  // The floats are written just as they lie in memory, so the '<f4' in the header would be untrue
  // on a big-endian machine.
  static_assert(std::endian::native == std::endian::little, "the .npy writer is little-endian");
  const char* data = reinterpret_cast<const char*>(values);
  const size_t size = n * n * sizeof(float);
  constexpr size_t kBlock = size_t{64} << 20;
  // Blocks are 64 MiB: for n = 5000 the 100000000 bytes go out as 67108864 and then 32891136.
  for (size_t offset = 0; offset < size; offset += kBlock) {
    if (stop && stop()) return 2;
    if (file->Append(std::string_view(data + offset, std::min(kBlock, size - offset)), error) != 0)
      return 1;
  }
  return 0;
}

int ParseDistanceCsv(const std::string& path, const std::string& text, DistanceMatrixFile* matrix,
                     std::string* error) {
  DataTable table;
  if (ParseCsvTable(text, &table, error) != 0) {
    *error = Printable(path) + ": " + *error;
    return 1;
  }
  const size_t n = table.rowCount();
  // Must come before the name loop, which uses one index for both rows and columns.
  if (table.columnCount() != n) {
    *error = Printable(path) + ": the distance matrix is not square: " + std::to_string(n) +
             " rows and " + std::to_string(table.columnCount()) + " columns";
    return 1;
  }
  for (size_t i = 0; i < n; ++i) {
    if (table.rowNames[i] != table.columnNames[i]) {
      *error = Printable(path) + ": row " + std::to_string(i + 1) + " is " +
               Quoted(table.rowNames[i]) + " but column " + std::to_string(i + 1) + " is " +
               Quoted(table.columnNames[i]) + "; rows and columns must name the same sample units in the same order";
      return 1;
    }
  }
  // The names are moved, not copied; `table` is local and its row names are not used again. The
  // values are narrowed from double to float by the assign.
  matrix->names = std::move(table.rowNames);
  matrix->values.assign(table.values.begin(), table.values.end());
  return 0;
}

// Reads the fixed prelude, then the header dictionary, then the data, each step checking that the
// bytes it needs are there. The names are cleared and not filled, since the format has no place
// for them.
int ParseDistanceNpy(const std::string& path, const std::string& bytes,
                     DistanceMatrixFile* matrix, std::string* error) {
  const std::string shown = Printable(path);
  // Ten bytes are the mark, two version bytes and a two-byte length, so the reads of bytes 6 to 9
  // below stay in range.
  if (bytes.size() < 10 || bytes.compare(0, 6, "\x93NUMPY") != 0) {
    *error = shown + " is not an .npy file (it lacks the \\x93NUMPY mark)";
    return 1;
  }
  const int major = static_cast<unsigned char>(bytes[6]);
  size_t headerLength, headerStart;
  if (major == 1) {
    // The casts to unsigned char stop a byte above 127 from being widened as a negative number and
    // spoiling the length.
    headerLength = static_cast<unsigned char>(bytes[8]) | static_cast<unsigned char>(bytes[9]) << 8;
    headerStart = 10;
  } else if ((major == 2 || major == 3) && bytes.size() >= 12) {
    headerLength = 0;
    // Versions 2 and 3 have a four-byte length, low byte first; the loop takes the highest byte
    // first and shifts it up, and the data of the header start at 12.
    for (int k = 3; k >= 0; --k) headerLength = headerLength << 8 | static_cast<unsigned char>(bytes[8 + k]);
    headerStart = 12;
  } else {
    *error = shown + ": .npy format version " + std::to_string(major) + " is not known";
    return 1;
  }
  // Also keeps the subtraction of dataStart from the file size below from wrapping around.
  if (headerStart + headerLength > bytes.size()) {
    *error = shown + ": the .npy header runs past the end of the file";
    return 1;
  }
  const std::string header = bytes.substr(headerStart, headerLength);
  const std::string descr = HeaderValue(header, "descr");
  const std::string fortran = HeaderValue(header, "fortran_order");
  const std::string shape = HeaderValue(header, "shape");
  size_t width;
  // HeaderValue keeps the quotes, so they are part of the comparison.
  if (descr == "'<f4'") {
    width = 4;
  } else if (descr == "'<f8'") {
    width = 8;
  } else {
    *error = shown + ": the array holds " + (descr.empty() ? "no known type" : descr) +
             "; a distance matrix must be little-endian float32 ('<f4') or float64 ('<f8')";
    return 1;
  }
  size_t rows = 0, columns = 0;
  int dimensions = 0;
  {
    const char* at = shape.c_str();
    // Each run of digits counts as a dimension: "(3, 3)" gives rows 3, columns 3 and a count of 2,
    // while "(5,)" gives a count of 1 and is refused.
    while (*at != '\0') {
      if (*at >= '0' && *at <= '9') {
        size_t value = 0;
        auto [end, status] = std::from_chars(at, shape.c_str() + shape.size(), value);
        if (status != std::errc()) break;
        (dimensions == 0 ? rows : columns) = value;
        ++dimensions;
        at = end;
      } else {
        ++at;
      }
    }
  }
  if (dimensions != 2 || rows != columns) {
    *error = shown + ": the array's shape is " + shape + "; a distance matrix is square (n, n)";
    return 1;
  }
  const size_t n = rows;
  const size_t dataStart = headerStart + headerLength;
  // Divides instead of multiplying so that no product can overflow. For n = 3 and float32, 32
  // bytes hold 8 values and 8 / 3 = 2 is too few, while 36 bytes give 9 / 3 = 3. The max avoids a
  // division by zero for n = 0, which passes as an empty matrix; bytes beyond the needed ones are
  // ignored.
  if (n > 65536 || (bytes.size() - dataStart) / width / std::max<size_t>(n, 1) < n) {
    *error = shown + ": the file holds fewer values than its shape " + shape + " needs";
    return 1;
  }
  // Anything but True, a missing key included, is read as row order.
  const bool columnMajor = fortran == "True";
  matrix->names.clear();
  matrix->values.resize(n * n);
  const char* data = bytes.data() + dataStart;
  for (size_t k = 0; k < n * n; ++k) {
    float value;
    if (width == 4) {
      // memcpy because the data may start at an address not aligned for a float or double.
      std::memcpy(&value, data + 4 * k, 4);
    } else {
      double wide;
      std::memcpy(&wide, data + 8 * k, 8);
      value = static_cast<float>(wide);
    }
    // In column order, value k belongs to row k % n and column k / n. For n = 3, k = 1 is row 1,
    // column 0, stored at 1 * 3 + 0 = 3.
    const size_t place = columnMajor ? (k % n) * n + k / n : k;
    matrix->values[place] = value;
  }
  return 0;
}

int ParseNamesFile(const std::string& path, const std::string& text,
                   std::vector<std::string>* names, std::string* error) {
  names->clear();
  std::string extension = LowerExtension(path);
  if (extension == ".csv") {
    std::vector<std::vector<std::string>> records;
    DataTable table;
    // The first column after the header: rows.csv of a run, or any table
    // with names first.
    size_t start = 0, line = 0;
    std::string body = text;
    // The byte order mark would otherwise become part of the first line.
    if (body.compare(0, 3, "\xEF\xBB\xBF") == 0) body.erase(0, 3);
    bool header = true;
    while (start < body.size()) {
      size_t end = body.find('\n', start);
      if (end == std::string::npos) end = body.size();
      std::string record = body.substr(start, end - start);
      start = end + 1;
      ++line;
      if (!record.empty() && record.back() == '\r') record.pop_back();
      if (record.empty()) continue;
      // The first line that is not empty is dropped as the header, whatever it holds.
      if (header) {
        header = false;
        continue;
      }
      std::string name;
      // A doubled quote stands for one quote and a single one ends the name; what follows on the
      // line is ignored. The record "a ""b""",1 gives the name a "b". Blanks inside the quotes are
      // kept.
      if (record[0] == '"') {
        size_t at = 1;
        for (; at < record.size(); ++at) {
          if (record[at] == '"') {
            if (at + 1 < record.size() && record[at + 1] == '"') {
              name += '"';
              ++at;
              continue;
            }
            break;
          }
          name += record[at];
        }
      } else {
        // An unquoted name ends at the first comma or semicolon, or at the line's end when there
        // is neither, and loses its outer blanks.
        name = record.substr(0, record.find_first_of(",;"));
        name.erase(0, name.find_first_not_of(" \t"));
        name.erase(name.find_last_not_of(" \t") + 1);
      }
      names->push_back(name);
    }
  } else {
    // `line` is a copy, so it can be trimmed in place. Unlike the CSV branch this one drops no
    // header, and it keeps blanks and separators as part of the name.
    for (std::string line : [&] {
           std::vector<std::string> lines;
           size_t start = 0;
           while (start < text.size()) {
             size_t end = text.find('\n', start);
             if (end == std::string::npos) end = text.size();
             lines.push_back(text.substr(start, end - start));
             start = end + 1;
           }
           return lines;
         }()) {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      // The mark is looked for only until a first name has been stored.
      if (names->empty() && line.compare(0, 3, "\xEF\xBB\xBF") == 0) line.erase(0, 3);
      if (line.empty()) continue;
      names->push_back(line);
    }
  }
  if (names->empty()) {
    *error = Printable(path) + " holds no names";
    return 1;
  }
  return 0;
}

}  // namespace bcpolar::host
