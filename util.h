// SPDX-License-Identifier: MIT
// Checked file and byte utilities.
//
// Every stream helper here either does exactly what was asked or reports the
// failure on standard error and exits with status 1: callers never test a
// result. Offsets are absolute positions from the start of a file; every
// helper reads or writes at the stream's current position unless its name
// ends in _seek, in which case it first seeks to the offset it is given.
#ifndef QUARNEL_UTIL_H
#define QUARNEL_UTIL_H

#include <cstddef>
#include <cstdint>
#include <cstdio>

// ---- Fatal reports ---------------------------------------------------------
//
// Three report forms, each starting with the site "file:line:function":
//   fatal(message)         file:line:function: message
//   fatal_sys(word)        file:line:function:word: <error number's text>
//   fatal_io(word, stream) file:line:function:word: unexpected EOF
//                          or file:line:function:word: word: <error text>
// The macros capture the site where they stand, so a helper's report names
// the helper, not its caller. The message and the word are printed exactly
// as they stand, whatever their length: a '%' in them is plain text. A
// caller that wants a formatted message formats it into its own buffer first.

enum class report_form { message, sys, io };

// Used only through the macros below, which supply the site. Writes one
// report in the given form and exits with status 1. The error number is
// saved on entry, so writing the report cannot change the text it ends with.
[[noreturn]] void fatal_report(const char* file, int line, const char* function, report_form form,
                               std::FILE* stream, const char* text);

#define fatal(text) fatal_report(__FILE__, __LINE__, __func__, report_form::message, nullptr, text)
#define fatal_sys(word) fatal_report(__FILE__, __LINE__, __func__, report_form::sys, nullptr, word)
#define fatal_io(word, stream) \
  fatal_report(__FILE__, __LINE__, __func__, report_form::io, stream, word)

// ---- Status line -----------------------------------------------------------
//
// One line of standard error redrawn in place, such as a progress line at a
// terminal. Every report erases it first, so that the report stands alone
// on its line; a caller that writes anything else itself erases it first.
// Neither call checks its output: a status line that does not arrive loses
// nothing.

// Draws the text, which holds no line end, over the status line drawn before.
void show_status(const char* text);
// Erases the status line, if one is drawn, and leaves the cursor at the start
// of its line.
void erase_status();
// Where the terminal can change under the line, room tells at every draw and
// erase how many columns the line may take now: the blanks that cover a
// longer line drawn before stop short of the last column, so that they never
// wrap onto a row of their own. A room of 0 means the line must not be
// touched at all (the process is no longer in its terminal's foreground, and
// the shell has the cursor): nothing is drawn, and the line drawn before is
// left as it is and forgotten. Without room (null, as at the start), the
// line may take any width.
void set_status_room(int (*room)());
// Each draw and each erase goes out whole, with one call of write, where a
// terminal needs its own way of writing to show a line at once; null, as at
// the start, writes with one fwrite to standard error.
void set_status_writer(void (*write)(const char* bytes, size_t size));

// The progress of a copy of total bytes that has done done bytes in the
// given seconds: the percent done, both counts in binary units, the rate and
// the time left at that rate, as in
//   " 42.0%  1.2 GiB of 2.9 GiB  118.4 MiB/s  0:14 left"
// Bytes done past the total count as the total. The text is cut to fit
// size, as snprintf cuts it.
void format_progress(char* buffer, size_t size, uint64_t done, uint64_t total, double seconds);

// ---- Memory codecs ---------------------------------------------------------
//
// The caller guarantees that the bytes exist; there is no failure path.

inline uint16_t read_16_le(const unsigned char* p) {
  return static_cast<uint16_t>(p[0] | p[1] << 8);
}
inline uint16_t read_16_be(const unsigned char* p) {
  return static_cast<uint16_t>(p[0] << 8 | p[1]);
}
inline uint32_t read_32_le(const unsigned char* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
         static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}
inline uint32_t read_32_be(const unsigned char* p) {
  return static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 |
         static_cast<uint32_t>(p[2]) << 8 | static_cast<uint32_t>(p[3]);
}
inline uint64_t read_64_be(const unsigned char* p) {
  return static_cast<uint64_t>(read_32_be(p)) << 32 | read_32_be(p + 4);
}

