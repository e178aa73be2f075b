// Quarnel: splits an interleaved multi-stream container into one file per
// stream, checking the container strictly in a single front-to-back pass.
//
// Container (all integers unsigned 32-bit big-endian):
//   64-byte header, stream count N at byte 48
//   first chunk size
//   stream size table: N non-zero totals, a zero terminator, 15 zero words
//   chunks: type 3, next chunk size, N slice sizes, then the N slices
#include "util.h"

#include <stdio_ext.h>
#include <sys/resource.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

constexpr uint32_t max_streams = 999;
constexpr uint32_t data_chunk_type = 3;
constexpr size_t header_size = 64;
constexpr size_t stream_count_at = 48;
constexpr int zero_words_after_table = 15;

// Buffers: the input reads 256 KiB per call; the stream files share a budget,
// each taking up to 256 KiB and never less than 16 KiB. Sizes that stay
// within a core's cache copy faster than larger ones. Buffers are page-aligned
// because a copy into a misaligned buffer costs the kernel noticeably more.
constexpr size_t page_size = 4096;
constexpr size_t input_buffer_size = size_t{256} << 10;
constexpr size_t output_budget = size_t{32} << 20;
constexpr size_t output_buffer_max = size_t{256} << 10;
constexpr size_t output_buffer_min = size_t{16} << 10;

// Gives the stream a buffer of its own and, since the program has one thread,
// spares every read and write the stream's lock.
void set_buffer(std::FILE* stream, char* buffer, size_t size) {
  __fsetlocking(stream, FSETLOCKING_BYCALLER);
  std::setvbuf(stream, buffer, _IOFBF, size);
}

// Drops what standard output still buffers, keeping the error number.
void discard_standard_output() {
  const int saved_errno = errno;
  __fpurge(stdout);
  errno = saved_errno;
}

// Reports a failed write to standard output. What is still buffered is dropped
// first, so that the exit cannot print it, "Done!" among it, after the report.
#define fatal_stdout(word) (discard_standard_output(), fatal_sys(word))

// The buffer size for each of n stream files.
size_t output_buffer_size(uint32_t n) {
  size_t size = n == 0 ? output_buffer_max : output_budget / n / page_size * page_size;
  if (size > output_buffer_max) size = output_buffer_max;
  if (size < output_buffer_min) size = output_buffer_min;
  return size;
}

// Raises the soft limit on open files towards what the run needs, as far as
// the hard limit allows. Where it cannot reach, main shares one descriptor
// among the streams that do not fit.
void raise_open_file_limit(uint32_t stream_count) {
  // The input, the three standard streams and a little room to spare.
  const rlim_t wanted = rlim_t{stream_count} + 8;
  rlimit limit{};
  if (getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur >= wanted) return;
  limit.rlim_cur = limit.rlim_max == RLIM_INFINITY || limit.rlim_max > wanted ? wanted
                                                                               : limit.rlim_max;
  setrlimit(RLIMIT_NOFILE, &limit);
}

}  // namespace

