// STUB
#include "options/options.h"

namespace bcpolar {
const std::vector<OptionsItemLayout>& OptionsLayout() {
  static std::vector<OptionsItemLayout> layout;
  return layout;
}
int32_t READOPTIONS(RunOptions*, ErrorContext* context, int32_t* item) {
  *context = 0;
  *item = 0;
  return kOptionsFileMissing;
}
bool ReadIntegerField(const std::string&, int, int32_t*) { return false; }
bool ReadRealField(const std::string&, int, int, float*) { return false; }
std::string ReadTextField(const std::string&, int) { return {}; }
std::string FormatOptionsFile(const RunOptions&) { return {}; }
}  // namespace bcpolar
