// SPDX-License-Identifier: MIT
// Checked file and byte utilities: these either do all that was asked or
// report on standard error and exit with status 1.
#include "util.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <type_traits>

// The text goes out through "%s" and is never copied, so it arrives whole and
// any '%' in it stays text.
void fatal_report(const char* file, int line, const char* function, report_form form,
                  std::FILE* stream, const char* text) {
  const int saved_errno = errno;
  erase_status();
  if (form == report_form::message) {
    std::fprintf(stderr, "%s:%d:%s: %s\n", file, line, function, text);
    std::exit(1);
  }
  std::fprintf(stderr, "%s:%d:%s:%s: ", file, line, function, text);
  // The prefix goes out before the library appends its own text.
  std::fflush(stderr);
  if (form == report_form::io && stream != nullptr && std::feof(stream)) {
    std::fputs("unexpected EOF\n", stderr);
  } else {
    errno = saved_errno;
    std::perror(form == report_form::io ? text : nullptr);
  }
  std::exit(1);
}

// ---- Status line -----------------------------------------------------------

namespace {
// The width of the status line on the screen; 0 where none is drawn.
size_t status_width = 0;
int (*status_room)() = nullptr;

// How many columns of the line drawn before the next write may cover: all of
// them, but never the last column of the terminal as it is now. Returns
// false, forgetting the line, where the line must not be touched.
bool coverable(size_t& columns) {
  columns = status_width;
  if (status_room == nullptr) return true;
  const int room = status_room();
  if (room <= 0) {
    status_width = 0;
    return false;
  }
  if (columns > static_cast<size_t>(room) - 1) columns = static_cast<size_t>(room) - 1;
  return true;
}

void write_to_stderr(const char* bytes, size_t size) {
  std::fwrite(bytes, 1, size, stderr);
}
void (*status_writer)(const char* bytes, size_t size) = write_to_stderr;

// Puts out a carriage return, the text, the blanks and, where back is set, a
// carriage return after them, with one call of the writer for a line of up
// to 256 bytes: a terminal shows each write as it arrives, and a line
// written in pieces would show half new and half old in between.
void write_status(const char* text, size_t blanks, bool back) {
  char line[256];
  size_t used = 0;
  const auto put = [&](char c) {
    if (used == sizeof line) {
      status_writer(line, used);
      used = 0;
    }
    line[used++] = c;
  };
  put('\r');
  for (const char* at = text; *at != '\0'; ++at) put(*at);
  for (size_t i = 0; i < blanks; ++i) put(' ');
  if (back) put('\r');
  status_writer(line, used);
}
}  // namespace

void set_status_room(int (*room)()) {
  status_room = room;
}

void set_status_writer(void (*write)(const char* bytes, size_t size)) {
  status_writer = write != nullptr ? write : write_to_stderr;
}

// Blanks cover whatever is left of a longer line drawn before.
void show_status(const char* text) {
  size_t covered = 0;
  if (!coverable(covered)) return;
  const size_t width = std::strlen(text);
  write_status(text, covered > width ? covered - width : 0, false);
  status_width = width;
}

void erase_status() {
  if (status_width == 0) return;
  size_t covered = 0;
  if (!coverable(covered)) return;
  write_status("", covered, true);
  status_width = 0;
}

namespace {

// A byte count in binary units, with one decimal from KiB on. A value that
// would show as 1024.0 of a unit shows as 1.0 of the next.
void format_bytes(char* buffer, size_t size, double bytes) {
  static const char* const units[] = {"KiB", "MiB", "GiB", "TiB", "PiB", "EiB"};
  if (bytes < 1023.5) {
    std::snprintf(buffer, size, "%.0f B", bytes);
    return;
  }
  size_t unit = 0;
  bytes /= 1024;
  while (bytes >= 1023.95 && unit + 1 < sizeof units / sizeof *units) {
    bytes /= 1024;
    ++unit;
  }
  std::snprintf(buffer, size, "%.1f %s", bytes, units[unit]);
}

// Seconds as m:ss, or h:mm:ss from an hour on; "-:--" where the time is not
// known or is 100 hours or more.
void format_duration(char* buffer, size_t size, double seconds) {
  if (!(seconds >= 0) || seconds >= 100 * 3600.0) {
    std::snprintf(buffer, size, "-:--");
    return;
  }
  const auto whole = static_cast<unsigned>(seconds + 0.5);
  if (whole < 3600) {
    std::snprintf(buffer, size, "%u:%02u", whole / 60, whole % 60);
  } else {
    std::snprintf(buffer, size, "%u:%02u:%02u", whole / 3600, whole / 60 % 60, whole % 60);
  }
}

}  // namespace

