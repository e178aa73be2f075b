// SPDX-License-Identifier: MIT
// quarnel-extract: writes the streams asked for of a container, each into a
// file of its own or one of them to standard output, in one pass over the
// container that makes every check Quarnel makes.
//
// The reader library (quarnel_reader.h) walks the chain and makes the
// checks, Quarnel's, in Quarnel's order and with its report texts; main
// reports each fault it returns under main's own site. Where the input can
// seek, only the chunk headers and the slices asked for are read; where it
// cannot (a pipe, a FIFO), every byte is read, and those of the streams not
// asked for are thrown away.
//
// Each output gets what Quarnel's file of its stream would hold: the whole
// stream where the container is whole, and at a fault what Quarnel's copy
// wrote before it, which for a slice that the input's end cuts short is its
// whole 2048-byte pieces before the cut.
//
// Exit status: 0 once the whole container is checked and every stream
// asked for is written; 1 at the first fault, reported on standard error;
// 2 for a usage error, or for a stream the container does not have, which
// is known, and said, once its table is read.
#include "companion.h"
#include "container.h"
#include "platform.h"
#include "progress.h"
#include "quarnel_reader.h"
#include "util.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

const option_row options[] = {
    {"--offset", "OFFSET", "where the container starts in the file, read as Quarnel reads it"},
};

const command_table command = {
    "quarnel-extract",
    QUARNEL_VERSION,
    "CONTAINER INDEX[:FILE]...",
    "Writes the streams asked for of a Quarnel container: stream INDEX into\n"
    "FILE, or to standard output for a bare INDEX or INDEX:- (one stream at\n"
    "most). CONTAINER - is standard input. The whole container is checked as\n"
    "Quarnel checks it, with its reports; only what is asked for is written.\n",
    "Exit status: 0 whole and written, 1 at the first fault (reported on\n"
    "standard error), 2 for a usage error or a stream the container lacks.\n",
    options,
    sizeof options / sizeof *options,
};

// Quarnel's copy moves a slice in pieces of this many bytes from the
// slice's start, each read whole before it is written: where the input's
// end cuts a slice short, its stream file holds the whole pieces before
// the cut.
constexpr uint32_t copy_piece = 2048;

// Output buffers: each output writes through one of its own, up to 1 MiB
// and within a budget shared by all, a page at least. Slices are read into
// it where they lie and written once it is full, one write per buffer.
constexpr size_t output_budget = size_t{8} << 20;
constexpr size_t output_buffer_max = size_t{1} << 20;

// One stream asked for, and where it goes.
struct output {
  uint32_t stream = 0;
  // The index as given, for the report of one the container lacks.
  const char* index_text = nullptr;
  // Its place on the command line, which orders outputs of one stream
  // value (indices past any container) as they were given.
  int place = 0;
  // The file's path; null for standard output.
  const char* path = nullptr;
  std::FILE* file = nullptr;
  // The file's device and number, where the platform tells them.
  bool identified = false;
  uint64_t device = 0;
  uint64_t number = 0;
  // The stream's total, reserved in a file named for it, which a fault
  // gives back past what was written.
  uint64_t reserved = 0;
  char* buffer = nullptr;
  size_t size = 0;
  size_t used = 0;
};

// The run: the outputs in stream order, and the reader.
struct run_state {
  output* outputs = nullptr;
  uint32_t count = 0;
  quarnel_reader* reader = nullptr;
  progress_line progress;
  // Bytes of the streams asked for copied so far, for the progress line.
  uint64_t done = 0;
};
run_state run;

const char* name_of(const output& out) {
  return out.path != nullptr ? out.path : "standard output";
}

// ---- Ending at a fault

// Writes out what every output holds in its buffer and closes its file, so
// that each output keeps what was copied before a fault, except the one
// given, whose write has failed. A failure here is not reported: the fault
// that ends the run is.
void keep_what_was_copied(const output* failed) {
  for (uint32_t k = 0; k < run.count; ++k) {
    output& out = run.outputs[k];
    if (out.file == nullptr) continue;
    if (&out != failed && out.used != 0) std::fwrite(out.buffer, 1, out.used, out.file);
    out.used = 0;
    if (out.reserved != 0) release_reserved_space(out.file);
    std::fclose(out.file);
    out.file = nullptr;
  }
}

// Reports the fault as Quarnel reports it, under the site of the call that
// met it, once the outputs hold what was copied, and exits with status 1. A
// chunk size that does not add up is preceded by Quarnel's diagnostic line.
#define REPORT_FAULT(fault) report_fault(__FILE__, __LINE__, __func__, fault)

