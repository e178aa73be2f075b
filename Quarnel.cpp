// SPDX-License-Identifier: MIT
// Quarnel: splits an interleaved multi-stream container into one file per
// stream, checking the container strictly in a single front-to-back pass.
// The container's format is described at the top of container.h.
//
// main is the run from start to end, and makes every report of the run
// itself; the helpers above it do the work between two reports and return
// what main needs to decide. What only some platforms offer is in
// platform.h, whose guard of the standard descriptors, which runs before
// anything can be reported, is the one step that reports its own failure.
#include "container.h"
#include "platform.h"
#include "progress.h"
#include "util.h"

#include <cerrno>
#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

// ---- Helpers of main -----------------------------------------------------------

namespace {

// Buffers: the input reads 256 KiB per call; the stream files share a budget,
// each taking up to 256 KiB and never less than 16 KiB. Sizes that stay
// within a core's cache copy faster than larger ones.
constexpr size_t input_buffer_size = size_t{256} << 10;
constexpr size_t output_budget = size_t{32} << 20;
constexpr size_t output_buffer_max = size_t{256} << 10;
constexpr size_t output_buffer_min = size_t{16} << 10;

// The buffer size for each of stream_count stream files.
size_t output_buffer_size(uint32_t stream_count) {
  size_t size =
      stream_count == 0 ? output_buffer_max : output_budget / stream_count / page_size * page_size;
  if (size > output_buffer_max) size = output_buffer_max;
  if (size < output_buffer_min) size = output_buffer_min;
  return size;
}

// Makes the stream read or write without locks, through the given buffer,
// or through the C library's own where it is null.
void set_buffer(std::FILE* stream, char* buffer, size_t size) {
  skip_locking(stream);
  if (buffer != nullptr) std::setvbuf(stream, buffer, _IOFBF, size);
}

// Gives the stream a buffer of its own and returns it. Where the memory is
// refused, it returns null and the stream keeps the C library's buffer, or
// none if that is refused too: slower, but the same bytes.
char* give_buffer(std::FILE* stream, size_t size) {
  char* buffer = page_aligned_alloc(size);
  set_buffer(stream, buffer, size);
  return buffer;
}

// One stream of the run. Every stream has a file of its own, open from its
// creation to the final check and writing through its buffer, unless the
// process may open fewer files than the run needs. Then the first open that
// runs out of files gives up the file of the stream before it, and from that
// stream on the streams share its descriptor: their `file` is null, and each
// is reopened for appending around each slice it receives and closed after
// it, all writing through the buffer of the stream that gave its file up.
struct stream_record {
  char* name = nullptr;
  std::FILE* file = nullptr;
  // The file's buffer, or null where the memory was refused and the C
  // library buffers the file itself.
  char* buffer = nullptr;
  // Bytes written, counted as they are copied: the file need not be
  // seekable, and the count must not wrap at 4 GiB.
  uint64_t written = 0;
  // The total announced by the stream size table.
  uint32_t total = 0;
  // The slice the current chunk carries.
  uint32_t slice_size = 0;
};

// Releases the table with every stream's name and buffer. The files are
// closed by then.
void release_streams(stream_table<stream_record>& table) {
  for (uint32_t i = 0; i < table.count; ++i) {
    std::free(table.streams[i].name);
    std::free(table.streams[i].buffer);
  }
  std::free(table.streams);
  table = stream_table<stream_record>{};
}

// Reopens a stream file that shares the descriptor, for appending one slice
// through the shared buffer. Returns null if it cannot be opened.
std::FILE* reopen_shared(const char* name, char* shared_buffer, size_t buffer_size) {
  std::FILE* out = std::fopen(name, "ab");
  if (out != nullptr) set_buffer(out, shared_buffer, buffer_size);
  return out;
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
  stream_table<stream_record> table;
  for (uint32_t word; (word = get_32_be(in)) != 0;) {
    if (!keep_total(table, word)) fatal("realloc");
  }

  // ---- The 15 zero words after the terminator
  for (int i = 0; i < zero_words_after_table; ++i) {
    if (get_32_be(in) != 0) fatal("expected 0 padding after...");
  }
  position += header_size + 4 * (table.entries + 1 + zero_words_after_table + 1);

  // ---- Count checks
  // Past them, the table holds exactly stream_count records.
  if (stream_count != table.entries) fatal("stream count mismatch");
  if (stream_count > max_streams) fatal("arbitrary limit of max 999 streams");
  stream_record* const streams = table.streams;
  const size_t buffer_size = output_buffer_size(stream_count);

  // ---- Stream files, each with its listing line
  raise_open_file_limit(stream_count);
  // Where the files run out, the streams share one descriptor from there on
  // (see stream_record), all writing through shared_buffer.
  char* shared_buffer = nullptr;
  for (uint32_t i = 0; i < stream_count; ++i) {
    stream_record& stream = streams[i];
    stream.name = stream_file_name(in_path, i);
    if (stream.name == nullptr) fatal("malloc");
    errno = 0;
    std::FILE* out = std::fopen(stream.name, "wb");
    if (out == nullptr && out_of_files(errno) && i > 0 && streams[i - 1].file != nullptr) {
      stream_record& giver = streams[i - 1];
      shared_buffer = giver.buffer;
      const int closed = std::fclose(giver.file);
      giver.file = nullptr;
      if (closed != 0) fatal_sys("fclose");
      out = std::fopen(stream.name, "wb");
    }
    if (out == nullptr) fatal_sys("fopen output");
    if (std::printf("%d: %s %u bytes\n", static_cast<int>(i), stream.name, stream.total) < 0)
      fatal_sys("printf");
    if (i > 0 && streams[i - 1].file == nullptr) {
      if (std::fclose(out) != 0) fatal_sys("fclose");
    } else {
      stream.buffer = give_buffer(out, buffer_size);
      stream.file = out;
    }
  }

  // ---- Chunk chain
  // The progress line (progress.h) counts stream bytes alone: the bytes
  // copied are the input's position less not_copied, the bytes before the
  // chunk chain and every chunk's header, so that a slice costs no count.
  const uint64_t chunk_header_size = 8 + uint64_t{4} * stream_count;
  uint64_t total = 0;
  for (uint32_t i = 0; i < stream_count; ++i) total += streams[i].total;
  uint64_t not_copied = position;
  progress_line progress = start_progress(total, position);
  while (chunk_size != 0) {
    const uint32_t type = get_32_be(in);
    const uint32_t next_chunk_size = get_32_be(in);
    if (type != data_chunk_type) fatal("expected 0x03 chunk");
    const uint32_t sum = set_slice_sizes(table, [in](uint32_t) { return get_32_be(in); });
    position += chunk_header_size;
    not_copied += chunk_header_size;
    if (chunk_size != 4 * stream_count + 8 + sum) {
      erase_status();
      std::fprintf(stderr, "offset = %" PRIx64 " size (from previous) = %x\n", position,
                   chunk_size);
      fatal("size doesn't match calculated");
    }
    for (uint32_t i = 0; i < stream_count; ++i) {
      stream_record& stream = streams[i];
      if (stream.slice_size == 0) continue;
      std::FILE* out = stream.file;
      if (out == nullptr) {
        out = reopen_shared(stream.name, shared_buffer, buffer_size);
        if (out == nullptr) fatal_sys("fopen output");
      }
      // A slice longer than progress_look_every goes in pieces of that
      // size, so that the clock is read while it is copied. The pieces are
      // multiples of the copy's 2048 bytes: the reads and writes are those
      // of one copy of the whole slice. Most slices are shorter and take
      // one copy.
      uint32_t left = stream.slice_size;
      if (left > progress_look_every) {
        do {
          dump_here(in, out, progress_look_every);
          left -= progress_look_every;
          position += progress_look_every;
          advance_progress(progress, position, position - not_copied);
        } while (left > progress_look_every);
      }
      dump_here(in, out, left);
      position += left;
      if (stream.file == nullptr && std::fclose(out) != 0) fatal_sys("fclose");
      stream.written += stream.slice_size;
    }
    advance_progress(progress, position, position - not_copied);
    chunk_size = next_chunk_size;
  }

  // ---- Final check, stream by stream, and close
  for (uint32_t i = 0; i < stream_count; ++i) {
    stream_record& stream = streams[i];
    if (stream.written != stream.total) fatal("didn't read exactly whole stream");
    if (stream.file != nullptr && std::fclose(stream.file) != 0) fatal_sys("fclose");
    stream.file = nullptr;
  }

  // ---- Done
  release_streams(table);
  if (std::fclose(in) != 0) fatal_sys("fclose");
  std::free(in_buffer);
  erase_status();
  if (std::printf("Done!\n") < 0) fatal_sys("printf");
  return 0;
}
