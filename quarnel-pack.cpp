// SPDX-License-Identifier: MIT
// quarnel-pack: makes a container of the files given, stream i from FILE i,
// which Quarnel splits back into exactly those files.
//
// Each chunk carries at most the slice size of every stream (--slice,
// 65536 bytes by default), chunk after chunk, until every stream is used
// up; a stream used up carries empty slices. The header is zero but for
// the stream count. The bytes depend on the files' contents and the slice
// size alone: not on their names, their times or the machine.
//
// What the format cannot carry is refused before anything is written, with
// one report that names the file and the reason. The container is written
// to a temporary file beside it and put in its place only once it is whole
// and closed; at any failure, SIGINT and SIGTERM included, the temporary
// file is removed and a container that was there before is left as it was.
//
// Exit status: 0 once the container is in place; 1 at a refusal or a
// failure, reported on standard error; 2 for a usage error.
#include "companion.h"
#include "container.h"
#include "platform.h"
#include "progress.h"
#include "util.h"

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

const option_row options[] = {
    {"--slice", "BYTES", "the most bytes of each stream in one chunk (default 65536)"},
    {"--force", nullptr, "replace a CONTAINER that exists"},
    {"-o", "CONTAINER", "the container to write; - for standard output", true},
};

const command_table command = {
    "quarnel-pack",
    QUARNEL_VERSION,
    "FILE...",
    "Makes a Quarnel container of the files given, stream i from FILE i, that\n"
    "Quarnel splits back into exactly those files. The container is written\n"
    "beside CONTAINER under another name and put in its place once whole.\n",
    "Exit status: 0 made, 1 at a refusal or a failure (reported on standard\n"
    "error), 2 for a usage error.\n",
    options,
    sizeof options / sizeof *options,
};

constexpr uint32_t default_slice = 65536;

// The container is written through one buffer of this size, one write
// each time it is full; the slices are read into it where they go.
constexpr size_t output_buffer_size = size_t{1} << 20;

// Slices this long or longer are read straight into the output's buffer;
// shorter ones through a buffer of each file's own, within a budget shared
// by all files, so that small slices do not cost a read each.
constexpr uint32_t direct_read_from = 65536;
constexpr size_t input_budget = size_t{16} << 20;
constexpr size_t input_buffer_max = size_t{256} << 10;

// One file, one stream. Every file is open from the first chunk to its
// last slice, unless the process may open fewer files than that: then the
// file that would not open, and every one after it, is opened around each
// of its slices, at the position its next slice starts.
struct input {
  const char* path = nullptr;
  uint32_t size = 0;
  std::FILE* file = nullptr;
  char* buffer = nullptr;
  bool reopened = false;
  // Bytes of the file put into the container so far.
  uint32_t read = 0;
};

// The run, for the reports, which remove the temporary file first.
struct run_state {
  input* inputs = nullptr;
  uint32_t count = 0;
  uint32_t slice = default_slice;
  const char* container = nullptr;
  // The temporary file and its name; null where the container goes to
  // standard output.
  char* temporary = nullptr;
  std::FILE* out = nullptr;
  char* buffer = nullptr;
  size_t used = 0;
  uint64_t written = 0;
  uint64_t done = 0;
  progress_line progress;
};
run_state run;

// SIGINT or SIGTERM, once one has come; the run stops at its next slice.
volatile std::sig_atomic_t stop_signal = 0;

extern "C" void note_signal(int number) {
  stop_signal = number;
}

// ---- Reports

// Closes and removes the temporary file, if there is one, so that nothing
// half made is left; a container that was there before is not touched.
void remove_temporary() {
  if (run.out != nullptr && run.temporary != nullptr) std::fclose(run.out);
  run.out = nullptr;
  if (run.temporary != nullptr) std::remove(run.temporary);
}

// A refusal or a failure about one file: "site: NAME: reason", once the
// temporary file is removed, and exit status 1.
#define REFUSE(name, reason) refuse(__FILE__, __LINE__, __func__, name, reason)

[[noreturn]] void refuse(const char* file, int line, const char* function, const char* name,
                         const char* reason) {
  remove_temporary();
  erase_status();
  std::fprintf(stderr, "%s:%d:%s: %s: %s\n", file, line, function, name, reason);
  std::exit(1);
}

