// SPDX-License-Identifier: MIT
// longtable: writes to standard output a container whose stream size table
// is longer than any file of test fixtures should hold: the header with
// stream count COUNT, a first chunk size of 0, ENTRIES table entries of 1,
// the zero terminator and the 15 zero words, and nothing after them. The
// table goes out in writes of 1 MiB from one buffer, so that a table of
// 2^32 entries and more (16 GiB) costs no memory and no disk when it is read
// through a pipe.
//
// A write that fails ends the program with status 1 and a message; where
// the reader has gone away, the write raises SIGPIPE first, which ends it
// without one.
//
// usage: longtable COUNT ENTRIES   (decimal, or hexadecimal after 0x)
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#if defined(_WIN32)
#include <fcntl.h>
#include <io.h>
#endif

namespace {

constexpr size_t buffer_size = size_t{1} << 20;
constexpr size_t entry_size = 4;

[[noreturn]] void fail_write() {
  std::fprintf(stderr, "longtable: write: %s\n", std::strerror(errno));
  std::exit(1);
}

void put(const unsigned char* bytes, size_t size) {
  if (std::fwrite(bytes, 1, size, stdout) != size) fail_write();
}

// The text as a number of at most max, or a usage error.
uint64_t number(const char* text, uint64_t max) {
  errno = 0;
  char* end = nullptr;
  const unsigned long long value = std::strtoull(text, &end, 0);
  if (text[0] < '0' || text[0] > '9' || errno != 0 || *end != '\0' || value > max) {
    std::fprintf(stderr, "longtable: not a number up to %llu: '%s'\n",
                 static_cast<unsigned long long>(max), text);
    std::exit(2);
  }
  return value;
}

void write_32_be(uint32_t value, unsigned char* p) {
  for (int k = 0; k < 4; ++k) p[k] = static_cast<unsigned char>(value >> (24 - 8 * k));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fputs("usage: longtable COUNT ENTRIES\n", stderr);
    return 2;
  }
  const auto count = static_cast<uint32_t>(number(argv[1], UINT32_MAX));
  // Any count of entries whose bytes a 64-bit position can address.
  const uint64_t entries = number(argv[2], UINT64_MAX / entry_size / 2);
#if defined(_WIN32)
  // Bytes as they stand: no line ends translated.
  _setmode(_fileno(stdout), _O_BINARY);
#endif
  // Each write goes out as it is given, in one piece.
  std::setvbuf(stdout, nullptr, _IONBF, 0);

  static unsigned char buffer[buffer_size];
  // Header: only the stream count at byte 48 is read; then the first chunk
  // size, 0.
  write_32_be(count, buffer + 48);
  put(buffer, 68);

  for (size_t k = 0; k < buffer_size; k += entry_size) write_32_be(1, buffer + k);
  constexpr uint64_t per_buffer = buffer_size / entry_size;
  for (uint64_t left = entries; left != 0;) {
    const uint64_t n = left < per_buffer ? left : per_buffer;
    put(buffer, static_cast<size_t>(n) * entry_size);
    left -= n;
  }

  // The terminator and the 15 zero words.
  std::memset(buffer, 0, 16 * entry_size);
  put(buffer, 16 * entry_size);
  return 0;
}
