// SPDX-License-Identifier: MIT
// The fault library's stop (see fail_nth.cpp, QUARNEL_STOP_AT): apart,
// since signal.h brings unistd.h in with the GNU C library, whose renaming
// of pread to pread64 would clash with fail_nth's own definitions.
#include <csignal>

void stop_here() {
  std::raise(SIGSTOP);
}
