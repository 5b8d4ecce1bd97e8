/*
 * Fixes the exact text shown to someone waiting on a run: the progress line, and the note on how
 * long minimum-deviation will take. Strings are compared whole, so spacing, rounding and wording
 * all count. The first test feeds hand-built states to ComposeProgressLine; the second works up
 * from seconds per axis and processor share to the finished note.
 */
#include "progress_line.h"

#include <gtest/gtest.h>

#include "run_estimate.h"

namespace bcpolar::host {
namespace {

TEST(ProgressLineTest, ShowsPhaseBarRateAndTimeLeft) {
  struct Case {
    ProgressState state;
    int columns;
    std::string line;
  };
  // Position counts thousandths of the phase; -1 stands for a phase that reports none.
  auto state = [](std::string phase, int position, double elapsed, double expected = 0,
                  size_t items = 0) {
    ProgressState s;
    s.phase = std::move(phase);
    s.position = position;
    s.elapsed = elapsed;
    s.expected = expected;
    s.items = items;
    s.unit = "rows";
    return s;
  };
  // In the second case 250 thousandths of 8000 rows are 2000 rows in 2 s, hence 1000 rows/s, and
  // the remaining 750 thousandths take 6 s. Cutting to 20 columns keeps 19 characters and cutting
  // to 3 keeps two, so the last column stays free.
  const Case cases[] = {
      // Too early to say a rate or the time left.
      {state("Calculating distance matrix...", 5, 0.1), 100,
       "Calculating distance matrix... [....................]   0%"},
      {state("Calculating distance matrix...", 250, 2.0, 0, 8000), 100,
       "Calculating distance matrix... [#####...............]  25%  1000 rows/s  0:06 left"},
      {state("Calculating distance matrix...", 500, 1.0, 0, 40000), 100,
       "Calculating distance matrix... [##########..........]  50%  20k rows/s  0:01 left"},
      {state("Reading", 999, 3599.0, 0, 0), 100,
       "Reading [###################.]  99%  0:04 left"},
      // A phase without positions: its time, or a bar by the estimate.
      {state("Calculating axis 1", -1, 75.0), 100, "Calculating axis 1  1:15"},
      {state("Calculating axis 1", -1, 30.0, 120.0), 100,
       "Calculating axis 1 [#####...............]  25%  about 1:30 left (estimated)"},
      {state("Calculating axis 1", -1, 300.0, 120.0), 100,
       "Calculating axis 1 [###################.]  99%  5:00 so far, estimated 2:00"},
      // Cut to the terminal, never inside a character; control characters shown escaped.
      {state("Calculating distance matrix...", 500, 1.0, 0, 40000), 20, "Calculating distanc"},
      {state("\xC3\xBC\xC3\xBC\xC3\xBC", -1, 0), 3, "\xC3\xBC\xC3\xBC"},
      {state("a\x1B[2Jb", -1, 0), 80, "a\\x1B[2Jb  0:00"},
  };
  for (const Case& c : cases) EXPECT_EQ(ComposeProgressLine(c.state, c.columns), c.line);
  EXPECT_EQ(FormatDuration(3723), "1:02:03");
  // The rounding to whole seconds comes before the split into minutes; otherwise this would read
  // 0:60.
  EXPECT_EQ(FormatDuration(59.6), "1:00");
}

TEST(ProgressLineTest, EstimatesMinimumDeviationFromTheCubeOfTheRows) {
  EXPECT_DOUBLE_EQ(MinimumDeviationSecondsPerAxis(1000, 1), 1000.0 * 1000 * 1000 / 2 / 2.0e8);
  EXPECT_DOUBLE_EQ(MinimumDeviationSecondsPerAxis(2000, 4), 8 * MinimumDeviationSecondsPerAxis(1000, 4));
  EXPECT_EQ(MinimumDeviationNote(300, 3, 8), "");  // a fraction of a second: nothing to say
  // A busy machine: 45 other tasks and 15 threads on 15 processors.
  EXPECT_DOUBLE_EQ(ProcessorShare(15, 15, 45), 0.25);
  EXPECT_DOUBLE_EQ(ProcessorShare(1, 15, 3), 1.0);
  // 3000 cubed over 2 is 1.35e10 steps, or 67.5 s at 2e8 a second; 15 threads bring that to 4.5 s,
  // and a quarter share of the processors back up to 18 s.
  EXPECT_EQ(MinimumDeviationNote(3000, 1, 15, 0.25, 45),
            "minimum-deviation on 3000 sample units: about 0:18 per axis on 15 threads (1.4e+10 "
            "steps each), allowing for a busy machine (load average 45); Ctrl-C stops it");
  // Three axes of 4.5 s make 13.5 s, shown as 0:14; tripling the rounded 0:05 would give 0:15.
  EXPECT_EQ(MinimumDeviationNote(3000, 3, 15),
            "minimum-deviation on 3000 sample units: about 0:05 per axis on 15 threads (1.4e+10 "
            "steps each), about 0:14 for 3 axes; Ctrl-C stops it");
}

}  // namespace
}  // namespace bcpolar::host
