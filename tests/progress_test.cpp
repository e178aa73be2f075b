// SPDX-License-Identifier: MIT
// The progress line's schedule, on a clock the test drives.
#include "progress.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace {

TEST(Progress, FirstDrawAfterASecondThenEveryQuarterSecond) {
  progress_line line;
  progress_begin(line, 1000, 50.0);
  EXPECT_EQ(line.next_look, 1000 + progress_look_every);
  struct look {
    double at;
    bool drawn;
  };
  const double first = 50.0 + progress_first_draw_after;
  const look looks[] = {
      {50.5, false},
      {first - 1e-6, false},
      {first, true},
      {first + progress_redraw_every / 2, false},
      {first + progress_redraw_every - 1e-6, false},
      {first + progress_redraw_every, true},
      // A run that looks late draws at once, and the next draw is a full
      // redraw time after that look, not after the one that was missed.
      {first + 3 * progress_redraw_every + 0.1, true},
      {first + 4 * progress_redraw_every + 0.05, false},
      {first + 4 * progress_redraw_every + 0.1, true},
  };
  uint64_t position = 1000;
  for (const look& l : looks) {
    position += progress_look_every;
    EXPECT_EQ(progress_due(line, position, l.at), l.drawn) << "at " << l.at;
    EXPECT_EQ(line.next_look, position + progress_look_every) << "at " << l.at;
  }
}

TEST(Progress, ALineWithNothingToCopyIsNeverLookedAt) {
  const progress_line line = start_progress(0, 0);
  EXPECT_EQ(line.next_look, UINT64_MAX);
}

}  // namespace