// A call that failed on one file: "site:word NAME: error text", once the
// temporary file is removed, and exit status 1.
#define FAILED(word, name, error) failed(__FILE__, __LINE__, __func__, word, name, error)

[[noreturn]] void failed(const char* file, int line, const char* function, const char* word,
                         const char* name, int error) {
  remove_temporary();
  erase_status();
  std::fprintf(stderr, "%s:%d:%s:%s %s: %s\n", file, line, function, word, name,
               std::strerror(error != 0 ? error : EIO));
  std::exit(1);
}

const char* container_name() {
  return run.temporary != nullptr ? run.container : "standard output";
}

// Stops at a signal that came: the temporary file is removed, and the
// signal ends the process as it would have without a handler.
void stop_if_signalled() {
  if (stop_signal == 0) return;
  const int number = stop_signal;
  remove_temporary();
  erase_status();
  std::signal(number, SIG_DFL);
  std::raise(number);
  std::exit(1);
}

// ---- Arguments

// BYTES: decimal, or hexadecimal after 0x, from 1 to 4294967295.
bool read_slice_size(const char* text, uint32_t& size) {
  if (text[0] < '0' || text[0] > '9') return false;
  errno = 0;
  char* end = nullptr;
  const unsigned long long value = std::strtoull(text, &end, 0);
  if (errno != 0 || *end != '\0' || value == 0 || value > UINT32_MAX) return false;
  size = static_cast<uint32_t>(value);
  return true;
}

// ---- The container's layout

// The size of stream i's slice in chunk k.
uint32_t slice_size(const input& in, uint64_t k) {
  const uint64_t start = k * run.slice;
  if (start >= in.size) return 0;
  const uint64_t left = in.size - start;
  return left < run.slice ? static_cast<uint32_t>(left) : run.slice;
}

// The size of chunk k, in 64 bits; 0 past the last chunk.
uint64_t chunk_size(uint64_t k, uint64_t chunks) {
  if (k >= chunks) return 0;
  uint64_t size = 8 + uint64_t{4} * run.count;
  for (uint32_t i = 0; i < run.count; ++i) size += slice_size(run.inputs[i], k);
  return size;
}

// The container's length in bytes: the header, the first chunk's size,
// the stream size table with its end and zero words, then every chunk's
// type, size and slice sizes, and every file's bytes.
uint64_t container_length(uint64_t chunks, uint64_t total) {
  const uint64_t table = 4 + uint64_t{4} * run.count + 4 * (1 + zero_words_after_table);
  return header_size + table + chunks * (8 + uint64_t{4} * run.count) + total;
}

// ---- Writing

void write_out() {
  if (run.used == 0) return;
  errno = 0;
  if (std::fwrite(run.buffer, 1, run.used, run.out) != run.used)
    FAILED("fwrite", container_name(), errno);
  run.used = 0;
}

void put_word(uint32_t value) {
  if (output_buffer_size - run.used < 4) write_out();
  write_32_be(value, reinterpret_cast<unsigned char*>(run.buffer + run.used));
  run.used += 4;
  run.written += 4;
}

// Opens a file that is opened around each of its slices, at its next
// slice.
std::FILE* reopen(input& in) {
  std::FILE* file = std::fopen(in.path, "rb");
  if (file == nullptr) FAILED("fopen", in.path, errno);
  if (in.read != 0) {
    errno = 0;
    if (!seek_input(file, in.read) &&
        (in.read > INT32_MAX || std::fseek(file, static_cast<long>(in.read), SEEK_SET) != 0))
      FAILED("fseek", in.path, errno);
  }
  return file;
}

