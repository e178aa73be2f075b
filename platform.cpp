// SPDX-License-Identifier: MIT
// Platform steps (see platform.h): each #if QUARNEL_HAVE_<NAME> block is the
// step where CMake found it, and its #else the standard-only fallback.
#include "platform.h"

#include "util.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

#if QUARNEL_HAVE_FSEEKO && !QUARNEL_HAVE_FSEEKI64
#include <sys/types.h>
#endif

#if QUARNEL_HAVE_FSETLOCKING
#include <stdio_ext.h>
#endif
#if QUARNEL_HAVE_SETRLIMIT
#include <sys/resource.h>
#endif
#if QUARNEL_HAVE_FCNTL || QUARNEL_HAVE_SETMODE || QUARNEL_HAVE_FALLOCATE
#include <fcntl.h>
#endif
#if QUARNEL_HAVE_FALLOCATE
#include <unistd.h>
#endif
#if QUARNEL_HAVE_SETMODE || QUARNEL_HAVE_GETFILEINFORMATIONBYHANDLE
#include <io.h>
#endif
#if (QUARNEL_HAVE_MOVEFILEEX || QUARNEL_HAVE_GETFILEINFORMATIONBYHANDLE) && \
    !QUARNEL_HAVE_GETCONSOLEMODE
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#endif
#if QUARNEL_HAVE_STAT || QUARNEL_HAVE_STAT64 || QUARNEL_HAVE_FSTAT
#include <sys/stat.h>
#endif
#if QUARNEL_HAVE_STAT64
#include <sys/types.h>
#endif
#if QUARNEL_HAVE_GETCONSOLEMODE
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#else
#if QUARNEL_HAVE_ISATTY || QUARNEL_HAVE_TCGETPGRP
#include <unistd.h>
#endif
#if QUARNEL_HAVE_TIOCGWINSZ
#include <sys/ioctl.h>
#endif
#if QUARNEL_HAVE_CLOCK_GETTIME
#include <ctime>
#endif
#endif

// The program has one thread, so its streams can spare every read and
// write the lock (GNU C library). Fallback: the streams keep their locks.
void skip_locking([[maybe_unused]] std::FILE* stream) {
#if QUARNEL_HAVE_FSETLOCKING
  __fsetlocking(stream, FSETLOCKING_BYCALLER);
#endif
}

// Opens the null device on each of descriptors 0, 1 and 2 that the tool was
// started without (POSIX): otherwise the input or a stream file would take
// the descriptor, and the listing or a report would be written into it. The
// stream then behaves as if connected to nothing. Fallback: the descriptors
// stay as they are.
unsigned guard_standard_descriptors() {
  unsigned guarded = 0;
#if QUARNEL_HAVE_FCNTL
  for (int fd = 0; fd <= 2; ++fd) {
    if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    // The lowest free descriptor is this one, since those below it are open.
    if (open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY) != fd) fatal_sys("open /dev/null");
    guarded |= 1u << fd;
  }
#endif
  return guarded;
}

// Microsoft's C runtime opens the standard streams in text mode, which
// reads CR LF as LF and writes LF as CR LF: a stream's bytes would change
// on their way (_setmode). POSIX systems make no such difference. Fallback:
// the streams stay in the mode the C library opened them in, which on
// Windows is text: there the streams do not pass bytes as they are.
bool binary_standard_streams() {
#if QUARNEL_HAVE_SETMODE
  _setmode(_fileno(stdin), _O_BINARY);
  _setmode(_fileno(stdout), _O_BINARY);
  return true;
#elif defined(_WIN32)
  return false;
#else
  return true;
#endif
}

#if QUARNEL_HAVE_GETFILEINFORMATIONBYHANDLE
// The volume and file index of an open handle, Windows' file numbers.
bool handle_identity(HANDLE handle, uint64_t& device, uint64_t& number) {
  BY_HANDLE_FILE_INFORMATION information{};
  if (GetFileInformationByHandle(handle, &information) == 0) return false;
  device = information.dwVolumeSerialNumber;
  number = static_cast<uint64_t>(information.nFileIndexHigh) << 32 | information.nFileIndexLow;
  return true;
}

