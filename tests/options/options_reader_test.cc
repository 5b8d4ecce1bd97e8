/*
 * Exercises READOPTIONS on files written into the working directory. A test formats sample options
 * into the 361 lines of VELTA4.TMP, damages, shortens or extends them where needed, reads the file
 * back and compares the options, the status, the context and the item number. A failed read must
 * name the item in the log TMPERR.TMP, while a missing file or a successful read must not write
 * one.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cmath>
#include <string>
#include <vector>

#include "options/options.h"
#include "support/temp_dir.h"

namespace bcpolar {
namespace {

using testing::FileExists;
using testing::ReadFile;
using testing::WriteFile;

// Gives the blank-filled form of a fixed-width text: longer input is cut after N characters,
// shorter input is filled up, and no terminator is added.
template <size_t N>
std::array<char, N> Text(const std::string& text) {
  std::array<char, N> field;
  field.fill(' ');
  for (size_t i = 0; i < N && i < text.size(); ++i) field[i] = text[i];
  return field;
}

std::string Padded(const std::string& text, size_t width) {
  std::string padded = text.substr(0, width);
  padded.resize(width, ' ');
  return padded;
}

// A set of options with a distinct value in every field.
RunOptions SampleOptions() {
  RunOptions options;
  options.VersionText = Text<20>("4.10 build 7");
  options.Title = Text<80>("Dune plots, spring survey");
  options.DistanceMeasure = 3;
  options.EndpointMethod = 2;
  options.ProjectionGeometry = 2;
  options.ResidualGeometry = 1;
  options.NumberOfAxes = 4;
  // A negative value, so that the sign has to survive the trip through the file as well.
  options.ResidualMatrixAxis = -1;
  options.WriteDistanceMatrix = 2;
  options.DistanceMinimized = 1;
  options.SubjectiveAxes = 2;
  options.LaterEndpointMethod = 3;
  options.ColumnScores = 2;
  return options;
}

std::vector<std::string> SplitLines(const std::string& file) {
  std::vector<std::string> lines;
  size_t start = 0;
  // A final line feed brings start to file.size(), which ends the loop without adding an empty
  // last line.
  while (start < file.size()) {
    const size_t end = file.find('\n', start);
    lines.push_back(file.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

// A count below lines.size() cuts the file short after that many lines; a larger one just writes
// them all.
std::string JoinLines(const std::vector<std::string>& lines, size_t count, const char* end = "\n") {
  std::string file;
  for (size_t i = 0; i < count && i < lines.size(); ++i) file += lines[i] + end;
  return file;
}

class OptionsReaderTest : public testing::WorkingDirectoryTest {
 protected:
  std::vector<std::string> SampleLines() { return SplitLines(FormatOptionsFile(SampleOptions())); }

  int32_t Read(RunOptions* options) { return READOPTIONS(options, &context_, &item_); }

  // Both start at -1, a value no test expects, so a 0 after the first read shows that READOPTIONS
  // stored it.
  ErrorContext context_ = -1;
  int32_t item_ = -1;
};

TEST_F(OptionsReaderTest, MissingFileIsStatus11WithoutLog) {
  RunOptions options;
  EXPECT_EQ(Read(&options), kOptionsFileMissing);
  EXPECT_EQ(context_, 0);
  EXPECT_EQ(item_, 0);
  EXPECT_FALSE(FileExists("TMPERR.TMP"));
}

TEST_F(OptionsReaderTest, EmptyFileFailsAtItemOneAndLogsIt) {
  WriteFile("VELTA4.TMP", "");
  // The log is replaced, not appended to: none of this text may be left in the comparison below.
  WriteFile("TMPERR.TMP", "earlier content that must go\n");
  RunOptions options;
  EXPECT_EQ(Read(&options), kOptionsReadFailed);
  EXPECT_EQ(context_, kOptionsVersionContext);
  EXPECT_EQ(item_, 1);
  EXPECT_EQ(ReadFile("TMPERR.TMP"), "\n\n Error reading VELTAWIN.TMP, item:  1\n");
}

TEST_F(OptionsReaderTest, RoundTripsEveryItem) {
  RunOptions written = SampleOptions();
  // Shared items of every kind, some of them at awkward values.
  written.SharedItems.push_back({2, OptionKind::kI10, {-123456789}, {}, ""});
  // 0.1f is not exactly one tenth, and the reals are compared for equality below, so the written
  // digits must lead back to the same float.
  written.SharedItems.push_back({3, OptionKind::kG12_3, {}, {0.1f}, ""});
  written.SharedItems.push_back({4, OptionKind::kG12_3, {}, {-3.402823e38f}, ""});
  written.SharedItems.push_back({8, OptionKind::kG12_3, {}, {-1.25e-20f}, ""});
  written.SharedItems.push_back({10, OptionKind::kA8, {}, {}, "QUADRAT "});
  written.SharedItems.push_back({32, OptionKind::kA128, {}, {}, Padded("C:\\DATA\\DUNES.WK1", 128)});
  written.SharedItems.push_back({71, OptionKind::kI10, {5, -6}, {}, ""});
  written.SharedItems.push_back({72, OptionKind::kA80, {}, {}, Padded("  leading blanks", 80)});
  written.SharedItems.push_back(
      {82, OptionKind::kF10_3, {}, {1.5f, -2.25f, 1000.0f, 0.001f, 123456.7f, 0, 7, 8, 9}, ""});
  written.SharedItems.push_back({136, OptionKind::kI10, {2147483647, 0}, {}, ""});
  WriteFile("VELTA4.TMP", FormatOptionsFile(written));
  ASSERT_EQ(SplitLines(ReadFile("VELTA4.TMP")).size(), 361u);

  RunOptions read;
  ASSERT_EQ(Read(&read), 0);
  EXPECT_EQ(context_, 0);
  EXPECT_EQ(item_, 0);
  EXPECT_FALSE(FileExists("TMPERR.TMP"));
  EXPECT_EQ(read.VersionText, written.VersionText);
  EXPECT_EQ(read.Title, written.Title);
  EXPECT_EQ(read.DistanceMeasure, 3);
  EXPECT_EQ(read.EndpointMethod, 2);
  EXPECT_EQ(read.ProjectionGeometry, 2);
  EXPECT_EQ(read.ResidualGeometry, 1);
  EXPECT_EQ(read.NumberOfAxes, 4);
  EXPECT_EQ(read.ResidualMatrixAxis, -1);
  EXPECT_EQ(read.WriteDistanceMatrix, 2);
  EXPECT_EQ(read.DistanceMinimized, 1);
  EXPECT_EQ(read.SubjectiveAxes, 2);
  EXPECT_EQ(read.LaterEndpointMethod, 3);
  EXPECT_EQ(read.ColumnScores, 2);

  // Every item but the RunOptions ones lands in SharedItems, in file order.
  ASSERT_EQ(read.SharedItems.size(), 174u - 1 - 11);
  // The 162 shared items are the 174 of the layout less item 1, which holds the version text and
  // the title, and less the eleven integer options checked above. The strict comparison also rules
  // out an item stored twice.
  for (size_t i = 1; i < read.SharedItems.size(); ++i)
    EXPECT_LT(read.SharedItems[i - 1].itemNumber, read.SharedItems[i].itemNumber);
  for (const SharedItem& expected : written.SharedItems) {
    SCOPED_TRACE(expected.itemNumber);
    const SharedItem* got = nullptr;
    for (const SharedItem& entry : read.SharedItems)
      if (entry.itemNumber == expected.itemNumber) got = &entry;
    ASSERT_NE(got, nullptr);
    EXPECT_EQ(got->kind, expected.kind);
    EXPECT_EQ(got->integers, expected.integers);
    EXPECT_EQ(got->reals, expected.reals);
    EXPECT_EQ(got->text, expected.text);
  }
  // A float whose exact form is wider than its field is written as closely
  // as the field allows.
  RunOptions extreme;
  extreme.SharedItems.push_back({16, OptionKind::kG12_3, {}, {-1.17549435e-38f}, ""});
  // Gives only three of the nine values of item 82; the comparison runs over these three.
  extreme.SharedItems.push_back(
      {82, OptionKind::kF10_3, {}, {3.4028235e38f, 1.2345678e-7f, -0.123456789f}, ""});
  WriteFile("VELTA4.TMP", FormatOptionsFile(extreme));
  RunOptions extremeRead;
  ASSERT_EQ(Read(&extremeRead), 0);
  for (const SharedItem& expected : extreme.SharedItems) {
    for (const SharedItem& entry : extremeRead.SharedItems) {
      if (entry.itemNumber != expected.itemNumber) continue;
      // The tolerance is relative, one part in 100000, because the magnitudes range from about
      // 1e-38 to 3e38 and one absolute bound could not suit both.
      for (size_t i = 0; i < expected.reals.size(); ++i)
        EXPECT_NEAR(entry.reals[i], expected.reals[i], std::fabs(expected.reals[i]) * 1e-5);
    }
  }

  // An item absent from the options is written as 0 or blanks.
  for (const SharedItem& entry : read.SharedItems) {
    // Items 5, 37 and 99 stand for the integer, text and real kinds; none of them was set in
    // written.
    if (entry.itemNumber == 5) {
      EXPECT_EQ(entry.integers, std::vector<int32_t>{0});
    }
    if (entry.itemNumber == 37) {
      EXPECT_EQ(entry.text, std::string(128, ' '));
    }
    if (entry.itemNumber == 99) {
      EXPECT_EQ(entry.reals, std::vector<float>{0.0f});
    }
  }
}

TEST_F(OptionsReaderTest, FailureReportsTheItemOfTheLine) {
  struct Case {
    const char* what;
    size_t keptLines;     // the file ends after this many lines
    int32_t badLine;      // 0, or a value line made malformed
    const char* badText;
    int32_t item;
  };
  const Case cases[] = {
      {"only the version line", 1, 0, "", 1},
      {"no title line", 2, 0, "", 1},
      {"ends after item 86", 182, 0, "", 87},
      {"87 holds 3.0", 361, 184, "3.0", 87},
      {"71 second value line", 361, 144, "x", 71},
      {"71 missing second value line", 143, 0, "", 71},
      {"82 label line missing", 164, 0, "", 82},
      {"82 first value", 361, 166, "1.2.3", 82},
      {"82 last value", 361, 174, "abc", 82},
      {"82 cut inside", 170, 0, "", 82},
      {"right after item 134", 280, 0, "", 136},
      {"136 second value line missing", 282, 0, "", 136},
      {"136 second value line", 361, 283, "1.", 136},
      {"111 second value line", 361, 233, "--", 111},
      {"124 second value line", 361, 260, "9999999999", 124},
      {"G12.3 of item 3", 361, 7, "1,5", 3},
      {"148", 361, 307, "two", 148},
      {"last line missing", 360, 0, "", 175},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::string> lines = SampleLines();
    // badLine counts from 1 and the vector from 0; a badLine of 0 leaves the lines as they are.
    if (c.badLine > 0) lines[static_cast<size_t>(c.badLine - 1)] = c.badText;
    WriteFile("VELTA4.TMP", JoinLines(lines, c.keptLines));
    RunOptions options;
    EXPECT_EQ(Read(&options), kOptionsReadFailed);
    EXPECT_EQ(context_, kOptionsVersionContext);
    EXPECT_EQ(item_, c.item);
    char expected[64];
    // The number is padded to three columns, so 87 gives "item: 87" and 175 gives "item:175".
    std::snprintf(expected, sizeof expected, "\n\n Error reading VELTAWIN.TMP, item:%3d\n", c.item);
    EXPECT_EQ(ReadFile("TMPERR.TMP"), expected);
  }
}

// Options are stored as their lines are read, with no rollback. DistanceMeasure comes from item
// 87, before the bad line, and turns from 77 to 3; EndpointMethod and NumberOfAxes still hold 77
// because the reader stops first.
TEST_F(OptionsReaderTest, FieldsReadBeforeAFailureKeepTheirNewValues) {
  std::vector<std::string> lines = SampleLines();
  lines[185] = "bad";  // line 186, the value of item 88
  WriteFile("VELTA4.TMP", JoinLines(lines, lines.size()));
  RunOptions options;
  options.DistanceMeasure = 77;
  options.EndpointMethod = 77;
  options.NumberOfAxes = 77;
  // Item 137 lies beyond the failing item 88, so this entry must still be there, and in first
  // place, after the read.
  options.SharedItems.push_back({137, OptionKind::kA128, {}, {}, "old"});
  EXPECT_EQ(Read(&options), kOptionsReadFailed);
  EXPECT_EQ(item_, 88);
  EXPECT_EQ(options.Title, SampleOptions().Title);
  EXPECT_EQ(options.DistanceMeasure, 3);
  EXPECT_EQ(options.EndpointMethod, 77);
  EXPECT_EQ(options.NumberOfAxes, 77);
  ASSERT_FALSE(options.SharedItems.empty());
  EXPECT_EQ(options.SharedItems.front().itemNumber, 137);
  EXPECT_EQ(options.SharedItems.front().text, "old");
}

TEST_F(OptionsReaderTest, ValueLinesOfItem87) {
  struct Case {
    const char* text;
    int32_t value;
  };
  const Case cases[] = {{"3         ", 3}, {"3", 3}, {"         3", 3}, {"           3", 0}, {"", 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    std::vector<std::string> lines = SampleLines();
    lines[183] = c.text;
    WriteFile("VELTA4.TMP", JoinLines(lines, lines.size()));
    RunOptions options;
    ASSERT_EQ(Read(&options), 0);
    EXPECT_EQ(options.DistanceMeasure, c.value);
  }
}

TEST_F(OptionsReaderTest, TitleIsCutOrPaddedToEightyColumns) {
  std::vector<std::string> lines = SampleLines();
  const std::string longTitle = std::string(80, 'T') + "beyond column 80";
  lines[2] = longTitle;
  WriteFile("VELTA4.TMP", JoinLines(lines, lines.size()));
  RunOptions options;
  ASSERT_EQ(Read(&options), 0);
  EXPECT_EQ(options.Title, Text<80>(std::string(80, 'T')));

  lines[2] = "";
  lines[0] = "";
  WriteFile("VELTA4.TMP", JoinLines(lines, lines.size()));
  // Reads into the same options again, so the 80 letters of the first title have to be overwritten
  // with blanks.
  ASSERT_EQ(Read(&options), 0);
  EXPECT_EQ(options.Title, Text<80>(""));
  EXPECT_EQ(options.VersionText, Text<20>(""));
}

// Label lines are never looked at, extra lines after line 361 are never read,
// and a CR LF line end reads like a LF one.
TEST_F(OptionsReaderTest, LabelsLineEndsAndTrailingLinesDoNotChangeTheValues) {
  const std::vector<std::string> sample = SampleLines();
  std::vector<std::string> emptyLabels = sample;
  std::vector<std::string> oddLabels = sample;
  for (const OptionsLine& line : OptionsFileLines()) {
    if (!line.isLabel) continue;
    emptyLabels[static_cast<size_t>(line.lineNumber - 1)] = "";
    // The explicit length keeps the NUL bytes in the label, and the long tail makes the line far
    // wider than the widest value field of 128 columns.
    oddLabels[static_cast<size_t>(line.lineNumber - 1)] =
        std::string("\0\x01\xff 1.2.3 \r", 12) + std::string(100000, 'x');
  }
  std::vector<std::string> withExtra = sample;
  withExtra.push_back("not a number");
  withExtra.push_back(std::string(3, '\0'));

  const struct {
    const char* what;
    std::string file;
  } variants[] = {
      {"empty labels", JoinLines(emptyLabels, emptyLabels.size())},
      {"odd labels", JoinLines(oddLabels, oddLabels.size())},
      {"extra lines", JoinLines(withExtra, withExtra.size())},
      {"CR LF", JoinLines(sample, sample.size(), "\r\n")},
      {"no final line feed", JoinLines(sample, 360) + sample[360]},
  };
  RunOptions reference;
  WriteFile("VELTA4.TMP", JoinLines(sample, sample.size()));
  ASSERT_EQ(Read(&reference), 0);
  for (const auto& variant : variants) {
    SCOPED_TRACE(variant.what);
    WriteFile("VELTA4.TMP", variant.file);
    RunOptions options;
    ASSERT_EQ(Read(&options), 0);
    EXPECT_EQ(options.VersionText, reference.VersionText);
    EXPECT_EQ(options.Title, reference.Title);
    EXPECT_EQ(options.DistanceMeasure, reference.DistanceMeasure);
    EXPECT_EQ(options.ColumnScores, reference.ColumnScores);
    EXPECT_EQ(options.SharedItems.size(), reference.SharedItems.size());
  }
  EXPECT_FALSE(FileExists("TMPERR.TMP"));
}

TEST_F(OptionsReaderTest, UnwritableLogStillReportsTheItem) {
  // A directory of that name cannot be opened for writing, whatever the user's permissions, so the
  // log fails while status, context and item must still be delivered.
  ASSERT_EQ(mkdir("TMPERR.TMP", 0755), 0);
  WriteFile("VELTA4.TMP", JoinLines(SampleLines(), 182));
  RunOptions options;
  EXPECT_EQ(Read(&options), kOptionsReadFailed);
  EXPECT_EQ(context_, kOptionsVersionContext);
  EXPECT_EQ(item_, 87);
}

TEST_F(OptionsReaderTest, SuccessfulReadLeavesAnEarlierLogAlone) {
  // Only a failed read replaces the log; a successful one neither empties nor deletes it.
  WriteFile("TMPERR.TMP", "from an earlier run\n");
  WriteFile("VELTA4.TMP", FormatOptionsFile(SampleOptions()));
  RunOptions options;
  ASSERT_EQ(Read(&options), 0);
  EXPECT_EQ(ReadFile("TMPERR.TMP"), "from an earlier run\n");
}

}  // namespace
}  // namespace bcpolar
