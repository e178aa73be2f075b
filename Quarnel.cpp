// SPDX-License-Identifier: MIT
// Quarnel: splits an interleaved multi-stream container into one file per
// stream, checking the container strictly in a single front-to-back pass.
//
// Container (all integers unsigned 32-bit big-endian):
//   64-byte header, stream count N at byte 48
//   first chunk size
//   stream size table: N non-zero totals, a zero terminator, 15 zero words
//   chunks: type 3, next chunk size, N slice sizes, then the N slices
//
// main is the run from start to end, and makes every report of the run
// itself; the helpers above it do the work between two reports and return
// what main needs to decide.
#include "util.h"

#include <cerrno>
#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

// ---- Platform-specific steps -------------------------------------------------
//
// Speed-ups, limits and guards that only some C libraries offer. CMake tests
// for each one and defines QUARNEL_HAVE_<NAME> where it compiles; without it,
// the standard-only fallback beside it is built instead, and its comment says
// what that gives up. The stream files and the listing are the same either
// way.

#if QUARNEL_HAVE_FSETLOCKING
#include <stdio_ext.h>
#endif
#if QUARNEL_HAVE_SETRLIMIT
#include <sys/resource.h>
#endif
#if QUARNEL_HAVE_FCNTL
#include <fcntl.h>
#endif

namespace {

constexpr size_t page_size = 4096;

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
void guard_standard_descriptors() {
#if QUARNEL_HAVE_FCNTL
  for (int fd = 0; fd <= 2; ++fd) {
    if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    // The lowest free descriptor is this one, since those below it are open.
    if (open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY) != fd) fatal_sys("open /dev/null");
  }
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
  limit.rlim_cur = limit.rlim_max == RLIM_INFINITY || limit.rlim_max > wanted ? wanted
                                                                               : limit.rlim_max;
  setrlimit(RLIMIT_NOFILE, &limit);
#elif QUARNEL_HAVE_SETMAXSTDIO
  if (_getmaxstdio() >= static_cast<int>(wanted)) return;
  // A runtime refuses any limit above its ceiling, 2048 for the older ones.
  if (_setmaxstdio(static_cast<int>(wanted)) == -1) _setmaxstdio(2048);
#endif
}

}  // namespace

// ---- Helpers of main -----------------------------------------------------------

namespace {

constexpr uint32_t max_streams = 999;
constexpr uint32_t data_chunk_type = 3;
constexpr size_t header_size = 64;
constexpr size_t stream_count_at = 48;
constexpr int zero_words_after_table = 15;

// Buffers: the input reads 256 KiB per call; the stream files share a budget,
// each taking up to 256 KiB and never less than 16 KiB. Sizes that stay
// within a core's cache copy faster than larger ones.
constexpr size_t input_buffer_size = size_t{256} << 10;
constexpr size_t output_budget = size_t{32} << 20;
constexpr size_t output_buffer_max = size_t{256} << 10;
constexpr size_t output_buffer_min = size_t{16} << 10;

// The buffer size for each of stream_count stream files.
size_t output_buffer_size(uint32_t stream_count) {
  size_t size = stream_count == 0 ? output_buffer_max
                                  : output_budget / stream_count / page_size * page_size;
  if (size > output_buffer_max) size = output_buffer_max;
  if (size < output_buffer_min) size = output_buffer_min;
  return size;
}

// Makes the stream read or write through the given buffer, without locks.
void set_buffer(std::FILE* stream, char* buffer, size_t size) {
  skip_locking(stream);
  std::setvbuf(stream, buffer, _IOFBF, size);
}

// Gives the stream a buffer of its own and returns it, or returns null,
// leaving the stream as it is, if the memory is refused.
char* give_buffer(std::FILE* stream, size_t size) {
  char* buffer = page_aligned_alloc(size);
  if (buffer != nullptr) set_buffer(stream, buffer, size);
  return buffer;
}

// The stream totals as read from the table. The table is read to its
// terminator however long it is, but no more entries are kept than a valid
// container can have: past that, the count checks fail whatever the rest
// holds. `entries` counts every entry read, kept or not.
struct stream_totals {
  uint32_t* kept = nullptr;
  uint32_t kept_count = 0;
  uint32_t room = 0;
  uint64_t entries = 0;
};

// Counts one table entry and keeps it if a valid container could have it.
// Returns false if the table could not grow.
bool keep_total(stream_totals& totals, uint32_t word) {
  ++totals.entries;
  if (totals.kept_count == max_streams) return true;
  if (totals.kept_count == totals.room) {
    const uint32_t room = totals.room == 0 ? 16
                          : totals.room * 2 > max_streams ? max_streams
                                                          : totals.room * 2;
    void* grown = std::realloc(totals.kept, room * sizeof *totals.kept);
    if (grown == nullptr) return false;
    totals.kept = static_cast<uint32_t*>(grown);
    totals.room = room;
  }
  totals.kept[totals.kept_count++] = word;
  return true;
}

// Stream i's file name: the input path, an underscore and i in three digits.
// Returns null if the memory is refused.
char* stream_file_name(const char* in_path, uint32_t i) {
  const size_t name_size = std::strlen(in_path) + 5;
  char* name = static_cast<char*>(std::malloc(name_size));
  if (name != nullptr) std::snprintf(name, name_size, "%s_%03u", in_path, i);
  return name;
}

// Reads one chunk's slice sizes into slice_sizes and returns their sum in
// 32-bit arithmetic, the arithmetic of the chunk's announced size.
uint32_t read_slice_sizes(std::FILE* in, uint32_t* slice_sizes, uint32_t stream_count) {
  uint32_t sum = 0;
  for (uint32_t i = 0; i < stream_count; ++i) {
    slice_sizes[i] = get_32_be(in);
    sum += slice_sizes[i];
  }
  return sum;
}

// Whether a failed open ran out of descriptors or streams. Microsoft's C
// runtime gives no error number at all when it runs out of streams.
bool out_of_files(int error) {
  return error == EMFILE || error == ENFILE || error == 0;
}

// Reopens a stream file that shares the descriptor, for appending one slice
// through the shared buffer. Returns null if it cannot be opened.
std::FILE* reopen_shared(const char* name, char* shared_buffer, size_t buffer_size) {
  std::FILE* out = std::fopen(name, "ab");
  if (out != nullptr) set_buffer(out, shared_buffer, buffer_size);
  return out;
}

// Releases the per-stream tables of the success path.
void release_tables(uint32_t stream_count, char** names, char** buffers, std::FILE** files,
                    uint64_t* written, stream_totals& totals) {
  for (uint32_t i = 0; i < stream_count; ++i) std::free(names[i]);
  std::free(names);
  for (uint32_t i = 0; i < stream_count; ++i) std::free(buffers[i]);
  std::free(buffers);
  std::free(files);
  std::free(written);
  std::free(totals.kept);
}

}  // namespace

