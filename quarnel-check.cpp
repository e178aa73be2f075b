// SPDX-License-Identifier: MIT
// quarnel-check: lists a container's streams and checks that it is whole,
// without writing a byte: what Quarnel would split, and where Quarnel would
// stop.
//
// The checks are Quarnel's, in Quarnel's order and with its report texts:
// the reader library (quarnel_reader.h) makes them, and main reports each
// fault it returns, under main's own site. The slices are not read: where
// the input can seek, only the chunk headers are, and a slice that would
// end past the input's end is the report Quarnel gives there; where it
// cannot (a pipe, a FIFO), every byte is read and thrown away.
//
// Exit status: 0 for a whole container, after the listing; 1 at the first
// fault, with its report on standard error and nothing on standard output
// but, with --json, the object that carries the report; 2 for a usage
// error, with nothing on standard output.
#include "companion.h"
#include "container.h"
#include "platform.h"
#include "quarnel_reader.h"
#include "util.h"

#include <cerrno>
#include <cinttypes>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// ---- The run, for its reports

// What a report needs beside the fault: with --json, the object that
// carries it on standard output names the container and its offset.
struct run_info {
  bool json = false;
  const char* path = nullptr;
  // The offset as it was read: 0 where none is given, unknown where the
  // text given is no number in range.
  bool offset_known = true;
  int32_t offset = 0;
};

// Room for every stream file's name and its escaped forms, made before
// anything is written, so that no write of a listing is followed by a
// refusal of memory halfway through it. The path itself is printed piece
// by piece, without them.
struct name_buffers {
  char* name = nullptr;
  char* json = nullptr;
  char* hex = nullptr;
};
name_buffers names;

// Length of a valid UTF-8 sequence at text, of at most left bytes; 0 where
// none starts there. Overlong forms, surrogates and code points past
// U+10FFFF are not valid.
size_t utf8_sequence(const unsigned char* text, size_t left) {
  const unsigned c = text[0];
  size_t length = 0;
  unsigned low = 0x80, high = 0xbf;
  if (c < 0x80) return 1;
  if (c >= 0xc2 && c <= 0xdf) length = 2;
  if (c >= 0xe0 && c <= 0xef) length = 3;
  if (c >= 0xf0 && c <= 0xf4) length = 4;
  if (c == 0xe0) low = 0xa0;
  if (c == 0xed) high = 0x9f;
  if (c == 0xf0) low = 0x90;
  if (c == 0xf4) high = 0x8f;
  if (length == 0 || length > left) return 0;
  if (text[1] < low || text[1] > high) return 0;
  for (size_t k = 2; k < length; ++k) {
    if (text[k] < 0x80 || text[k] > 0xbf) return 0;
  }
  return length;
}

// Writes the escaped form of the UTF-8 sequence, or the byte, at text (of
// at most left bytes) into out, which has room for seven bytes, and returns
// how many bytes of text it took. Valid UTF-8 is copied as it is, but for
// the quote and the backslash, escaped with a backslash, and the control
// characters (below 0x20, and 0x7f), escaped as \u00XX; a byte that is no
// part of valid UTF-8 is written as U+FFFD, the replacement character, and
// clears exact.
size_t json_piece(const unsigned char* text, size_t left, char* out, bool& exact) {
  const unsigned c = text[0];
  const size_t length = utf8_sequence(text, left);
  if (length == 0) {
    exact = false;
    std::memcpy(out, "\xef\xbf\xbd", 4);
    return 1;
  }
  if (c == '"' || c == '\\') {
    out[0] = '\\';
    out[1] = static_cast<char>(c);
    out[2] = '\0';
  } else if (c < 0x20 || c == 0x7f) {
    std::snprintf(out, 7, "\\u%04x", c);
  } else {
    std::memcpy(out, text, length);
    out[length] = '\0';
  }
  return length;
}