[[noreturn]] void report_fault(const char* file, int line, const char* function,
                               const quarnel_fault* fault) {
  keep_what_was_copied(nullptr);
  erase_status();
  char report[512];
  fault_report(report, sizeof report, file, line, function, fault);
  print_fault_report(report, fault);
  std::exit(1);
}

// Reports an output that failed, as "site:word NAME: error text", once the
// other outputs hold what was copied, and exits with status 1.
#define OUTPUT_FAULT(word, out, error) output_fault(__FILE__, __LINE__, __func__, word, out, error)

[[noreturn]] void output_fault(const char* file, int line, const char* function, const char* word,
                               output& out, int error) {
  keep_what_was_copied(&out);
  erase_status();
  std::fprintf(stderr, "%s:%d:%s:%s %s: %s\n", file, line, function, word, name_of(out),
               std::strerror(error));
  std::exit(1);
}

// ---- The outputs

// Writes out what the output's buffer holds.
void write_out(output& out) {
  if (out.used == 0) return;
  errno = 0;
  if (std::fwrite(out.buffer, 1, out.used, out.file) != out.used)
    OUTPUT_FAULT("fwrite", out, errno != 0 ? errno : EIO);
  out.used = 0;
}

// Copies the stream's slice of the current chunk, size bytes from position,
// into its output. The slice is read into the buffer where there is room;
// but for the slice's last piece, each read is a whole number of Quarnel's
// pieces, so that a read cut short by the input's end keeps exactly what
// Quarnel keeps. Where the input is read through, reads are no longer than
// the progress line's look, so that the clock is read while a pipe is slow.
void copy_slice(output& out, uint32_t size, uint64_t position, size_t longest_read) {
  uint32_t copied = 0;
  while (copied < size) {
    const uint32_t left = size - copied;
    size_t piece = out.size - out.used;
    if (piece > longest_read) piece = longest_read;
    if (piece >= left) {
      piece = left;
    } else {
      piece -= piece % copy_piece;
      if (piece == 0) {
        write_out(out);
        continue;
      }
    }
    size_t got = 0;
    if (quarnel_reader_read_slice(run.reader, out.stream, out.buffer + out.used, piece, &got) !=
        QUARNEL_OK) {
      // copied is a whole number of pieces: only the last read of a slice
      // is not, and it does not come up short.
      const uint64_t reached = copied + uint64_t{got};
      out.used += static_cast<size_t>(reached - reached % copy_piece - copied);
      REPORT_FAULT(quarnel_reader_fault(run.reader));
    }
    if (got == 0) break;
    out.used += got;
    copied += static_cast<uint32_t>(got);
    run.done += got;
    if (out.used == out.size) write_out(out);
    advance_progress(run.progress, position + copied, run.done);
  }
}

// ---- Arguments

// Reads "INDEX", "INDEX:-" or "INDEX:FILE" into out; false where the text
// is none of them. An index is decimal digits; one too large for any
// container is kept as max_streams, which no container has.
bool read_output(const char* text, output& out) {
  out.index_text = text;
  const char* colon = std::strchr(text, ':');
  const char* end = colon != nullptr ? colon : text + std::strlen(text);
  if (end == text) return false;
  uint32_t index = 0;
  for (const char* c = text; c != end; ++c) {
    if (*c < '0' || *c > '9') return false;
    index = index * 10 + static_cast<uint32_t>(*c - '0');
    if (index > max_streams) index = max_streams;
  }
  out.stream = index;
  if (colon == nullptr || std::strcmp(colon + 1, "-") == 0) return true;
  if (colon[1] == '\0') return false;
  out.path = colon + 1;
  return true;
}

// Whether two texts read by read_output give one index: their digits, the
// leading zeros passed over, are the same. Indices too large for any
// container are kept as one value, so only the texts tell them apart.
bool same_index(const char* a, const char* b) {
  while (*a == '0') ++a;
  while (*b == '0') ++b;
  for (; *a >= '0' && *a <= '9'; ++a, ++b)
    if (*a != *b) return false;
  return *b < '0' || *b > '9';
}

int by_stream(const void* a, const void* b) {
  const output& first = *static_cast<const output*>(a);
  const output& second = *static_cast<const output*>(b);
  if (first.stream != second.stream) return first.stream < second.stream ? -1 : 1;
  return first.place < second.place ? -1 : first.place > second.place ? 1 : 0;
}

// The last part of a path, the name inside its folder.
const char* name_in_folder(const char* path) {
  const char* last = std::strrchr(path, '/');
#ifdef _WIN32
  const char* back = std::strrchr(path, '\\');
  if (back != nullptr && (last == nullptr || back > last)) last = back;
#endif
  return last == nullptr ? path : last + 1;
}