int main(int argc, char** argv) {
  // Standard output is checked like every other output: a listing that does
  // not arrive must not end in exit status 0.
  if (std::printf("Quarnel " QUARNEL_VERSION "\n") < 0) fatal_stdout("printf");
  if (argc != 2 && argc != 3) fatal("usage: Quarnel infile [offset]");

  const char* in_path = argv[1];
  std::FILE* in = std::fopen(in_path, "rb");
  if (in == nullptr) fatal_sys("fopen input");
  char* in_buffer = static_cast<char*>(std::aligned_alloc(page_size, input_buffer_size));
  if (in_buffer == nullptr) fatal("malloc");
  set_buffer(in, in_buffer, input_buffer_size);

  // Absolute position of the next input byte, kept by hand so that the
  // diagnostic line needs no seek and works on pipes too.
  uint64_t position = 0;
  if (argc == 3) {
    const int32_t offset = read_long(argv[2]);
    if (std::fseek(in, offset, SEEK_SET) != 0) fatal_sys("fseek");
    position = static_cast<uint64_t>(offset);
  }

  unsigned char header[header_size];
  if (std::fread(header, 1, sizeof header, in) != sizeof header) fatal_io("fread header", in);
  const uint32_t stream_count = read_32_be(header + stream_count_at);
  uint32_t chunk_size = get_32_be(in);

  // The table is read to its terminator however long it is, but no more
  // entries are kept than a valid container can have: past that, the count
  // checks below fail whatever the rest holds.
  uint32_t* totals = nullptr;
  uint32_t kept = 0, room = 0;
  uint64_t entries = 0;
  for (;;) {
    const uint32_t word = get_32_be(in);
    if (word == 0) break;
    if (kept < max_streams) {
      if (kept == room) {
        room = room == 0 ? 16 : (room * 2 > max_streams ? max_streams : room * 2);
        void* grown = std::realloc(totals, room * sizeof *totals);
        if (grown == nullptr) fatal("realloc");
        totals = static_cast<uint32_t*>(grown);
      }
      totals[kept++] = word;
    }
    ++entries;
  }
  for (int i = 0; i < zero_words_after_table; ++i) {
    if (get_32_be(in) != 0) fatal("expected 0 padding after...");
  }
  if (stream_count != entries) fatal("stream count mismatch");
  if (stream_count > max_streams) fatal("arbitrary limit of max 999 streams");
  position += header_size + 4 * (entries + 1 + zero_words_after_table + 1);

  const uint32_t n = stream_count;
  // calloc keeps an empty table from looking like a refusal: the size is
  // at least one entry.
  auto* files = static_cast<std::FILE**>(std::calloc(n + 1, sizeof(std::FILE*)));
  if (files == nullptr) fatal("malloc");
  auto* slices = static_cast<uint32_t*>(std::calloc(n + 1, sizeof(uint32_t)));
  if (slices == nullptr) fatal("malloc");
  auto* names = static_cast<char**>(std::calloc(n + 1, sizeof(char*)));
  if (names == nullptr) fatal("malloc");
  // Bytes written to each stream file: the files need not be seekable.
  auto* written = static_cast<uint64_t*>(std::calloc(n + 1, sizeof(uint64_t)));
  if (written == nullptr) fatal("malloc");

  const size_t buffer_size = output_buffer_size(n);
  // One buffer per stream file; the buffers live until the process ends,
  // since a failure exits with the files still open.
  auto* buffers = static_cast<char**>(std::calloc(n + 1, sizeof(char*)));
  if (buffers == nullptr) fatal("malloc");

  raise_open_file_limit(n);
  // Streams below `pinned` keep their file open for the whole run. If the
  // process runs out of descriptors, the last pinned file is given up and
  // its descriptor serves every later stream in turn: each of them is
  // reopened for appending around each slice it receives.
  uint32_t pinned = n;
  const size_t name_size = std::strlen(in_path) + 5;
  for (uint32_t i = 0; i < n; ++i) {
    names[i] = static_cast<char*>(std::malloc(name_size));
    if (names[i] == nullptr) fatal("malloc");
    std::snprintf(names[i], name_size, "%s_%03u", in_path, i);
    std::FILE* out = std::fopen(names[i], "wb");
    if (out == nullptr && (errno == EMFILE || errno == ENFILE) && pinned == n && i > 0) {
      pinned = i - 1;
      if (std::fclose(files[pinned]) != 0) fatal_sys("fclose");
      files[pinned] = nullptr;
      out = std::fopen(names[i], "wb");
    }
    if (out == nullptr) fatal_sys("fopen output");
    if (std::printf("%d: %s %u bytes\n", static_cast<int>(i), names[i], totals[i]) < 0)
      fatal_stdout("printf");
    if (i < pinned) {
      buffers[i] = static_cast<char*>(std::aligned_alloc(page_size, buffer_size));
      if (buffers[i] == nullptr) fatal("malloc");
      set_buffer(out, buffers[i], buffer_size);
      files[i] = out;
    } else if (std::fclose(out) != 0) {
      fatal_sys("fclose");
    }
  }

  while (chunk_size != 0) {
    const uint32_t type = get_32_be(in);
    const uint32_t next_chunk_size = get_32_be(in);
    if (type != data_chunk_type) fatal("expected 0x03 chunk");
    uint32_t sum = 0;
    for (uint32_t i = 0; i < n; ++i) {
      slices[i] = get_32_be(in);
      sum += slices[i];
    }
    position += 8 + uint64_t{4} * n;
    if (chunk_size != 4 * n + 8 + sum) {
      std::fprintf(stderr, "offset = %lx size (from previous) = %x\n",
                   static_cast<unsigned long>(position), chunk_size);
      fatal("size doesn't match calculated");
    }
    for (uint32_t i = 0; i < n; ++i) {
      if (slices[i] == 0) continue;
      std::FILE* out = files[i];
      if (i >= pinned) {
        out = std::fopen(names[i], "ab");
        if (out == nullptr) fatal_sys("fopen output");
        // The given-up file's buffer serves the shared descriptor.
        set_buffer(out, buffers[pinned], buffer_size);
      }
      dump_here(in, out, slices[i]);
      if (i >= pinned && std::fclose(out) != 0) fatal_sys("fclose");
      written[i] += slices[i];
      position += slices[i];
    }
    chunk_size = next_chunk_size;
  }
  std::free(slices);

  for (uint32_t i = 0; i < n; ++i) {
    if (written[i] != totals[i]) fatal("didn't read exactly whole stream");
    if (files[i] != nullptr && std::fclose(files[i]) != 0) fatal_sys("fclose");
  }
  for (uint32_t i = 0; i < n; ++i) std::free(names[i]);
  std::free(names);
  for (uint32_t i = 0; i < n; ++i) std::free(buffers[i]);
  std::free(buffers);
  std::free(files);
  std::free(totals);
  std::free(written);
  if (std::fclose(in) != 0) fatal_sys("fclose");
  std::free(in_buffer);
  if (std::printf("Done!\n") < 0) fatal_stdout("printf");
  if (std::fflush(stdout) != 0) fatal_stdout("fflush");
  return 0;
}