// Writes the text as a JSON string, quotes included, into out, which has
// room for six bytes for each of the text's and three more. Returns whether
// every byte was valid UTF-8, so that the caller can give the exact bytes
// beside where it was not.
bool json_string(const char* name, char* out) {
  const auto* text = reinterpret_cast<const unsigned char*>(name);
  const size_t size = std::strlen(name);
  bool exact = true;
  char piece[7];
  *out++ = '"';
  for (size_t at = 0; at < size;) {
    at += json_piece(text + at, size - at, piece, exact);
    const size_t length = std::strlen(piece);
    std::memcpy(out, piece, length);
    out += length;
  }
  *out++ = '"';
  *out = '\0';
  return exact;
}

// Writes the text's bytes in hexadecimal, two lower-case digits each, as a
// JSON string into out, which has room for two bytes for each and three.
void hex_string(const char* name, char* out) {
  const size_t size = std::strlen(name);
  out[0] = '"';
  for (size_t i = 0; i < size; ++i) {
    std::snprintf(out + 1 + 2 * i, 3, "%02x",
                  static_cast<unsigned>(static_cast<unsigned char>(name[i])));
  }
  out[2 * size + 1] = '"';
  out[2 * size + 2] = '\0';
}

// Prints the text as a JSON string, as json_string writes it, and where it
// is not valid UTF-8 then ", \"file_hex\": " and its bytes as hex_string
// writes them, a piece at a time with fputs: it needs no buffer of the
// text's size, so a path is printed even where the memory for one was
// refused. Stops at the first write that fails, and returns false then.
bool print_json_name(const char* name) {
  const auto* text = reinterpret_cast<const unsigned char*>(name);
  const size_t size = std::strlen(name);
  bool exact = true;
  char piece[7];
  if (std::fputs("\"", stdout) < 0) return false;
  for (size_t at = 0; at < size;) {
    at += json_piece(text + at, size - at, piece, exact);
    if (std::fputs(piece, stdout) < 0) return false;
  }
  if (std::fputs("\"", stdout) < 0) return false;
  if (exact) return true;
  if (std::fputs(", \"file_hex\": \"", stdout) < 0) return false;
  for (size_t i = 0; i < size; ++i) {
    std::snprintf(piece, sizeof piece, "%02x", unsigned{text[i]});
    if (std::fputs(piece, stdout) < 0) return false;
  }
  return std::fputs("\"", stdout) >= 0;
}

// Makes the buffers for names of the path's length and an underscore and
// three digits more: every stream file's name is that long. False where
// the memory is refused.
bool make_names(const char* path) {
  const size_t size = std::strlen(path) + 5;
  names.name = static_cast<char*>(std::malloc(size));
  names.json = static_cast<char*>(std::malloc(6 * size + 3));
  names.hex = static_cast<char*>(std::malloc(2 * size + 3));
  return names.name != nullptr && names.json != nullptr && names.hex != nullptr;
}

// Writes the object's first part for --json, with no line end: the
// format, the container's path as a JSON string (and its exact bytes where
// it is not valid UTF-8), the offset and whether it is whole. Stops at the
// first write that fails, and returns the name of the call that failed
// then, or nullptr.
const char* print_json_head(const run_info& run, bool ok) {
  char offset[16] = "null";
  if (run.offset_known) std::snprintf(offset, sizeof offset, "%" PRId32, run.offset);
  if (std::fputs("{\"format_version\": 1, \"file\": ", stdout) < 0 || !print_json_name(run.path))
    return "fputs";
  if (std::printf(", \"offset\": %s, \"ok\": %s", offset, ok ? "true" : "false") < 0)
    return "printf";
  return nullptr;
}

// ---- Faults

// Reports the fault as Quarnel reports it, under the site of the call that
// met it, and exits with status 1: a chunk size that does not add up is
// preceded by Quarnel's diagnostic line. With --json, standard output first
// gets the object that carries the report; a failed write of it changes
// neither the report nor the exit status.
#define REPORT_FAULT(run, fault) report_fault(__FILE__, __LINE__, __func__, run, fault)

