// SPDX-License-Identifier: MIT
// Platform steps: what only some C libraries and systems offer, each in one
// place behind a compile-time test.
//
// CMake tests for each step and defines QUARNEL_HAVE_<NAME> where it
// compiles; without it, the standard-only fallback beside it is built
// instead (QUARNEL_STANDARD_ONLY builds the fallbacks alone), and the
// step's comment says what that gives up. Every step returns to its caller,
// having done what the platform allows, or nothing: none changes the stream
// files or the listing. Only guard_standard_descriptors reports a failure,
// and exits.
#ifndef QUARNEL_PLATFORM_H
#define QUARNEL_PLATFORM_H

#include <cstddef>
#include <cstdint>
#include <cstdio>

constexpr size_t page_size = 4096;

// Opens the null device on each of descriptors 0, 1 and 2 that the process
// was started without, and returns which, bit k for descriptor k, so that a
// program that must write to one of them can refuse to lose its bytes
// there. Call it first, before any file is opened.
unsigned guard_standard_descriptors();

// Whether the two paths name one file, so that a program can refuse to
// write into the file it reads.
bool same_file(const char* a, const char* b);

// Whether the path can be looked at; if so, whether it names a regular
// file, and that file's size (0 for anything else), past 4 GiB too. Where
// it cannot, call names the call that failed, and errno tells why.
bool file_size(const char* path, bool& regular, uint64_t& size, const char*& call);

// Puts the file at from in the place of the one at to, replacing it if
// there is one; false where that fails.
bool replace_file(const char* from, const char* to);

// The device and file number of an open file, where the platform gives
// them, so that a program can tell two names of one file it has opened.
bool file_identity(std::FILE* file, uint64_t& device, uint64_t& number);

// Makes standard input and standard output read and write bytes as they
// are, where the platform would otherwise change line ends on the way;
// false where they still change them.
bool binary_standard_streams();

// Lets the stream skip its lock on every read and write; the program has
// one thread.
void skip_locking(std::FILE* stream);

// Memory for a stream's buffer, page-aligned where the platform can give
// it; released with std::free, null where refused.
char* page_aligned_alloc(size_t size);

// Reserves the blocks of a file just opened for writing that will hold
// length bytes, without changing its size or what it holds, so that its
// writes need not allocate as they go. Where a run ends before it has
// written them, release_reserved_space gives back what lies past the
// bytes written.
void reserve_space(std::FILE* file, uint64_t length);
void release_reserved_space(std::FILE* file);

// Whether an open that failed with the error number ran out of descriptors
// or streams, so that a program can give one up and go on.
bool out_of_files(int error);

// Raises the limit on open files towards what a run of stream_count
// streams needs, as far as the platform allows.
void raise_open_file_limit(uint32_t stream_count);

// The columns of the terminal on standard error, for a progress line drawn
// there; 0 where no line is to be drawn.
int progress_columns();

// Whether the process may draw on the terminal of standard error now: it is
// in that terminal's foreground process group. Asked at every draw, since a
// shell's job control moves a run between foreground and background.
bool in_foreground();

// Writes the bytes to the terminal of standard error with one write, so
// that the terminal shows them at once.
void write_terminal(const char* bytes, size_t size);

// Seconds on a clock that never goes back; read only where
// progress_columns is above 0.
double clock_seconds();

// ---- 64-bit positions in an input

// The length of the file that a stream just opened for reading reads from,
// where it can seek to any position, past 2 GiB too; the stream is back at
// its start. False, with the stream at its start as well, where it cannot
// seek (a pipe or a FIFO) or the platform has no 64-bit seek: then the
// input is to be read through rather than sought in.
bool input_length(std::FILE* stream, uint64_t& length);

// Moves a stream that input_length measured to the absolute position.
// False where the seek fails.
bool seek_input(std::FILE* stream, uint64_t position);

#endif
