// SPDX-License-Identifier: MIT
// progress_schedule: prints the progress line's schedule as this build has
// it (progress.h), one NAME=VALUE a line, for the command-line cases that
// judge the line drawn at a terminal: they read the figures from here, so
// that none of them restates what the programs are built with.
#include "progress.h"

#include <cstdio>

int main() {
  std::printf("progress_look_every=%lu\n", static_cast<unsigned long>(progress_look_every));
  std::printf("progress_first_draw_after=%g\n", progress_first_draw_after);
  std::printf("progress_redraw_every=%g\n", progress_redraw_every);
  return 0;
}