// Reads the next size bytes of the file into the container, and, with its
// last slice, makes sure the file ends there: a file that is shorter or
// longer than it was when it was measured would make a container whose
// table is wrong.
void copy_slice(input& in, uint32_t size) {
  std::FILE* file = in.reopened ? reopen(in) : in.file;
  uint32_t copied = 0;
  while (copied < size) {
    if (run.used == output_buffer_size) write_out();
    size_t piece = output_buffer_size - run.used;
    if (piece > size - copied) piece = size - copied;
    errno = 0;
    const size_t got = std::fread(run.buffer + run.used, 1, piece, file);
    if (got != piece) {
      if (std::ferror(file)) FAILED("fread", in.path, errno);
      REFUSE(in.path, "changed size while it was packed: it is shorter");
    }
    run.used += got;
    copied += static_cast<uint32_t>(got);
    run.written += got;
    run.done += got;
    advance_progress(run.progress, run.written, run.done);
  }
  in.read += size;
  if (in.read == in.size) {
    if (std::fgetc(file) != EOF) REFUSE(in.path, "changed size while it was packed: it is longer");
    if (std::ferror(file)) FAILED("fread", in.path, errno);
  }
  if (in.reopened || in.read == in.size) {
    if (std::fclose(file) != 0) FAILED("fclose", in.path, errno);
    if (!in.reopened) in.file = nullptr;
  }
}

// Opens every file for reading. Where the files run out, the one before
// gives its descriptor up, and from there on each file is opened around
// each of its slices.
void open_inputs() {
  raise_open_file_limit(run.count);
  size_t buffer_size = run.count == 0 ? 0 : input_budget / run.count / page_size * page_size;
  if (buffer_size > input_buffer_max) buffer_size = input_buffer_max;
  if (buffer_size < page_size) buffer_size = page_size;
  bool reopening = false;
  for (uint32_t i = 0; i < run.count; ++i) {
    input& in = run.inputs[i];
    if (reopening) {
      in.reopened = true;
      continue;
    }
    errno = 0;
    in.file = std::fopen(in.path, "rb");
    if (in.file == nullptr && out_of_files(errno) && i > 0) {
      input& giver = run.inputs[i - 1];
      if (std::fclose(giver.file) != 0) FAILED("fclose", giver.path, errno);
      giver.file = nullptr;
      giver.reopened = true;
      in.reopened = true;
      reopening = true;
      continue;
    }
    if (in.file == nullptr) FAILED("fopen", in.path, errno);
    skip_locking(in.file);
    if (run.slice >= direct_read_from) {
      std::setvbuf(in.file, nullptr, _IONBF, 0);
    } else {
      in.buffer = page_aligned_alloc(buffer_size);
      if (in.buffer != nullptr) std::setvbuf(in.file, in.buffer, _IOFBF, buffer_size);
    }
  }
}

// Makes the temporary file beside the container: its name and ".partial",
// and a number where that name is taken.
void open_temporary() {
  const size_t size = std::strlen(run.container) + 24;
  run.temporary = static_cast<char*>(std::malloc(size));
  if (run.temporary == nullptr) fatal("malloc");
  for (unsigned n = 0;; ++n) {
    if (n == 0) {
      std::snprintf(run.temporary, size, "%s.partial", run.container);
    } else {
      std::snprintf(run.temporary, size, "%s.partial%u", run.container, n);
    }
    bool regular = false;
    uint64_t length = 0;
    const char* call = nullptr;
    if (!file_size(run.temporary, regular, length, call)) break;
  }
  run.out = std::fopen(run.temporary, "wb");
  if (run.out == nullptr) {
    const int error = errno;
    std::free(run.temporary);
    run.temporary = nullptr;
    FAILED("fopen", run.container, error);
  }
}

}  // namespace

