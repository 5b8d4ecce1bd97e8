// READOPTIONS: reads VELTA4.TMP into RunOptions, line by line as the item
// table lays it out.
#include <memory>
#include <cstdio>
#include <string>

#include "options/line_reader.h"
#include "options/options.h"
#include "platform/output_file.h"
#include "platform/input_file.h"

namespace bcpolar {

namespace {

constexpr char kOptionsFileName[] = "VELTA4.TMP";
constexpr char kFailureLogName[] = "TMPERR.TMP";

template <size_t N>
void StoreText(const std::string& text, std::array<char, N>* field) {
  for (size_t i = 0; i < N; ++i) (*field)[i] = i < text.size() ? text[i] : ' ';
}

// The entry of `item` in SharedItems, appended when missing. An entry left
// by an earlier read is updated in place, so that values not reached by a
// failed read keep their old contents.
SharedItem& SharedEntry(RunOptions* options, int32_t item, OptionKind kind) {
  for (SharedItem& entry : options->SharedItems) {
    if (entry.itemNumber == item) {
      entry.kind = kind;
      return entry;
    }
  }
  SharedItem entry;
  entry.itemNumber = item;
  entry.kind = kind;
  options->SharedItems.push_back(entry);
  return options->SharedItems.back();
}

template <typename T>
void StoreAt(std::vector<T>* values, int32_t index, T value) {
  if (values->size() <= static_cast<size_t>(index)) values->resize(static_cast<size_t>(index) + 1);
  (*values)[static_cast<size_t>(index)] = value;
}

// Reads the value of one value line into its field; false when malformed.
bool StoreValue(const OptionsLine& plan, const std::string& line, RunOptions* options) {
  const int width = OptionKindWidth(plan.kind);
  if (plan.itemNumber == 1) {
    if (plan.valueIndex == 0) StoreText(ReadTextField(line, width), &options->VersionText);
    else StoreText(ReadTextField(line, width), &options->Title);
    return true;
  }
  if (const RunOptionsItem* item = FindRunOptionsItem(plan.itemNumber)) {
    int32_t value = 0;
    if (!ReadIntegerField(line, width, &value)) return false;
    options->*(item->field) = value;
    return true;
  }
  SharedItem& entry = SharedEntry(options, plan.itemNumber, plan.kind);
  switch (plan.kind) {
    case OptionKind::kI10: {
      int32_t value = 0;
      if (!ReadIntegerField(line, width, &value)) return false;
      StoreAt(&entry.integers, plan.valueIndex, value);
      return true;
    }
    case OptionKind::kG12_3:
    case OptionKind::kF10_3: {
      float value = 0.0f;
      if (!ReadRealField(line, width, 3, &value)) return false;
      StoreAt(&entry.reals, plan.valueIndex, value);
      return true;
    }
    default:
      entry.text = ReadTextField(line, width);
      return true;
  }
}

// Iw: right-aligned in w columns, asterisks when the number does not fit.
std::string FormatInteger(int32_t value, int width) {
  std::string digits = std::to_string(value);
  if (digits.size() > static_cast<size_t>(width)) return std::string(static_cast<size_t>(width), '*');
  return std::string(static_cast<size_t>(width) - digits.size(), ' ') + digits;
}

// The log of a failed read. When it cannot be written the failure is still
// returned to the caller as usual: the status is what ends the run.
void WriteFailureLog(int32_t item) {
  std::unique_ptr<OutputFile> log = OutputFile::Open(kFailureLogName);
  if (log == nullptr) return;
  log->Write("\n\n Error reading VELTAWIN.TMP, item:" + FormatInteger(item, 3) + "\n");
  log->Close();
}

}  // namespace

int32_t READOPTIONS(RunOptions* options, ErrorContext* context, int32_t* item) {
  *context = 0;
  *item = 0;
  std::FILE* file = OpenInputFile(kOptionsFileName);
  if (file == nullptr) return kOptionsFileMissing;

  int32_t status = 0;
  {
    LineReader reader(file);
    std::string line;
    for (const OptionsLine& plan : OptionsFileLines()) {
      if (!reader.ReadLine(&line) || (!plan.isLabel && !StoreValue(plan, line, options))) {
        status = kOptionsReadFailed;
        *item = plan.itemNumber;
        break;
      }
    }
  }
  // Lines after the last item are never read.
  std::fclose(file);
  if (status != 0) {
    *context = kOptionsVersionContext;
    WriteFailureLog(*item);
  }
  return status;
}

}  // namespace bcpolar