// The folder part of a path, "." for a bare name, in memory of its own
// (std::free).
char* folder_of(const char* path) {
  const char* name = name_in_folder(path);
  const char* from = name == path ? "." : path;
  const size_t length = name == path       ? 1
                        : name - path == 1 ? 1
                                           : static_cast<size_t>(name - path - 1);
  char* folder = static_cast<char*>(std::malloc(length + 1));
  if (folder == nullptr) fatal("malloc");
  std::memcpy(folder, from, length);
  folder[length] = '\0';
  return folder;
}

// Whether two paths name one file: the same file where both exist, or
// where one does not exist yet, the same name in the same folder ("out"
// and "./out"), which the file would be once created.
bool names_one_file(const char* a, const char* b) {
  if (same_file(a, b)) return true;
  const char* name = name_in_folder(a);
  if (std::strcmp(name, name_in_folder(b)) != 0 || std::strcmp(name, "") == 0 ||
      std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0)
    return false;
  char* first = folder_of(a);
  char* second = folder_of(b);
  const bool same = same_file(first, second);
  std::free(first);
  std::free(second);
  return same;
}

// Reads every INDEX[:FILE] and refuses what cannot be written: a text that
// is none, two streams for standard output, a stream asked for twice, one
// file named twice, and the container named as a file. The outputs are
// left in stream order, in which the reader gives the slices.
void read_outputs(const char* container, char** texts, int count) {
  run.outputs = static_cast<output*>(std::calloc(static_cast<size_t>(count), sizeof(output)));
  if (run.outputs == nullptr) fatal("malloc");
  run.count = static_cast<uint32_t>(count);
  bool standard_output = false;
  for (int k = 0; k < count; ++k) {
    output& out = run.outputs[k];
    out = output{};
    out.place = k;
    if (!read_output(texts[k], out)) usage_error(command, "not INDEX or INDEX:FILE", texts[k]);
    if (out.path == nullptr) {
      if (standard_output) usage_error(command, "two streams for standard output", out.index_text);
      standard_output = true;
    } else if (std::strcmp(container, "-") != 0 && names_one_file(out.path, container)) {
      usage_error(command, "the container named as an output", out.path);
    }
    for (int j = 0; j < k; ++j) {
      const output& before = run.outputs[j];
      if (same_index(before.index_text, out.index_text))
        usage_error(command, "stream asked for twice", out.index_text);
      if (out.path != nullptr && before.path != nullptr && names_one_file(out.path, before.path))
        usage_error(command, "one file named twice", out.path);
    }
  }
  std::qsort(run.outputs, run.count, sizeof(output), by_stream);
}

// Two names that the checks of the arguments could not tell for one file,
// as a link to a file that did not exist yet: once the files are open,
// their file numbers tell, where the platform gives them. Refused before a
// byte is written into them.
void refuse_one_file_twice() {
  for (uint32_t k = 0; k < run.count; ++k) {
    output& out = run.outputs[k];
    if (out.path == nullptr || !file_identity(out.file, out.device, out.number)) continue;
    out.identified = true;
    for (uint32_t j = 0; j < k; ++j) {
      const output& before = run.outputs[j];
      if (before.identified && before.device == out.device && before.number == out.number) {
        const char* path = out.place > before.place ? out.path : before.path;
        keep_what_was_copied(nullptr);
        usage_error(command, "one file named twice", path);
      }
    }
  }
}

// Creates or empties every output's file, or takes standard output, each
// unbuffered, writing through a buffer of the run's own. A file is given
// the room for its stream's total at once: in a new file, the blocks that
// its writes would otherwise allocate one at a time cost about a fifth of
// the copy.
void open_outputs(unsigned guarded) {
  size_t size = output_budget / run.count / page_size * page_size;
  if (size > output_buffer_max) size = output_buffer_max;
  if (size < page_size) size = page_size;
  // Started without a standard output, which guard_standard_descriptors
  // gave the null device, a stream's bytes would be lost there: refused
  // before any file is made.
  for (uint32_t k = 0; k < run.count; ++k) {
    if (run.outputs[k].path == nullptr && (guarded & 2u) != 0)
      OUTPUT_FAULT("fopen output", run.outputs[k], EBADF);
  }
  for (uint32_t k = 0; k < run.count; ++k) {
    output& out = run.outputs[k];
    if (out.path == nullptr) {
      out.file = stdout;
    } else {
      out.file = std::fopen(out.path, "wb");
      if (out.file == nullptr) OUTPUT_FAULT("fopen output", out, errno);
      out.reserved = quarnel_reader_stream_total(run.reader, out.stream);
      reserve_space(out.file, out.reserved);
    }
    std::setvbuf(out.file, nullptr, _IONBF, 0);
    skip_locking(out.file);
    out.buffer = page_aligned_alloc(size);
    if (out.buffer == nullptr) fatal("malloc");
    out.size = size;
  }
  refuse_one_file_twice();
}

}  // namespace