// The percent is counted down in whole tenths, so that it shows 100.0 only
// once every byte is done.
void format_progress(char* buffer, size_t size, uint64_t done, uint64_t total, double seconds) {
  if (done > total) done = total;
  uint64_t tenths = 1000;
  if (done < total) {
    tenths = static_cast<uint64_t>(static_cast<double>(done) * 1000 / static_cast<double>(total));
    if (tenths > 999) tenths = 999;
  }
  const double rate = seconds > 0 ? static_cast<double>(done) / seconds : 0;
  char done_text[16], total_text[16], rate_text[16], left_text[16];
  format_bytes(done_text, sizeof done_text, static_cast<double>(done));
  format_bytes(total_text, sizeof total_text, static_cast<double>(total));
  format_bytes(rate_text, sizeof rate_text, rate);
  format_duration(left_text, sizeof left_text,
                  done == total ? 0
                  : rate > 0    ? static_cast<double>(total - done) / rate
                                : -1);
  std::snprintf(buffer, size, "%3u.%u%%  %s of %s  %s/s  %s left",
                static_cast<unsigned>(tenths / 10), static_cast<unsigned>(tenths % 10), done_text,
                total_text, rate_text, left_text);
}

// ---- Checked input ---------------------------------------------------------

// Reads exactly one value's bytes with a single read, or reports under the
// calling reader's name. The width is the array's size, so a pointer, whose
// size is not the value's, is refused when compiling.
#define READ_EXACTLY(stream, bytes)                                                            \
  do {                                                                                         \
    static_assert(std::is_array_v<std::remove_reference_t<decltype(bytes)>>,                   \
                  "READ_EXACTLY needs an array, not a pointer");                               \
    if (std::fread(bytes, 1, sizeof bytes, stream) != sizeof bytes) fatal_io("fread", stream); \
  } while (0)

// Seeks from the start of the file, or reports under the calling twin's name.
#define SEEK_OR_DIE(stream, offset)                                    \
  do {                                                                 \
    if (std::fseek(stream, offset, SEEK_SET) != 0) fatal_sys("fseek"); \
  } while (0)

uint8_t get_byte(std::FILE* stream) {
  unsigned char b[1];
  READ_EXACTLY(stream, b);
  return b[0];
}

uint16_t get_16_le(std::FILE* stream) {
  unsigned char b[2];
  READ_EXACTLY(stream, b);
  return read_16_le(b);
}

uint16_t get_16_be(std::FILE* stream) {
  unsigned char b[2];
  READ_EXACTLY(stream, b);
  return read_16_be(b);
}

uint32_t get_32_le(std::FILE* stream) {
  unsigned char b[4];
  READ_EXACTLY(stream, b);
  return read_32_le(b);
}

uint32_t get_32_be(std::FILE* stream) {
  unsigned char b[4];
  READ_EXACTLY(stream, b);
  return read_32_be(b);
}

uint64_t get_64_be(std::FILE* stream) {
  unsigned char b[8];
  READ_EXACTLY(stream, b);
  return read_64_be(b);
}

void get_bytes(std::FILE* stream, void* buffer, uint32_t length) {
  if (std::fread(buffer, 1, length, stream) != length) fatal_io("fread", stream);
}

uint8_t get_byte_seek(int32_t offset, std::FILE* stream) {
  SEEK_OR_DIE(stream, offset);
  return get_byte(stream);
}

uint16_t get_16_le_seek(int32_t offset, std::FILE* stream) {
  SEEK_OR_DIE(stream, offset);
  return get_16_le(stream);
}

uint16_t get_16_be_seek(int32_t offset, std::FILE* stream) {
  SEEK_OR_DIE(stream, offset);
  return get_16_be(stream);
}

uint32_t get_32_le_seek(int32_t offset, std::FILE* stream) {
  SEEK_OR_DIE(stream, offset);
  return get_32_le(stream);
}

uint32_t get_32_be_seek(int32_t offset, std::FILE* stream) {
  SEEK_OR_DIE(stream, offset);
  return get_32_be(stream);
}

uint64_t get_64_be_seek(int32_t offset, std::FILE* stream) {
  SEEK_OR_DIE(stream, offset);
  return get_64_be(stream);
}

void get_bytes_seek(int32_t offset, std::FILE* stream, void* buffer, uint32_t length) {
  SEEK_OR_DIE(stream, offset);
  get_bytes(stream, buffer, length);
}