[[noreturn]] void report_fault(const char* file, int line, const char* function,
                               const run_info& run, const quarnel_fault* fault) {
  char report[512];
  fault_report(report, sizeof report, file, line, function, fault);
  if (run.json) {
    // Six bytes at most for each byte of the report, the quotes and the end.
    char quoted[6 * sizeof report + 3];
    json_string(report, quoted);
    char at[24] = "null";
    if (fault->has_position) std::snprintf(at, sizeof at, "%" PRIu64, fault->position);
    if (print_json_head(run, false) == nullptr)
      std::printf(",\n \"error\": {\"report\": %s, \"at\": %s}}\n", quoted, at);
  }
  print_fault_report(report, fault);
  std::exit(1);
}

// ---- The listing

// What a whole container holds, for the listing: the streams' totals come
// from the reader that checked it.
struct summary {
  const char* path = nullptr;
  const quarnel_reader* streams = nullptr;
  uint32_t count = 0;
  uint64_t bytes = 0;
  uint64_t chunks = 0;
  uint64_t length = 0;
  // The input's bytes after the container's end, where the input can tell.
  bool trailing_known = false;
  uint64_t trailing = 0;
};

// Writes the text, or reports the failed write.
void print(const char* text) {
  if (std::fputs(text, stdout) < 0) fatal_sys("fputs");
}

// Appends a count with its noun, plural but for one, and the text after it
// to the line of the given size.
void append_count(char* line, size_t size, uint64_t count, const char* noun, const char* after) {
  const size_t used = std::strlen(line);
  std::snprintf(line + used, size - used, "%" PRIu64 " %s%s%s", count, noun, count == 1 ? "" : "s",
                after);
}

// Stream i's file name, in the names' buffer.
const char* stream_name(const summary& whole, uint32_t i) {
  std::snprintf(names.name, std::strlen(whole.path) + 5, "%s_%03u", whole.path, i);
  return names.name;
}

// One line per stream, "INDEX BYTES FILE" in columns, then the totals, in
// one write, and where the input holds bytes after the container, a line
// that says how many.
void print_text(const summary& whole) {
  for (uint32_t i = 0; i < whole.count; ++i) {
    if (std::printf("%3u %10u  %s\n", i, quarnel_reader_stream_total(whole.streams, i),
                    stream_name(whole, i)) < 0)
      fatal_sys("printf");
  }
  char line[160] = "";
  append_count(line, sizeof line, whole.count, "stream", ", ");
  append_count(line, sizeof line, whole.bytes, "byte", " to write, ");
  append_count(line, sizeof line, whole.chunks, "chunk", ", ");
  append_count(line, sizeof line, whole.length, "byte", " of container\n");
  if (whole.trailing_known && whole.trailing != 0) {
    append_count(line, sizeof line, whole.trailing, "byte", " after the container's end\n");
  }
  print(line);
}

// The same figures as print_text, as one JSON object: its head, a
// "streams" array of {"index", "bytes", "file"} objects, in which a name
// that is not valid UTF-8 also has "file_hex", its exact bytes; then the
// totals and the bytes after the container, null where the input cannot
// tell. Each stream goes out in one write.
void print_json(const summary& whole, const run_info& run) {
  if (const char* failed = print_json_head(run, true)) fatal_sys(failed);
  if (std::printf(",\n \"streams\": [") < 0) fatal_sys("printf");
  for (uint32_t i = 0; i < whole.count; ++i) {
    const bool exact = json_string(stream_name(whole, i), names.json);
    if (!exact) hex_string(names.name, names.hex);
    if (std::printf("%s\n  {\"index\": %u, \"bytes\": %u, \"file\": %s%s%s}", i == 0 ? "" : ",", i,
                    quarnel_reader_stream_total(whole.streams, i), names.json,
                    exact ? "" : ", \"file_hex\": ", exact ? "" : names.hex) < 0)
      fatal_sys("printf");
  }
  char trailing[24] = "null";
  if (whole.trailing_known) std::snprintf(trailing, sizeof trailing, "%" PRIu64, whole.trailing);
  if (std::printf("%s],\n \"stream_count\": %u, \"bytes\": %" PRIu64 ", \"chunks\": %" PRIu64
                  ", \"length\": %" PRIu64 ", \"trailing\": %s}\n",
                  whole.count == 0 ? "" : "\n ", whole.count, whole.bytes, whole.chunks,
                  whole.length, trailing) < 0)
    fatal_sys("printf");
}

