/*
 * Checks the two tables that describe the options file: one has an entry per item, the other an
 * entry per line that tells its item, whether it is a label, and the kind and position of its
 * value. The first test covers the item numbers, the second the line numbers and a sample of
 * lines, among them items with several values.
 */
#include <gtest/gtest.h>

#include <vector>

#include "options/options.h"

namespace bcpolar {
namespace {

TEST(OptionsLayoutTest, ItemsRunFromOneTo175WithoutItem135) {
  const std::vector<OptionsItemLayout>& layout = OptionsLayout();
  ASSERT_EQ(layout.size(), 174u);
  int32_t expected = 1;
  for (const OptionsItemLayout& entry : layout) {
    // No item 135 exists, so the count steps from 134 to 136, which makes 174 entries for numbers
    // up to 175.
    if (expected == 135) ++expected;
    EXPECT_EQ(entry.itemNumber, expected);
    ++expected;
  }
}

TEST(OptionsLayoutTest, LinesSitWhereTheFileHasThem) {
  const std::vector<OptionsLine>& lines = OptionsFileLines();
  // Has to stop the test on a mismatch, since the cases below index lines up to 361.
  ASSERT_EQ(lines.size(), static_cast<size_t>(kOptionsFileLineCount));
  for (size_t i = 0; i < lines.size(); ++i) EXPECT_EQ(lines[i].lineNumber, static_cast<int32_t>(i + 1));

  struct Expected {
    int32_t line;
    int32_t item;
    bool isLabel;
    OptionKind kind;
    int32_t valueIndex;
  };
  const Expected cases[] = {
      {1, 1, false, OptionKind::kA20, 0},    {2, 1, true, OptionKind::kA80, 0},
      {3, 1, false, OptionKind::kA80, 1},    {4, 2, true, OptionKind::kI10, 0},
      {7, 3, false, OptionKind::kG12_3, 0},  {21, 10, false, OptionKind::kA8, 0},
      {57, 28, false, OptionKind::kA8, 0},   {69, 34, false, OptionKind::kA128, 0},
      {75, 37, false, OptionKind::kA128, 0}, {109, 54, false, OptionKind::kG12_3, 0},
      {127, 63, false, OptionKind::kG12_3, 0}, {143, 71, false, OptionKind::kI10, 0},
      {144, 71, false, OptionKind::kI10, 1}, {146, 72, false, OptionKind::kA80, 0},
      {154, 76, false, OptionKind::kA8, 0},  {165, 82, true, OptionKind::kF10_3, 0},
      {166, 82, false, OptionKind::kF10_3, 0}, {174, 82, false, OptionKind::kF10_3, 8},
      {175, 83, true, OptionKind::kI10, 0},  {184, 87, false, OptionKind::kI10, 0},
      {202, 96, false, OptionKind::kI10, 0}, {208, 99, false, OptionKind::kG12_3, 0},
      {233, 111, false, OptionKind::kI10, 1}, {260, 124, false, OptionKind::kI10, 1},
      {280, 134, false, OptionKind::kI10, 0}, {281, 136, true, OptionKind::kI10, 0},
      {283, 136, false, OptionKind::kI10, 1}, {285, 137, false, OptionKind::kA128, 0},
      {295, 142, false, OptionKind::kG12_3, 0}, {305, 147, false, OptionKind::kA8, 0},
      {307, 148, false, OptionKind::kI10, 0}, {315, 152, false, OptionKind::kG12_3, 0},
      {339, 164, false, OptionKind::kA8, 0}, {340, 165, true, OptionKind::kI10, 0},
      {361, 175, false, OptionKind::kI10, 0},
  };
  for (const Expected& c : cases) {
    const OptionsLine& line = lines[static_cast<size_t>(c.line - 1)];
    SCOPED_TRACE(c.line);
    EXPECT_EQ(line.itemNumber, c.item);
    EXPECT_EQ(line.isLabel, c.isLabel);
    if (!c.isLabel) {
      EXPECT_EQ(line.kind, c.kind);
      EXPECT_EQ(line.valueIndex, c.valueIndex);
    }
  }
}

}  // namespace
}  // namespace bcpolar