// The 16-bit encoders store the value's low 16 bits.
inline void write_16_le(uint32_t value, unsigned char* p) {
  p[0] = static_cast<unsigned char>(value);
  p[1] = static_cast<unsigned char>(value >> 8);
}
inline void write_16_be(uint32_t value, unsigned char* p) {
  p[0] = static_cast<unsigned char>(value >> 8);
  p[1] = static_cast<unsigned char>(value);
}
inline void write_32_le(uint32_t value, unsigned char* p) {
  p[0] = static_cast<unsigned char>(value);
  p[1] = static_cast<unsigned char>(value >> 8);
  p[2] = static_cast<unsigned char>(value >> 16);
  p[3] = static_cast<unsigned char>(value >> 24);
}
inline void write_32_be(uint32_t value, unsigned char* p) {
  p[0] = static_cast<unsigned char>(value >> 24);
  p[1] = static_cast<unsigned char>(value >> 16);
  p[2] = static_cast<unsigned char>(value >> 8);
  p[3] = static_cast<unsigned char>(value);
}

// ---- Checked input ---------------------------------------------------------
//
// Each reader takes its whole width with one read; a short read reports
// "fread" under the reader's name. A _seek twin reports a failed seek
// under its own name.

uint8_t get_byte(std::FILE* stream);
uint16_t get_16_le(std::FILE* stream);
uint16_t get_16_be(std::FILE* stream);
uint32_t get_32_le(std::FILE* stream);
uint32_t get_32_be(std::FILE* stream);
uint64_t get_64_be(std::FILE* stream);
void get_bytes(std::FILE* stream, void* buffer, uint32_t length);

uint8_t get_byte_seek(int32_t offset, std::FILE* stream);
uint16_t get_16_le_seek(int32_t offset, std::FILE* stream);
uint16_t get_16_be_seek(int32_t offset, std::FILE* stream);
uint32_t get_32_le_seek(int32_t offset, std::FILE* stream);
uint32_t get_32_be_seek(int32_t offset, std::FILE* stream);
uint64_t get_64_be_seek(int32_t offset, std::FILE* stream);
void get_bytes_seek(int32_t offset, std::FILE* stream, void* buffer, uint32_t length);

// Copies exactly size bytes from in to out, in read/write pairs of at most
// 2048 bytes through a stack buffer.
void dump_here(std::FILE* in, std::FILE* out, uint32_t size);
// Seeks in to offset, then copies as dump_here does.
void dump(std::FILE* in, std::FILE* out, int32_t offset, uint32_t size);

// Parses a whole text as a signed 32-bit number: decimal, hexadecimal after
// 0x, octal after a leading 0. Out of range: "strtol"; trailing characters:
// "bad number format".
int32_t read_long(const char* text);

// ---- Checked output --------------------------------------------------------
//
// Each writer puts its whole width with one write; a short write reports
// "fwrite" under the writer's name. The 8- and 16-bit writers put the
// value's low bits. A _seek twin reports a failed seek
// under its own name.

void put_byte(uint32_t value, std::FILE* stream);
void put_16_le(uint32_t value, std::FILE* stream);
void put_16_be(uint32_t value, std::FILE* stream);
void put_32_le(uint32_t value, std::FILE* stream);
void put_32_be(uint32_t value, std::FILE* stream);
void put_bytes(std::FILE* stream, const void* data, uint32_t length);

void put_byte_seek(uint32_t value, int32_t offset, std::FILE* stream);
void put_16_le_seek(uint32_t value, int32_t offset, std::FILE* stream);
void put_16_be_seek(uint32_t value, int32_t offset, std::FILE* stream);
void put_32_le_seek(uint32_t value, int32_t offset, std::FILE* stream);
void put_32_be_seek(uint32_t value, int32_t offset, std::FILE* stream);
void put_bytes_seek(int32_t offset, std::FILE* stream, const void* data, uint32_t length);

// Writes zero bytes, each after its own seek, from offset up to the next
// multiple of alignment (which must be positive) and returns that multiple.
// An aligned offset writes nothing and is returned as it is.
int32_t put_padding(int32_t offset, int32_t alignment, std::FILE* stream);

// Prints |width| blanks; the output is not checked.
void print_spaces(std::FILE* stream, int width);

#endif
