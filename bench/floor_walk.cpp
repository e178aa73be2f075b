// SPDX-License-Identifier: MIT
// floor_walk: the least a check of a container on disk can read, for the
// benchmark to set quarnel-check against: one positioned read for the
// header and table, then one per chunk header, following the sizes that
// announce each chunk, and nothing else, no check at all. Prints the
// number of chunks; exit status 1 where the input cannot be read.
//
// usage: floor_walk CONTAINER
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>

namespace {

uint32_t word_at(const unsigned char* p) {
  return static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 |
         static_cast<uint32_t>(p[2]) << 8 | static_cast<uint32_t>(p[3]);
}

unsigned char buffer[64 << 10];

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fputs("usage: floor_walk CONTAINER\n", stderr);
    return 2;
  }
  const int fd = open(argv[1], O_RDONLY);
  if (fd < 0) return 1;
  // The header and a table of up to 999 streams in one read.
  const ssize_t got = pread(fd, buffer, 64 + 4 + 4 * 1000 + 60, 0);
  if (got < 68) return 1;
  const uint32_t streams = word_at(buffer + 48);
  uint32_t size = word_at(buffer + 64);
  uint64_t position = 64 + 4 + 4 * (uint64_t{streams} + 1) + 60;
  const size_t header = 8 + 4 * size_t{streams};
  uint64_t chunks = 0;
  while (size != 0) {
    if (pread(fd, buffer, header, static_cast<off_t>(position)) != static_cast<ssize_t>(header))
      return 1;
    position += size;
    size = word_at(buffer + 4);
    ++chunks;
  }
  std::printf("%llu chunks\n", static_cast<unsigned long long>(chunks));
  close(fd);
  return 0;
}