// The file numbers of the file at the path, opened for no access at all,
// folders too, so that nothing is kept from other programs.
bool path_identity(const char* path, uint64_t& device, uint64_t& number) {
  const HANDLE handle = CreateFileA(path, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                    nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return false;
  const bool known = handle_identity(handle, device, number);
  CloseHandle(handle);
  return known;
}
#endif

// Two paths name one file where both exist and have the same device and
// file number (POSIX stat; on Windows, the volume and file index of
// GetFileInformationByHandle, since Microsoft's stat gives no file
// numbers), whatever links or folders lead to it. Fallback: only two paths
// of the same text name one file.
bool same_file(const char* a, const char* b) {
  if (std::strcmp(a, b) == 0) return true;
#if QUARNEL_HAVE_GETFILEINFORMATIONBYHANDLE
  uint64_t first_device = 0, first_number = 0, second_device = 0, second_number = 0;
  return path_identity(a, first_device, first_number) &&
         path_identity(b, second_device, second_number) && first_device == second_device &&
         first_number == second_number;
#elif QUARNEL_HAVE_STAT
  struct stat first {
  }, second{};
  return stat(a, &first) == 0 && stat(b, &second) == 0 && first.st_ino != 0 &&
         first.st_dev == second.st_dev && first.st_ino == second.st_ino;
#else
  return false;
#endif
}

// What the path names, for a file to be read whole: a regular file and its
// size from stat (POSIX; Microsoft's _stat64 on Windows), which tells a
// folder, a FIFO or a device from a file. Fallback: a file that opens, and
// whose end a seek finds within a long, counts as a regular file.
bool file_size(const char* path, bool& regular, uint64_t& size, const char*& call) {
  regular = false;
  size = 0;
#if QUARNEL_HAVE_STAT64
  call = "stat";
  struct _stat64 status {};
  if (_stat64(path, &status) != 0) return false;
  regular = (status.st_mode & _S_IFMT) == _S_IFREG;
  size = regular ? static_cast<uint64_t>(status.st_size) : 0;
  return true;
#elif QUARNEL_HAVE_STAT
  call = "stat";
  struct stat status {};
  if (stat(path, &status) != 0) return false;
  regular = S_ISREG(status.st_mode) && status.st_size >= 0;
  size = regular ? static_cast<uint64_t>(status.st_size) : 0;
  return true;
#else
  call = "fopen";
  std::FILE* file = std::fopen(path, "rb");
  if (file == nullptr) return false;
  long end = -1;
  int error = 0;
  call = "fseek";
  if (std::fseek(file, 0, SEEK_END) != 0) {
    error = errno;
  } else {
    call = "ftell";
    end = std::ftell(file);
    if (end < 0) error = errno;
  }
  std::fclose(file);
  // What cannot seek is no regular file; any other failure is the call's.
  if (error == ESPIPE) return true;
  errno = error;
  if (error != 0) return false;
  regular = true;
  size = static_cast<uint64_t>(end);
  return true;
#endif
}

// Puts the file from in the place of to, replacing a file there. POSIX
// rename replaces it in one step; Microsoft's refuses a name that exists,
// where MoveFileEx replaces it. Fallback: rename, and where that is refused
// and to exists, to removed first, so that for a moment neither is there.
bool replace_file(const char* from, const char* to) {
#if QUARNEL_HAVE_MOVEFILEEX
  return MoveFileExA(from, to, MOVEFILE_REPLACE_EXISTING) != 0;
#elif QUARNEL_HAVE_STAT
  return std::rename(from, to) == 0;
#else
  if (std::rename(from, to) == 0) return true;
  std::FILE* there = std::fopen(to, "rb");
  if (there == nullptr) return false;
  std::fclose(there);
  return std::remove(to) == 0 && std::rename(from, to) == 0;
#endif
}

// The device and file number of an open file (POSIX fstat; on Windows the
// volume and file index of its handle), which tell every name of one file
// for the same, links included. Fallback: false.
bool file_identity([[maybe_unused]] std::FILE* file, [[maybe_unused]] uint64_t& device,
                   [[maybe_unused]] uint64_t& number) {
#if QUARNEL_HAVE_GETFILEINFORMATIONBYHANDLE
  const intptr_t handle = _get_osfhandle(_fileno(file));
  return handle != -1 && handle_identity(reinterpret_cast<HANDLE>(handle), device, number);
#elif QUARNEL_HAVE_FSTAT
  struct stat status {};
  if (fstat(fileno(file), &status) != 0 || status.st_ino == 0) return false;
  device = static_cast<uint64_t>(status.st_dev);
  number = static_cast<uint64_t>(status.st_ino);
  return true;
#else
  return false;
#endif
}

// Memory for a stream's buffer, released with std::free. A copy into a
// page-aligned buffer costs the kernel noticeably less (C11's aligned_alloc,
// which Microsoft's runtime lacks). Fallback: std::malloc's alignment.
char* page_aligned_alloc(size_t size) {
#if QUARNEL_HAVE_ALIGNED_ALLOC
  // The size must be a multiple of the alignment.
  const size_t pages = (size + page_size - 1) / page_size;
  return static_cast<char*>(std::aligned_alloc(page_size, pages * page_size));
#else
  return static_cast<char*>(std::malloc(size));
#endif
}

// The blocks for the whole length, taken in one call (Linux's fallocate,
// keeping the size): a file system that allocates late, as ext4 does,
// otherwise reserves and maps each block as a write reaches it, which costs
// about a fifth of copying a stream into a new file in the page cache. A
// file that takes no reservation (a pipe, a device) or a disk without the
// room is written as it would have been. Fallback: blocks are allocated as
// the writes reach them.
void reserve_space([[maybe_unused]] std::FILE* file, [[maybe_unused]] uint64_t length) {
#if QUARNEL_HAVE_FALLOCATE
  if (length > 0) fallocate(fileno(file), FALLOC_FL_KEEP_SIZE, 0, static_cast<off_t>(length));
#endif
}

// Blocks reserved past a file's end stay with it until it is cut; cutting
// it where it ends gives them back and changes nothing it holds. Fallback:
// none was reserved.
void release_reserved_space([[maybe_unused]] std::FILE* file) {
#if QUARNEL_HAVE_FALLOCATE
  const int fd = fileno(file);
  const off_t end = lseek(fd, 0, SEEK_CUR);
  // A cut that fails leaves only the room reserved, never a byte lost, so
  // there is nothing to report.
  if (end >= 0 && ftruncate(fd, end) != 0) return;
#endif
}

// Microsoft's C runtime gives no error number at all when it runs out of
// streams, so an open that failed with none ran out too.
bool out_of_files(int error) {
  return error == EMFILE || error == ENFILE || error == 0;
}

// Raises the limit on open files towards what the run needs: the soft limit
// on descriptors, as far as the hard limit allows (POSIX), or the C
// runtime's limit on open streams, 512 by default, up to the runtime's own
// ceiling (Windows). Fallback: the limit stays as it is. Wherever the limit
// falls short, main shares one descriptor among the streams that do not fit.
void raise_open_file_limit([[maybe_unused]] uint32_t stream_count) {
  // The input, the three standard streams and a little room to spare.
  [[maybe_unused]] const uint32_t wanted = stream_count + 8;
#if QUARNEL_HAVE_SETRLIMIT
  rlimit limit{};
  if (getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur >= wanted) return;
  limit.rlim_cur =
      limit.rlim_max == RLIM_INFINITY || limit.rlim_max > wanted ? wanted : limit.rlim_max;
  setrlimit(RLIMIT_NOFILE, &limit);
#elif QUARNEL_HAVE_SETMAXSTDIO
  if (_getmaxstdio() >= static_cast<int>(wanted)) return;
  // A runtime refuses any limit above its ceiling, 2048 for the older ones.
  if (_setmaxstdio(static_cast<int>(wanted)) == -1) _setmaxstdio(2048);
#endif
}

// How many columns the terminal on standard error has, for a progress line
// drawn there; 0 where standard error is no terminal or the run has no clock
// to time it by (see clock_seconds), so that no line is drawn. A console
// (Windows) or a terminal (POSIX isatty) counts, the null device does not;
// where the width is not known, 80. Fallback: 0, no progress line.
int progress_columns() {
#if QUARNEL_HAVE_GETCONSOLEMODE
  const HANDLE console = GetStdHandle(STD_ERROR_HANDLE);
  DWORD mode = 0;
  if (GetConsoleMode(console, &mode) == 0) return 0;
  CONSOLE_SCREEN_BUFFER_INFO screen{};
  if (GetConsoleScreenBufferInfo(console, &screen) == 0) return 80;
  const int columns = screen.srWindow.Right - screen.srWindow.Left + 1;
  return columns > 0 ? columns : 80;
#elif QUARNEL_HAVE_ISATTY && QUARNEL_HAVE_CLOCK_GETTIME
  if (isatty(STDERR_FILENO) == 0) return 0;
#if QUARNEL_HAVE_TIOCGWINSZ
  winsize size{};
  if (ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) return size.ws_col;
#endif
  return 80;
#else
  return 0;
#endif
}

// Whether the process is in the foreground process group of the terminal on
// standard error (POSIX tcgetpgrp against getpgrp), so that a run started
// with & or moved there by Ctrl-Z and bg draws nothing over the shell's
// prompt and what is typed at it, and draws again once fg brings it back.
// Where standard error is no controlling terminal of the process, tcgetpgrp
// fails and nothing is drawn either. A Windows console has no background
// group: a run started there with start /b shares the console and draws.
// Fallback: always, as if in the foreground.
bool in_foreground() {
#if QUARNEL_HAVE_GETCONSOLEMODE
  return true;
#elif QUARNEL_HAVE_TCGETPGRP
  const pid_t group = tcgetpgrp(STDERR_FILENO);
  return group != -1 && group == getpgrp();
#else
  return true;
#endif
}

// Writes the bytes to the terminal of standard error with one write: the
// console's (Windows), since the C runtime writes an unbuffered stream to a
// console a byte at a time, each of which the console shows as it comes, so
// that a line redrawn there would show half new and half old. Whatever
// standard error holds is written first. Fallback: one fwrite, which an
// unbuffered stream passes on whole.
void write_terminal(const char* bytes, size_t size) {
#if QUARNEL_HAVE_GETCONSOLEMODE
  std::fflush(stderr);
  DWORD written = 0;
  WriteFile(GetStdHandle(STD_ERROR_HANDLE), bytes, static_cast<DWORD>(size), &written, nullptr);
#else
  std::fwrite(bytes, 1, size, stderr);
#endif
}

// Seconds on a clock that never goes back (Windows' performance counter,
// POSIX CLOCK_MONOTONIC), only read where progress_columns found a
// terminal. Fallback: none, and no progress line.
double clock_seconds() {
#if QUARNEL_HAVE_GETCONSOLEMODE
  LARGE_INTEGER count{}, frequency{};
  QueryPerformanceCounter(&count);
  QueryPerformanceFrequency(&frequency);
  return static_cast<double>(count.QuadPart) / static_cast<double>(frequency.QuadPart);
#elif QUARNEL_HAVE_ISATTY && QUARNEL_HAVE_CLOCK_GETTIME
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
#else
  return 0;
#endif
}

// A 64-bit seek and tell: _fseeki64 and _ftelli64 (Microsoft's C runtime,
// whose long is 32 bits everywhere), or else POSIX fseeko and ftello with a
// 64-bit off_t, which _FILE_OFFSET_BITS=64 gives 32-bit systems too. The
// length is the position of the end. Fallback: no length, and the caller
// reads through every byte, as it must for a pipe.
namespace {
#if QUARNEL_HAVE_FSEEKI64
using file_position = long long;
int seek_to(std::FILE* stream, file_position position, int whence) {
  return _fseeki64(stream, position, whence);
}
file_position tell(std::FILE* stream) {
  return _ftelli64(stream);
}
#elif QUARNEL_HAVE_FSEEKO
using file_position = off_t;
static_assert(sizeof(off_t) >= 8, "positions past 2 GiB need a 64-bit off_t");
int seek_to(std::FILE* stream, file_position position, int whence) {
  return fseeko(stream, position, whence);
}
file_position tell(std::FILE* stream) {
  return ftello(stream);
}
#endif
}  // namespace

bool input_length([[maybe_unused]] std::FILE* stream, [[maybe_unused]] uint64_t& length) {
#if QUARNEL_HAVE_FSEEKI64 || QUARNEL_HAVE_FSEEKO
  if (seek_to(stream, 0, SEEK_END) != 0) return false;
  const file_position end = tell(stream);
  if (seek_to(stream, 0, SEEK_SET) != 0 || end < 0) return false;
  length = static_cast<uint64_t>(end);
  return true;
#else
  return false;
#endif
}

bool seek_input([[maybe_unused]] std::FILE* stream, [[maybe_unused]] uint64_t position) {
#if QUARNEL_HAVE_FSEEKI64 || QUARNEL_HAVE_FSEEKO
  return seek_to(stream, static_cast<file_position>(position), SEEK_SET) == 0;
#else
  return false;
#endif
}
