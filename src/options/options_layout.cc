// The item table of the options file and the line plan expanded from it.
#include "options/options.h"

namespace bcpolar {

namespace {

// A run of consecutive items that share one layout.
struct ItemRun {
  int32_t firstItem;
  // Inclusive: {3, 4, ...} yields items 3 and 4, and a single item repeats its number.
  int32_t lastItem;
  OptionKind kind;
  // Applies to each item of the run, not to the run as a whole: {32, 34, kA128, 1, 0} gives three
  // items one value line each.
  int32_t valueCount;
  int32_t extraValueLines;
};

constexpr OptionKind kI = OptionKind::kI10;
constexpr OptionKind kG = OptionKind::kG12_3;
constexpr OptionKind kF = OptionKind::kF10_3;

// The file order of the items. There is no item 135: item 134 is followed
// by item 136.
constexpr ItemRun kItemRuns[] = {
    {1, 1, OptionKind::kA20, 1, 0},  // read specially: A20, label, A80
    {2, 2, kI, 1, 0},
    {3, 4, kG, 1, 0},
    {5, 7, kI, 1, 0},
    {8, 8, kG, 1, 0},
    {9, 9, kI, 1, 0},
    {10, 10, OptionKind::kA8, 1, 0},
    {11, 15, kI, 1, 0},
    {16, 16, kG, 1, 0},
    {17, 27, kI, 1, 0},
    {28, 28, OptionKind::kA8, 1, 0},
    {29, 29, kI, 1, 0},
    {30, 30, kG, 1, 0},
    {31, 31, kI, 1, 0},
    {32, 34, OptionKind::kA128, 1, 0},
    {35, 36, kI, 1, 0},
    {37, 37, OptionKind::kA128, 1, 0},
    {38, 41, kI, 1, 0},
    {42, 43, OptionKind::kA8, 1, 0},
    {44, 50, kI, 1, 0},
    {51, 52, OptionKind::kA8, 1, 0},
    {53, 53, kI, 1, 0},
    {54, 54, kG, 1, 0},
    {55, 55, kI, 1, 0},
    {56, 56, kG, 1, 0},
    {57, 62, kI, 1, 0},
    {63, 63, kG, 1, 0},
    {64, 70, kI, 1, 0},
    {71, 71, kI, 1, 1},
    {72, 72, OptionKind::kA80, 1, 0},
    {73, 75, kI, 1, 0},
    {76, 76, OptionKind::kA8, 1, 0},
    {77, 81, kI, 1, 0},
    {82, 82, kF, 9, 0},
    {83, 98, kI, 1, 0},
    {99, 99, kG, 1, 0},
    {100, 110, kI, 1, 0},
    {111, 111, kI, 1, 1},
    {112, 123, kI, 1, 0},
    {124, 124, kI, 1, 1},
    {125, 134, kI, 1, 0},
    {136, 136, kI, 1, 1},
    {137, 138, OptionKind::kA128, 1, 0},
    {139, 140, kI, 1, 0},
    {141, 142, kG, 1, 0},
    {143, 146, kI, 1, 0},
    {147, 147, OptionKind::kA8, 1, 0},
    {148, 151, kI, 1, 0},
    {152, 152, kG, 1, 0},
    {153, 162, kI, 1, 0},
    {163, 164, OptionKind::kA8, 1, 0},
    {165, 175, kI, 1, 0},
};

// Table order becomes file order. Nothing here sorts or looks for gaps, so item 135 is absent only
// because no run covers it.
std::vector<OptionsItemLayout> BuildLayout() {
  std::vector<OptionsItemLayout> layout;
  for (const ItemRun& run : kItemRuns) {
    for (int32_t item = run.firstItem; item <= run.lastItem; ++item)
      layout.push_back({item, run.kind, run.valueCount, run.extraValueLines});
  }
  return layout;
}

// A line's number follows from its position, so changing one run shifts every later line. The
// total must stay equal to kOptionsFileLineCount: 3 lines for item 1, 2 for each of the other 173
// items, 8 more for item 82 and 4 extra value lines make 361.
std::vector<OptionsLine> BuildLines() {
  std::vector<OptionsLine> lines;
  auto add = [&lines](int32_t item, bool isLabel, OptionKind kind, int32_t valueIndex) {
    lines.push_back({static_cast<int32_t>(lines.size()) + 1, item, isLabel, kind, valueIndex});
  };
  for (const OptionsItemLayout& entry : OptionsLayout()) {
    if (entry.itemNumber == 1) {
      // The version text comes first, without a label line; the title has one.
      add(1, false, OptionKind::kA20, 0);
      // The reader skips label lines and the writer needs only their item number, so kind and
      // index are mere fillers here.
      add(1, true, OptionKind::kA80, 0);
      // Index 1 is what sends this line to Title rather than VersionText, in reader and writer
      // alike.
      add(1, false, OptionKind::kA80, 1);
      continue;
    }
    add(entry.itemNumber, true, entry.kind, 0);
    // One index runs through both sorts of value line, so the values land in adjacent slots: item
    // 82 gets 0 to 8 (9 + 0), item 71 gets 0 and 1 (1 + 1).
    const int32_t values = entry.valueCount + entry.extraValueLines;
    for (int32_t index = 0; index < values; ++index) add(entry.itemNumber, false, entry.kind, index);
  }
  return lines;
}

}  // namespace

const std::vector<OptionsItemLayout>& OptionsLayout() {
  static const std::vector<OptionsItemLayout> layout = BuildLayout();
  return layout;
}

// Built once, on the first call, which also builds OptionsLayout through BuildLines. The reference
// stays valid for later calls.
const std::vector<OptionsLine>& OptionsFileLines() {
  static const std::vector<OptionsLine> lines = BuildLines();
  return lines;
}

// The result points into a static table, so callers may keep it. An item listed here bypasses
// SharedItems in both reading and writing, and must be of kind kI10, since the reader parses it as
// an integer before looking at its kind.
const RunOptionsItem* FindRunOptionsItem(int32_t itemNumber) {
  static const RunOptionsItem kItems[] = {
      {87, &RunOptions::DistanceMeasure, "distance measure"},
      {88, &RunOptions::EndpointMethod, "endpoint method"},
      {89, &RunOptions::ProjectionGeometry, "projection geometry"},
      {90, &RunOptions::ResidualGeometry, "residual geometry"},
      {91, &RunOptions::NumberOfAxes, "number of axes"},
      {92, &RunOptions::ResidualMatrixAxis, "residual matrix after axis"},
      {93, &RunOptions::WriteDistanceMatrix, "write distance matrix"},
      {94, &RunOptions::DistanceMinimized, "distance minimized"},
      {95, &RunOptions::SubjectiveAxes, "subjective axes"},
      {96, &RunOptions::LaterEndpointMethod, "endpoint method after subjective axes"},
      {148, &RunOptions::ColumnScores, "column scores"},
  };
  for (const RunOptionsItem& item : kItems)
    if (item.itemNumber == itemNumber) return &item;
  return nullptr;
}

int OptionKindWidth(OptionKind kind) {
  switch (kind) {
    case OptionKind::kI10: return 10;
    case OptionKind::kG12_3: return 12;
    case OptionKind::kF10_3: return 10;
    case OptionKind::kA8: return 8;
    case OptionKind::kA20: return 20;
    case OptionKind::kA80: return 80;
    case OptionKind::kA128: return 128;
  }
  // Reached only by a value outside the enumerators; each named kind returns above.
  return 0;
}

}  // namespace bcpolar
