/*
 * Flattens a table and its settings into one byte string and rebuilds them from it. Writer appends
 * fields back to back without names or tags, so Reader can recover them only by asking for the
 * same types in the same order. EncodeJob and DecodeJob must therefore change together. Fixed-size
 * values travel as their raw memory, which requires both ends to agree on byte order, type sizes
 * and enum values.
 */
#include "job_message.h"

#include <cstdint>
#include <cstring>
#include <vector>

namespace bcpolar::mpi {
namespace {

class Writer {
 public:
  // T must be trivially copyable: a pointer or a std::string would send an address, not its
  // contents.
  template <typename T>
  void Put(const T& value) {
    bytes_.append(reinterpret_cast<const char*>(&value), sizeof value);
  }
  void PutString(const std::string& text) {
    Put(static_cast<uint64_t>(text.size()));
    bytes_.append(text);
  }
  void PutStrings(const std::vector<std::string>& texts) {
    Put(static_cast<uint64_t>(texts.size()));
    for (const std::string& text : texts) PutString(text);
  }
  std::string Take() { return std::move(bytes_); }

 private:
  std::string bytes_;
};

class Reader {
 public:
  // Keeps a reference, so the string must outlive the Reader.
  explicit Reader(const std::string& bytes) : bytes_(bytes) {}
  template <typename T>
  bool Get(T* value) {
    // at_ never passes the end, so this unsigned subtraction cannot wrap.
    if (bytes_.size() - at_ < sizeof *value) return false;
    std::memcpy(value, bytes_.data() + at_, sizeof *value);
    at_ += sizeof *value;
    return true;
  }
  bool GetString(std::string* text) {
    uint64_t size = 0;
    if (!Get(&size) || bytes_.size() - at_ < size) return false;
    text->assign(bytes_.data() + at_, static_cast<size_t>(size));
    at_ += static_cast<size_t>(size);
    return true;
  }
  bool GetStrings(std::vector<std::string>* texts) {
    uint64_t count = 0;
    // Each string takes at least its 8-byte length, so a count above the total byte count cannot
    // be genuine; refusing it here avoids a huge resize.
    if (!Get(&count) || count > bytes_.size()) return false;
    texts->resize(static_cast<size_t>(count));
    for (std::string& text : *texts)
      if (!GetString(&text)) return false;
    return true;
  }
  bool done() const { return at_ == bytes_.size(); }

 private:
  const std::string& bytes_;
  size_t at_ = 0;
};

}  // namespace

std::string EncodeJob(const Table& table, const Settings& settings) {
  Writer out;
  out.PutStrings(table.rowNames);
  out.PutStrings(table.columnNames);
  out.PutStrings(table.rowLabels);
  out.PutStrings(table.columnLabels);
  out.PutString(table.rowKind);
  out.PutString(table.columnKind);
  // The values go as a count and then a byte string with its own length: 3 floats give 3, then 12,
  // then 12 bytes. DecodeJob checks that the two agree.
  out.Put(static_cast<uint64_t>(table.values.size()));
  std::string values(reinterpret_cast<const char*>(table.values.data()),
                     table.values.size() * sizeof(float));
  out.PutString(values);
  out.Put(settings.distance);
  out.Put(settings.endpoints);
  out.Put(settings.laterEndpoints);
  out.Put(settings.minimize);
  out.Put(settings.projection);
  out.Put(settings.residuals);
  out.Put(settings.axes);
  out.Put(static_cast<uint64_t>(settings.ends.size()));
  for (const auto& [first, second] : settings.ends) {
    out.PutString(first);
    out.PutString(second);
  }
  out.Put(settings.columnScores);
  out.Put(settings.printDistances);
  out.Put(settings.residualMatrixAxis);
  out.PutString(settings.title);
  out.PutString(settings.versionText);
  out.Put(settings.reportTime.has_value());
  // Written even when no time is set, as a default ReportTime, so that the fields after it follow
  // in either case.
  out.Put(settings.reportTime.value_or(ReportTime()));
  out.Put(settings.keepDistances);
  out.Put(settings.threads);
  return out.Take();
}

// Fields are filled as they are read, so after a false return *table and *settings may be partly
// overwritten.
bool DecodeJob(const std::string& bytes, Table* table, Settings* settings) {
  Reader in(bytes);
  uint64_t valueCount = 0, endCount = 0;
  std::string values;
  bool timed = false;
  ReportTime time;
  if (!in.GetStrings(&table->rowNames) || !in.GetStrings(&table->columnNames) ||
      !in.GetStrings(&table->rowLabels) || !in.GetStrings(&table->columnLabels) ||
      !in.GetString(&table->rowKind) || !in.GetString(&table->columnKind) ||
      !in.Get(&valueCount) || !in.GetString(&values) || values.size() != valueCount * sizeof(float))
    return false;
  table->values.resize(static_cast<size_t>(valueCount));
  std::memcpy(table->values.data(), values.data(), values.size());
  if (!in.Get(&settings->distance) || !in.Get(&settings->endpoints) ||
      !in.Get(&settings->laterEndpoints) || !in.Get(&settings->minimize) ||
      !in.Get(&settings->projection) || !in.Get(&settings->residuals) || !in.Get(&settings->axes) ||
      !in.Get(&endCount) || endCount > bytes.size())
    return false;
  settings->ends.resize(static_cast<size_t>(endCount));
  for (auto& [first, second] : settings->ends)
    if (!in.GetString(&first) || !in.GetString(&second)) return false;
  if (!in.Get(&settings->columnScores) || !in.Get(&settings->printDistances) ||
      !in.Get(&settings->residualMatrixAxis) || !in.GetString(&settings->title) ||
      !in.GetString(&settings->versionText) || !in.Get(&timed) || !in.Get(&time) ||
      !in.Get(&settings->keepDistances) || !in.Get(&settings->threads))
    return false;
  // Without the flag the time read is just the placeholder, and reportTime is left as the caller
  // had it.
  if (timed) settings->reportTime = time;
  // Leftover bytes mean that the two sides disagree on the layout, so they count as failure too.
  return in.done();
}

}  // namespace bcpolar::mpi