int main(int argc, char** argv) {
  const unsigned guarded = guard_standard_descriptors();
  const bool binary = binary_standard_streams();
  std::setvbuf(stdout, nullptr, _IONBF, 0);
  const command_line line = read_command_line(command, argc, argv);
  if (line.operand_count == 0) usage_error(command, "no container given", nullptr);
  if (line.operand_count == 1) usage_error(command, "no stream asked for", nullptr);
  const char* container = line.operands[0];
  read_outputs(container, line.operands + 1, line.operand_count - 1);
  // Text mode would change a stream's bytes on their way in or out.
  if (!binary && std::strcmp(container, "-") == 0)
    fatal("standard input: this build reads it in text mode: give CONTAINER as a file");
  for (uint32_t k = 0; k < run.count; ++k) {
    if (!binary && run.outputs[k].path == nullptr)
      fatal("standard output: this build writes it in text mode: give INDEX:FILE");
  }

  // ---- The input, and the container's start inside it
  // An offset that does not read is reported once the input is open, as
  // Quarnel reports it.
  const char* offset_text = line.values[0];
  int32_t offset = 0;
  quarnel_fault offset_fault{};
  const bool offset_reads =
      offset_text == nullptr || read_offset(offset_text, offset, offset_fault);
  run.reader = quarnel_reader_new();
  if (run.reader == nullptr) fatal("malloc");
  const int has_offset = offset_text != nullptr && offset_reads ? 1 : 0;
  const int opened = std::strcmp(container, "-") == 0
                         ? quarnel_reader_open_file(run.reader, stdin, has_offset, offset)
                         : quarnel_reader_open_path(run.reader, container, has_offset, offset);
  if (opened != QUARNEL_OK) REPORT_FAULT(quarnel_reader_fault(run.reader));
  if (!offset_reads) REPORT_FAULT(&offset_fault);

  // ---- Header, stream size table and count checks, then the streams asked
  if (quarnel_reader_read_table(run.reader) != QUARNEL_OK)
    REPORT_FAULT(quarnel_reader_fault(run.reader));
  const uint32_t stream_count = quarnel_reader_stream_count(run.reader);
  uint64_t total = 0;
  for (uint32_t k = 0; k < run.count; ++k) {
    if (run.outputs[k].stream >= stream_count)
      usage_error(command, "no such stream in the container", run.outputs[k].index_text);
    total += quarnel_reader_stream_total(run.reader, run.outputs[k].stream);
  }
  open_outputs(guarded);

  // ---- Chunk chain, the slices asked for copied, and the final check
  uint64_t length = 0;
  const bool seeks = quarnel_reader_input_length(run.reader, &length) != 0;
  const size_t longest_read = seeks ? output_buffer_max : progress_look_every;
  run.progress = start_progress(total, quarnel_reader_start(run.reader));
  quarnel_chunk chunk{};
  int status;
  while ((status = quarnel_reader_next_chunk(run.reader, &chunk)) == QUARNEL_OK) {
    for (uint32_t k = 0; k < run.count; ++k) {
      output& out = run.outputs[k];
      const uint32_t size = quarnel_reader_slice_size(run.reader, out.stream);
      if (size != 0)
        copy_slice(out, size, quarnel_reader_slice_position(run.reader, out.stream), longest_read);
    }
    advance_progress(run.progress, chunk.slices_position + chunk.slice_bytes, run.done);
  }
  if (status != QUARNEL_END) REPORT_FAULT(quarnel_reader_fault(run.reader));

  // ---- Every output written and closed, then the input
  for (uint32_t k = 0; k < run.count; ++k) {
    output& out = run.outputs[k];
    write_out(out);
    errno = 0;
    const int closed = std::fclose(out.file);
    out.file = nullptr;
    if (closed != 0) OUTPUT_FAULT("fclose", out, errno != 0 ? errno : EIO);
    std::free(out.buffer);
  }
  if (quarnel_reader_close(run.reader) != QUARNEL_OK)
    REPORT_FAULT(quarnel_reader_fault(run.reader));
  quarnel_reader_free(run.reader);
  std::free(run.outputs);
  erase_status();
  return 0;
}
