// Subjective endpoints: the names read from CHOICES.TMP and their lookup
// among the row names.
#include <cstdio>
#include <cstring>

#include "base/error_codes.h"
#include "errors/error_report.h"
#include "ordination/ordination.h"
#include "platform/input_file.h"

namespace bcpolar {
namespace {

constexpr const char* kChoicesFileName = "CHOICES.TMP";

// Reads one line of `file` and keeps its first 8 characters, padded with
// blanks. A line feed ends the line; a carriage return directly before it
// (or before the end of the file) belongs to the line end. A last line
// without a line feed still counts when it holds a character. Returns false
// at the end of the file.
bool ReadNameLine(std::FILE* file, Name8* name) {
  *name = BlankName();
  size_t length = 0;
  bool pendingReturn = false;  // a CR not yet known to be part of the name
  bool sawCharacter = false;
  int c;
  while ((c = std::fgetc(file)) != EOF) {
    sawCharacter = true;
    if (c == '\n') return true;
    if (pendingReturn) {
      if (length < name->size()) (*name)[length] = '\r';
      ++length;
      pendingReturn = false;
    }
    if (c == '\r') {
      pendingReturn = true;
      continue;
    }
    if (length < name->size()) (*name)[length] = static_cast<char>(c);
    ++length;
  }
  return sawCharacter;
}

}  // namespace

void FINDNAME(RunContext* run, const Name8* rowNames, int32_t n, const Name8& name, int32_t* index,
              int32_t* result) {
  for (int32_t i = 0; i < n; ++i) {
    if (std::memcmp(rowNames[i].data(), name.data(), name.size()) == 0) {
      *index = i + 1;
      return;
    }
  }
  REPORTERROR(run, kNameNotFound, 0);
  *result = kNameNotFound;
}

int32_t ReadSubjectiveNames(RunContext* run, int32_t subjectiveAxes, std::vector<Name8>* subjectiveNames) {
  subjectiveNames->clear();
  std::FILE* file = OpenInputFile(kChoicesFileName);
  if (file == nullptr) {
    REPORTERROR(run, kChoicesNotOpened, 0);
    return kChoicesNotOpened;
  }
  // Every name asked for is held: there is no fixed limit on the number of
  // subjective axes. The list grows only as lines are actually read.
  const int64_t wanted = subjectiveAxes > 0 ? 2 * static_cast<int64_t>(subjectiveAxes) : 0;
  int32_t status = 0;
  for (int64_t line = 0; line < wanted; ++line) {
    Name8 name;
    if (!ReadNameLine(file, &name)) {
      status = kChoicesOutOfData;
      break;
    }
    subjectiveNames->push_back(name);
  }
  std::fclose(file);
  if (status != 0) REPORTERROR(run, status, 0);
  return status;
}

}  // namespace bcpolar