int main(int argc, char** argv) {
  const unsigned guarded = guard_standard_descriptors();
  const bool binary = binary_standard_streams();
  const command_line line = read_command_line(command, argc, argv);
  if (line.values[0] != nullptr && !read_slice_size(line.values[0], run.slice))
    usage_error(command, "not a slice size from 1 to 4294967295", line.values[0]);
  const bool force = line.values[1] != nullptr;
  run.container = line.values[2];
  const bool to_standard_output = std::strcmp(run.container, "-") == 0;

  // ---- Refusals, before anything is written
  if (line.operand_count > static_cast<int>(max_streams))
    REFUSE(line.operands[max_streams], "more than 999 files: a container holds 999 streams");
  run.count = static_cast<uint32_t>(line.operand_count);
  bool regular = false;
  uint64_t size = 0;
  const char* call = nullptr;
  if (!to_standard_output && !force && file_size(run.container, regular, size, call))
    REFUSE(run.container, "exists already: --force replaces it");
  if (to_standard_output && (guarded & 2u) != 0) FAILED("fwrite", "standard output", EBADF);
  // Text mode would change the container's bytes on their way out.
  if (to_standard_output && !binary)
    REFUSE("standard output", "this build writes it in text mode: give -o CONTAINER");
  run.inputs = static_cast<input*>(std::calloc(run.count == 0 ? 1 : run.count, sizeof(input)));
  if (run.inputs == nullptr) fatal("malloc");
  uint64_t chunks = 0;
  for (uint32_t i = 0; i < run.count; ++i) {
    input& in = run.inputs[i];
    in = input{};
    in.path = line.operands[i];
    if (!to_standard_output && same_file(in.path, run.container))
      REFUSE(in.path, "is the container");
    if (!file_size(in.path, regular, size, call)) FAILED(call, in.path, errno);
    if (!regular)
      REFUSE(in.path, "not a regular file: the container's table needs its size beforehand");
    if (size == 0) REFUSE(in.path, "empty: a stream of 0 bytes would end the stream size table");
    if (size > UINT32_MAX) REFUSE(in.path, "4 GiB or more: a stream's size must fit in 32 bits");
    in.size = static_cast<uint32_t>(size);
    const uint64_t needs = (size + run.slice - 1) / run.slice;
    if (needs > chunks) chunks = needs;
  }
  // The first chunk is the largest: every stream has a slice in it.
  if (chunk_size(0, chunks) > UINT32_MAX)
    REFUSE(run.container,
           "a chunk would not fit its 32-bit size: fewer files or a smaller --slice would");

  // ---- The output, then the files
  run.buffer = page_aligned_alloc(output_buffer_size);
  if (run.buffer == nullptr) fatal("malloc");
  if (to_standard_output) {
    run.out = stdout;
  } else {
    // The handlers come first: a signal between the temporary file's
    // making and theirs would leave it behind.
    std::signal(SIGINT, note_signal);
    std::signal(SIGTERM, note_signal);
    open_temporary();
  }
  std::setvbuf(run.out, nullptr, _IONBF, 0);
  skip_locking(run.out);
  open_inputs();
  uint64_t total = 0;
  for (uint32_t i = 0; i < run.count; ++i) total += run.inputs[i].size;
  run.progress = start_progress(total, 0);
  // The temporary file is given the container's room at once: in a new
  // file, the blocks that its writes would otherwise allocate one at a time
  // cost about a fifth of the run on large slices and a tenth on small
  // ones. A failure removes the file, and what was reserved with it.
  if (run.temporary != nullptr) reserve_space(run.out, container_length(chunks, total));

  // ---- Header, first chunk size, stream size table and its zero words
  std::memset(run.buffer, 0, header_size);
  write_32_be(run.count, reinterpret_cast<unsigned char*>(run.buffer + stream_count_at));
  run.used = header_size;
  run.written = header_size;
  put_word(static_cast<uint32_t>(chunk_size(0, chunks)));
  for (uint32_t i = 0; i < run.count; ++i) put_word(run.inputs[i].size);
  for (int i = 0; i < 1 + zero_words_after_table; ++i) put_word(0);

  // ---- Chunks
  for (uint64_t k = 0; k < chunks; ++k) {
    put_word(data_chunk_type);
    put_word(static_cast<uint32_t>(chunk_size(k + 1, chunks)));
    for (uint32_t i = 0; i < run.count; ++i) put_word(slice_size(run.inputs[i], k));
    for (uint32_t i = 0; i < run.count; ++i) {
      const uint32_t slice = slice_size(run.inputs[i], k);
      if (slice != 0) copy_slice(run.inputs[i], slice);
      stop_if_signalled();
    }
  }

  // ---- The container closed, and put in its place
  write_out();
  stop_if_signalled();
  errno = 0;
  const int closed = std::fclose(run.out);
  run.out = nullptr;
  if (closed != 0) FAILED("fclose", container_name(), errno);
  if (run.temporary != nullptr && !replace_file(run.temporary, run.container))
    FAILED("rename", run.container, errno);
  std::free(run.temporary);
  for (uint32_t i = 0; i < run.count; ++i) std::free(run.inputs[i].buffer);
  std::free(run.inputs);
  std::free(run.buffer);
  erase_status();
  return 0;
}
