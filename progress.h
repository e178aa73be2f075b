// SPDX-License-Identifier: MIT
// The progress line of Quarnel and its companions: when it is drawn, and
// what it shows. Every program that copies streams draws it by these rules,
// through the status line of util.h.
//
// Where standard error is a terminal and QUARNEL_PROGRESS is not "0", a run
// that has copied for progress_first_draw_after seconds shows its progress
// on one status line there, redrawn every progress_redraw_every seconds,
// and only while the process is in its terminal's foreground. The clock is
// read only once the input has moved on by progress_look_every bytes, so
// that a run pays for it once per that many bytes, however small its
// chunks; a program copies long slices in pieces no longer than that, so
// that the clock is read while they are copied.
#ifndef QUARNEL_PROGRESS_H
#define QUARNEL_PROGRESS_H

#include <cstdint>

constexpr uint32_t progress_look_every = uint32_t{64} << 10;
constexpr double progress_first_draw_after = 1.0;
constexpr double progress_redraw_every = 0.25;

// A run's progress line. The schedule alone (next_look, started and
// next_draw) is kept by progress_begin and progress_due, which read no
// clock of their own, so that a test can drive them with its own.
struct progress_line {
  // The bytes the run is to copy.
  uint64_t total = 0;
  // The input position from which the clock is read next; never where no
  // line is shown.
  uint64_t next_look = UINT64_MAX;
  double started = 0;
  double next_draw = 0;
};

// Starts the schedule at the time now, with the input at position.
void progress_begin(progress_line& line, uint64_t position, double now);
// The schedule at a look with the input at position and the clock at now:
// the next look is set, and true is returned where the line is to be drawn
// now, the draw after it then being set too.
bool progress_due(progress_line& line, uint64_t position, double now);

// The line of a run that is to copy total bytes, the input at position: it
// is drawn where standard error is a terminal, the setting allows it and
// there is a byte to copy, and otherwise never looked at.
progress_line start_progress(uint64_t total, uint64_t position);

// Reads the clock, with the input at position and done bytes copied, and
// redraws the line where it is due. Never inlined: inside a copy loop its
// calls into the platform steps would cost the loop registers on every
// chunk, for a call made once every progress_look_every bytes. Compilers
// that do not know the attribute ignore it.
[[gnu::noinline]] void look_at_clock(progress_line& line, uint64_t position, uint64_t done);

// Called wherever the input has moved on to position.
inline void advance_progress(progress_line& line, uint64_t position, uint64_t done) {
  if (position >= line.next_look) look_at_clock(line, position, done);
}

#endif
