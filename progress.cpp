// SPDX-License-Identifier: MIT
#include "progress.h"

#include "platform.h"
#include "util.h"

#include <cstdlib>
#include <cstring>

namespace {

// The columns the line may take now: the terminal's, while the process is
// in its foreground; 0, drawing and erasing nothing, while it is not.
int progress_room() {
  return in_foreground() ? progress_columns() : 0;
}

}  // namespace

void progress_begin(progress_line& line, uint64_t position, double now) {
  line.started = now;
  line.next_draw = now + progress_first_draw_after;
  line.next_look = position + progress_look_every;
}

bool progress_due(progress_line& line, uint64_t position, double now) {
  line.next_look = position + progress_look_every;
  if (now < line.next_draw) return false;
  line.next_draw = now + progress_redraw_every;
  return true;
}

progress_line start_progress(uint64_t total, uint64_t position) {
  progress_line line;
  line.total = total;
  const char* setting = std::getenv("QUARNEL_PROGRESS");
  if (total == 0 || (setting != nullptr && std::strcmp(setting, "0") == 0) ||
      progress_columns() <= 0)
    return line;
  set_status_room(progress_room);
  set_status_writer(write_terminal);
  progress_begin(line, position, clock_seconds());
  return line;
}

void look_at_clock(progress_line& line, uint64_t position, uint64_t done) {
  const double now = clock_seconds();
  if (!progress_due(line, position, now)) return;
  // The line stays short of the last column, where a terminal would wrap.
  char text[128];
  const int columns = progress_room();
  // In the background: nothing is drawn, and the line drawn before is
  // forgotten, since the shell has moved on below it.
  if (columns <= 0) {
    erase_status();
    return;
  }
  const size_t fits =
      static_cast<size_t>(columns) > sizeof text ? sizeof text : static_cast<size_t>(columns);
  format_progress(text, fits, done, line.total, now - line.started);
  show_status(text);
}