// ---- Arguments

const option_row options[] = {
    {"--json", nullptr, "print the listing as one JSON object"},
};

const command_table command = {
    "quarnel-check",
    QUARNEL_VERSION,
    "CONTAINER [OFFSET]",
    "Lists the streams of a Quarnel container and checks that it is whole,\n"
    "without writing anything: the checks, and their reports, are Quarnel's.\n"
    "OFFSET, where the container starts in the file, is read as Quarnel reads it.\n",
    "Exit status: 0 whole, 1 at the first fault (reported on standard error),\n"
    "2 for a usage error.\n",
    options,
    sizeof options / sizeof *options,
};

struct arguments {
  bool json = false;
  const char* path = nullptr;
  const char* offset = nullptr;
};

arguments read_arguments(int argc, char** argv) {
  const command_line line = read_command_line(command, argc, argv);
  arguments args;
  args.json = line.values[0] != nullptr;
  if (line.operand_count == 0) usage_error(command, "no container given", nullptr);
  if (line.operand_count > 2) usage_error(command, "too many arguments", nullptr);
  args.path = line.operands[0];
  if (line.operand_count == 2) args.offset = line.operands[1];
  return args;
}

}  // namespace

int main(int argc, char** argv) {
  guard_standard_descriptors();
  // Unbuffered, as Quarnel's: a failed write is reported at the line that
  // failed, and nothing is left for the exit to print after a report.
  std::setvbuf(stdout, nullptr, _IONBF, 0);
  const arguments args = read_arguments(argc, argv);
  run_info run;
  run.json = args.json;
  run.path = args.path;
  // ---- The input, and the container's start inside it
  // An offset that does not read is reported once the input is open, as
  // Quarnel reports it; it is read first, so that any fault's object gives
  // it.
  quarnel_fault offset_fault{};
  const bool offset_reads =
      args.offset == nullptr || read_offset(args.offset, run.offset, offset_fault);
  run.offset_known = offset_reads;
  if (!make_names(args.path)) {
    const quarnel_fault refused = own_fault(QUARNEL_FORM_MESSAGE, "malloc", 0);
    REPORT_FAULT(run, &refused);
  }
  quarnel_reader* reader = quarnel_reader_new();
  if (reader == nullptr) {
    const quarnel_fault refused = own_fault(QUARNEL_FORM_MESSAGE, "malloc", 0);
    REPORT_FAULT(run, &refused);
  }
  if (quarnel_reader_open_path(reader, args.path, args.offset != nullptr && offset_reads,
                               run.offset) != QUARNEL_OK)
    REPORT_FAULT(run, quarnel_reader_fault(reader));
  if (!offset_reads) REPORT_FAULT(run, &offset_fault);

  // ---- Header, stream size table and count checks
  if (quarnel_reader_read_table(reader) != QUARNEL_OK)
    REPORT_FAULT(run, quarnel_reader_fault(reader));

  // ---- Chunk chain, every slice passed over, and the final check
  summary whole;
  quarnel_chunk chunk{};
  int status;
  while ((status = quarnel_reader_next_chunk(reader, &chunk)) == QUARNEL_OK) ++whole.chunks;
  if (status != QUARNEL_END) REPORT_FAULT(run, quarnel_reader_fault(reader));
  uint64_t length = 0;
  const uint64_t end = quarnel_reader_end(reader);
  if (quarnel_reader_input_length(reader, &length) && length >= end) {
    whole.trailing_known = true;
    whole.trailing = length - end;
  }
  if (quarnel_reader_close(reader) != QUARNEL_OK) REPORT_FAULT(run, quarnel_reader_fault(reader));

  // ---- The listing
  whole.path = args.path;
  whole.streams = reader;
  whole.count = quarnel_reader_stream_count(reader);
  whole.bytes = quarnel_reader_total_bytes(reader);
  whole.length = end - quarnel_reader_start(reader);
  if (args.json) {
    print_json(whole, run);
  } else {
    print_text(whole);
  }
  quarnel_reader_free(reader);
  std::free(names.name);
  std::free(names.json);
  std::free(names.hex);
  return 0;
}