// Copies size bytes, 2048 at a time; a size of 0 touches neither stream.
void dump_here(std::FILE* in, std::FILE* out, uint32_t size) {
  unsigned char buffer[2048];
  while (size != 0) {
    const uint32_t n = size > 2047 ? 2048 : size;
    if (std::fread(buffer, 1, n, in) != n) fatal_io("fread", in);
    if (std::fwrite(buffer, 1, n, out) != n) fatal_io("fwrite", out);
    size -= n;
  }
}

void dump(std::FILE* in, std::FILE* out, int32_t offset, uint32_t size) {
  SEEK_OR_DIE(in, offset);
  dump_here(in, out, size);
}

// The range test comes first, so "4294967296x" is out of range rather than
// malformed. Where a long is wider than 32 bits, strtol accepts values
// outside the 32-bit range, so that range is checked by hand and reported as
// the range error strtol itself gives where a long is 32 bits wide. Only a
// range error counts: some C libraries also set EINVAL where no digit
// converts, which leaves an empty text as 0 and any other as malformed.
int32_t read_long(const char* text) {
  errno = 0;
  char* end = nullptr;
  const long value = std::strtol(text, &end, 0);
  if (errno == ERANGE || value < INT32_MIN || value > INT32_MAX) {
    errno = ERANGE;
    fatal_sys("strtol");
  }
  if (*end != '\0') fatal("bad number format");
  return static_cast<int32_t>(value);
}

// ---- Checked output --------------------------------------------------------

// Writes one value's bytes with a single write, or reports under the calling
// writer's name. As with READ_EXACTLY, only an array is accepted.
#define WRITE_EXACTLY(stream, bytes)                                                             \
  do {                                                                                           \
    static_assert(std::is_array_v<std::remove_reference_t<decltype(bytes)>>,                     \
                  "WRITE_EXACTLY needs an array, not a pointer");                                \
    if (std::fwrite(bytes, 1, sizeof bytes, stream) != sizeof bytes) fatal_io("fwrite", stream); \
  } while (0)

void put_byte(uint32_t value, std::FILE* stream) {
  const unsigned char b[1] = {static_cast<unsigned char>(value)};
  WRITE_EXACTLY(stream, b);
}

void put_16_le(uint32_t value, std::FILE* stream) {
  unsigned char b[2];
  write_16_le(value, b);
  WRITE_EXACTLY(stream, b);
}

void put_16_be(uint32_t value, std::FILE* stream) {
  unsigned char b[2];
  write_16_be(value, b);
  WRITE_EXACTLY(stream, b);
}

void put_32_le(uint32_t value, std::FILE* stream) {
  unsigned char b[4];
  write_32_le(value, b);
  WRITE_EXACTLY(stream, b);
}

void put_32_be(uint32_t value, std::FILE* stream) {
  unsigned char b[4];
  write_32_be(value, b);
  WRITE_EXACTLY(stream, b);
}

void put_bytes(std::FILE* stream, const void* data, uint32_t length) {
  if (std::fwrite(data, 1, length, stream) != length) fatal_io("fwrite", stream);
}

void put_byte_seek(uint32_t value, int32_t offset, std::FILE* stream) {
  SEEK_OR_DIE(stream, offset);
  put_byte(value, stream);
}

void put_16_le_seek(uint32_t value, int32_t offset, std::FILE* stream) {
  SEEK_OR_DIE(stream, offset);
  put_16_le(value, stream);
}

void put_16_be_seek(uint32_t value, int32_t offset, std::FILE* stream) {
  SEEK_OR_DIE(stream, offset);
  put_16_be(value, stream);
}

void put_32_le_seek(uint32_t value, int32_t offset, std::FILE* stream) {
  SEEK_OR_DIE(stream, offset);
  put_32_le(value, stream);
}

void put_32_be_seek(uint32_t value, int32_t offset, std::FILE* stream) {
  SEEK_OR_DIE(stream, offset);
  put_32_be(value, stream);
}

void put_bytes_seek(int32_t offset, std::FILE* stream, const void* data, uint32_t length) {
  SEEK_OR_DIE(stream, offset);
  put_bytes(stream, data, length);
}

// Rounds up with truncating division. The sum is formed in 64 bits so that an
// offset near the top of the range cannot overflow; the caller keeps the end
// within the offset range.
int32_t put_padding(int32_t offset, int32_t alignment, std::FILE* stream) {
  const int64_t end = (int64_t{offset} + alignment - 1) / alignment * alignment;
  for (int64_t p = offset; p < end; ++p) put_byte_seek(0, static_cast<int32_t>(p), stream);
  return static_cast<int32_t>(end);
}

void print_spaces(std::FILE* stream, int width) {
  std::fprintf(stream, "%*s", width, "");
}