int main(int argc, char** argv) {
  guard_standard_descriptors();

  // ---- Banner and arguments
  // Standard output is unbuffered: each line is out before the run goes on,
  // so that a report on standard error follows every line printed before it,
  // a failed write is reported at the line that failed, and nothing is left
  // for the exit to print after a report. And it is checked like every other
  // output: a listing that does not arrive must not end in exit status 0.
  std::setvbuf(stdout, nullptr, _IONBF, 0);
  if (std::printf("Quarnel " QUARNEL_VERSION "\n") < 0) fatal_sys("printf");
  if (argc != 2 && argc != 3) fatal("usage: Quarnel infile [offset]");

  // ---- The input, and the container's start inside it
  const char* in_path = argv[1];
  std::FILE* in = std::fopen(in_path, "rb");
  if (in == nullptr) fatal_sys("fopen input");
  char* in_buffer = give_buffer(in, input_buffer_size);
  if (in_buffer == nullptr) fatal("malloc");
  // Absolute position of the next input byte, kept by hand so that the
  // diagnostic line needs no seek and works on pipes too.
  uint64_t position = 0;
  if (argc == 3) {
    const int32_t offset = read_long(argv[2]);
    if (std::fseek(in, offset, SEEK_SET) != 0) fatal_sys("fseek");
    position = static_cast<uint64_t>(offset);
  }

  // ---- Header and first chunk size
  unsigned char header[header_size];
  if (std::fread(header, 1, sizeof header, in) != sizeof header) fatal_io("fread header", in);
  const uint32_t stream_count = read_32_be(header + stream_count_at);
  uint32_t chunk_size = get_32_be(in);

  // ---- Stream size table, up to its zero terminator
  stream_totals totals;
  for (uint32_t word; (word = get_32_be(in)) != 0;) {
    if (!keep_total(totals, word)) fatal("realloc");
  }

  // ---- The 15 zero words after the terminator
  for (int i = 0; i < zero_words_after_table; ++i) {
    if (get_32_be(in) != 0) fatal("expected 0 padding after...");
  }
  position += header_size + 4 * (totals.entries + 1 + zero_words_after_table + 1);

  // ---- Count checks
  if (stream_count != totals.entries) fatal("stream count mismatch");
  if (stream_count > max_streams) fatal("arbitrary limit of max 999 streams");

  // ---- Per-stream tables
  // calloc keeps an empty table from looking like a refusal: the size is
  // at least one entry.
  auto* files = static_cast<std::FILE**>(std::calloc(stream_count + 1, sizeof(std::FILE*)));
  if (files == nullptr) fatal("malloc");
  auto* slice_sizes = static_cast<uint32_t*>(std::calloc(stream_count + 1, sizeof(uint32_t)));
  if (slice_sizes == nullptr) fatal("malloc");
  auto* names = static_cast<char**>(std::calloc(stream_count + 1, sizeof(char*)));
  if (names == nullptr) fatal("malloc");
  // Bytes written to each stream file, counted as they are copied: the
  // files need not be seekable, and the count must not wrap at 4 GiB.
  auto* written = static_cast<uint64_t*>(std::calloc(stream_count + 1, sizeof(uint64_t)));
  if (written == nullptr) fatal("malloc");
  // One buffer per stream file kept open; the buffers live until the
  // process ends, since a failure exits with the files still open.
  auto* buffers = static_cast<char**>(std::calloc(stream_count + 1, sizeof(char*)));
  if (buffers == nullptr) fatal("malloc");
  const size_t buffer_size = output_buffer_size(stream_count);

  // ---- Stream files, each with its listing line
  raise_open_file_limit(stream_count);
  // Where the process may open fewer files than the run needs, the streams
  // share one descriptor. The state of that fallback:
  //   - streams below first_shared each keep their own file, files[i], open
  //     from its creation to the final check, writing through buffers[i];
  //   - streams from first_shared on have no open file (files[i] is null):
  //     each is reopened for appending around each slice it receives and
  //     closed after it, so that they take turns on one descriptor, all
  //     writing through shared_buffer.
  // first_shared is stream_count while every stream has a file of its own.
  // The first open that fails gives up the file of the stream before it,
  // whose descriptor and buffer then become the shared ones.
  uint32_t first_shared = stream_count;
  char* shared_buffer = nullptr;
  for (uint32_t i = 0; i < stream_count; ++i) {
    names[i] = stream_file_name(in_path, i);
    if (names[i] == nullptr) fatal("malloc");
    errno = 0;
    std::FILE* out = std::fopen(names[i], "wb");
    if (out == nullptr && out_of_files(errno) && first_shared == stream_count && i > 0) {
      first_shared = i - 1;
      shared_buffer = buffers[first_shared];
      if (std::fclose(files[first_shared]) != 0) fatal_sys("fclose");
      files[first_shared] = nullptr;
      out = std::fopen(names[i], "wb");
    }
    if (out == nullptr) fatal_sys("fopen output");
    if (std::printf("%d: %s %u bytes\n", static_cast<int>(i), names[i], totals.kept[i]) < 0)
      fatal_sys("printf");
    if (i < first_shared) {
      buffers[i] = give_buffer(out, buffer_size);
      if (buffers[i] == nullptr) fatal("malloc");
      files[i] = out;
    } else if (std::fclose(out) != 0) {
      fatal_sys("fclose");
    }
  }

  // ---- Chunk chain
  while (chunk_size != 0) {
    const uint32_t type = get_32_be(in);
    const uint32_t next_chunk_size = get_32_be(in);
    if (type != data_chunk_type) fatal("expected 0x03 chunk");
    const uint32_t sum = read_slice_sizes(in, slice_sizes, stream_count);
    position += 8 + uint64_t{4} * stream_count;
    if (chunk_size != 4 * stream_count + 8 + sum) {
      std::fprintf(stderr, "offset = %" PRIx64 " size (from previous) = %x\n", position,
                   chunk_size);
      fatal("size doesn't match calculated");
    }
    for (uint32_t i = 0; i < stream_count; ++i) {
      if (slice_sizes[i] == 0) continue;
      std::FILE* out = files[i];
      if (i >= first_shared) {
        out = reopen_shared(names[i], shared_buffer, buffer_size);
        if (out == nullptr) fatal_sys("fopen output");
      }
      dump_here(in, out, slice_sizes[i]);
      if (i >= first_shared && std::fclose(out) != 0) fatal_sys("fclose");
      written[i] += slice_sizes[i];
      position += slice_sizes[i];
    }
    chunk_size = next_chunk_size;
  }
  std::free(slice_sizes);

  // ---- Final check, stream by stream, and close
  for (uint32_t i = 0; i < stream_count; ++i) {
    if (written[i] != totals.kept[i]) fatal("didn't read exactly whole stream");
    if (files[i] != nullptr && std::fclose(files[i]) != 0) fatal_sys("fclose");
  }

  // ---- Done
  release_tables(stream_count, names, buffers, files, written, totals);
  if (std::fclose(in) != 0) fatal_sys("fclose");
  std::free(in_buffer);
  if (std::printf("Done!\n") < 0) fatal_sys("printf");
  return 0;
}
