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
// fault, with its report on standard error and nothing on standard output;
// 2 for a usage error.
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

const char usage_line[] = "usage: quarnel-check [--json] CONTAINER [OFFSET]";

// ---- Faults

// Reports the reader's fault as Quarnel reports it, under the site of the
// call that met it, and exits with status 1: a chunk size that does not
// add up is preceded by Quarnel's diagnostic line.
#define REPORT_FAULT(reader) \
  report_fault(__FILE__, __LINE__, __func__, quarnel_reader_fault(reader))

[[noreturn]] void report_fault(const char* file, int line, const char* function,
                               const quarnel_fault* fault) {
  if (fault->kind == QUARNEL_FAULT_CHUNK_SIZE) {
    std::fprintf(stderr, "offset = %" PRIx64 " size (from previous) = %x\n", fault->position,
                 fault->announced_size);
  }
  char report[256];
  quarnel_fault_report(fault, report, sizeof report);
  std::fprintf(stderr, "%s:%d:%s%s\n", file, line, function, report);
  std::exit(1);
}

// Whether read_long takes the text as it stands, without a report: the
// offset is read after the input is opened, as Quarnel reads it, but the
// reader opens and seeks in one call.
bool offset_reads(const char* text) {
  errno = 0;
  char* end = nullptr;
  const long value = std::strtol(text, &end, 0);
  return errno != ERANGE && value >= INT32_MIN && value <= INT32_MAX && *end == '\0';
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

// One line per stream, "INDEX BYTES FILE" in columns, then the totals, in
// one write.
void print_text(const summary& whole) {
  for (uint32_t i = 0; i < whole.count; ++i) {
    char* name = stream_file_name(whole.path, i);
    if (name == nullptr) fatal("malloc");
    if (std::printf("%3u %10u  %s\n", i, quarnel_reader_stream_total(whole.streams, i), name) < 0)
      fatal_sys("printf");
    std::free(name);
  }
  char line[160] = "";
  append_count(line, sizeof line, whole.count, "stream", ", ");
  append_count(line, sizeof line, whole.bytes, "byte", " to write, ");
  append_count(line, sizeof line, whole.chunks, "chunk", ", ");
  append_count(line, sizeof line, whole.length, "byte", " of container\n");
  print(line);
}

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

// The name as a JSON string, quotes included, in memory of its own, or
// null where the memory is refused. Valid UTF-8 is copied as it is, but for
// the quote and the backslash, escaped with a backslash, and the control
// characters (below 0x20, and 0x7f), escaped as \u00XX; each byte of the
// name that is no part of valid UTF-8 is written as U+FFFD, the replacement
// character. exact tells whether every byte was valid UTF-8, so that the
// caller can give the exact bytes beside where it was not.
char* json_string(const char* name, bool& exact) {
  const auto* text = reinterpret_cast<const unsigned char*>(name);
  const size_t size = std::strlen(name);
  // Six bytes at most for each byte of the name, the quotes and the end.
  char* out = static_cast<char*>(std::malloc(6 * size + 3));
  if (out == nullptr) return nullptr;
  char* at_out = out;
  *at_out++ = '"';
  exact = true;
  for (size_t at = 0; at < size;) {
    const unsigned c = text[at];
    const size_t length = utf8_sequence(text + at, size - at);
    if (length == 0) {
      exact = false;
      std::memcpy(at_out, "\xef\xbf\xbd", 3);
      at_out += 3;
      at += 1;
    } else if (c == '"' || c == '\\') {
      *at_out++ = '\\';
      *at_out++ = static_cast<char>(c);
      at += 1;
    } else if (c < 0x20 || c == 0x7f) {
      std::snprintf(at_out, 7, "\\u%04x", c);
      at_out += 6;
      at += 1;
    } else {
      std::memcpy(at_out, text + at, length);
      at_out += length;
      at += length;
    }
  }
  *at_out++ = '"';
  *at_out = '\0';
  return out;
}

// The name's bytes in hexadecimal, two lower-case digits each, as a JSON
// string in memory of its own; null where the memory is refused.
char* hex_string(const char* name) {
  const size_t size = std::strlen(name);
  char* out = static_cast<char*>(std::malloc(2 * size + 3));
  if (out == nullptr) return nullptr;
  out[0] = '"';
  for (size_t i = 0; i < size; ++i) {
    std::snprintf(out + 1 + 2 * i, 3, "%02x",
                  static_cast<unsigned>(static_cast<unsigned char>(name[i])));
  }
  out[2 * size + 1] = '"';
  out[2 * size + 2] = '\0';
  return out;
}

// The same figures as print_text, as one JSON object: a "streams" array of
// {"index", "bytes", "file"} objects, in which a name that is not valid
// UTF-8 also has "file_hex", its exact bytes; then the totals. Each stream
// goes out in one write.
void print_json(const summary& whole) {
  print("{\"streams\": [");
  for (uint32_t i = 0; i < whole.count; ++i) {
    char* name = stream_file_name(whole.path, i);
    bool exact = true;
    char* file = name != nullptr ? json_string(name, exact) : nullptr;
    char* hex = file != nullptr && !exact ? hex_string(name) : nullptr;
    if (file == nullptr || (!exact && hex == nullptr)) fatal("malloc");
    if (std::printf("%s\n  {\"index\": %u, \"bytes\": %u, \"file\": %s%s%s}", i == 0 ? "" : ",", i,
                    quarnel_reader_stream_total(whole.streams, i), file,
                    exact ? "" : ", \"file_hex\": ", exact ? "" : hex) < 0)
      fatal_sys("printf");
    std::free(hex);
    std::free(file);
    std::free(name);
  }
  if (std::printf("%s],\n \"stream_count\": %u, \"bytes\": %" PRIu64 ", \"chunks\": %" PRIu64
                  ", \"length\": %" PRIu64 "}\n",
                  whole.count == 0 ? "" : "\n", whole.count, whole.bytes, whole.chunks,
                  whole.length) < 0)
    fatal_sys("printf");
}

// ---- Arguments

struct arguments {
  bool json = false;
  const char* path = nullptr;
  const char* offset = nullptr;
};

// A usage error: the reason and the usage line, and exit status 2.
[[noreturn]] void usage_error(const char* reason, const char* argument) {
  std::fprintf(stderr, "quarnel-check: %s%s%s\n%s\nTry 'quarnel-check --help' for more.\n", reason,
               argument != nullptr ? ": " : "", argument != nullptr ? argument : "", usage_line);
  std::exit(2);
}

void print_help() {
  print(usage_line);
  print(
      "\n"
      "Lists the streams of a Quarnel container and checks that it is whole,\n"
      "without writing anything: the checks, and their reports, are Quarnel's.\n"
      "OFFSET, where the container starts in the file, is read as Quarnel reads it.\n"
      "\n"
      "  --json     print the listing as one JSON object\n"
      "  --help     print this help and exit\n"
      "  --version  print the version and exit\n"
      "\n"
      "Exit status: 0 whole, 1 at the first fault (reported on standard error),\n"
      "2 for a usage error.\n");
}

// Options may stand anywhere before "--"; any other argument that starts
// with "--" is refused. Everything else, "-1" and "-" too, is an operand.
arguments read_arguments(int argc, char** argv) {
  arguments args;
  int operands = 0;
  bool options = true;
  for (int i = 1; i < argc; ++i) {
    const char* arg = argv[i];
    if (options && std::strcmp(arg, "--") == 0) {
      options = false;
    } else if (options && std::strcmp(arg, "--help") == 0) {
      print_help();
      std::exit(0);
    } else if (options && std::strcmp(arg, "--version") == 0) {
      print("quarnel-check " QUARNEL_VERSION "\n");
      std::exit(0);
    } else if (options && std::strcmp(arg, "--json") == 0) {
      args.json = true;
    } else if (options && std::strncmp(arg, "--", 2) == 0) {
      usage_error("unknown option", arg);
    } else if (++operands == 1) {
      args.path = arg;
    } else if (operands == 2) {
      args.offset = arg;
    } else {
      usage_error("too many arguments", nullptr);
    }
  }
  if (args.path == nullptr) usage_error("no container given", nullptr);
  return args;
}

}  // namespace

int main(int argc, char** argv) {
  guard_standard_descriptors();
  // Unbuffered, as Quarnel's: a failed write is reported at the line that
  // failed, and nothing is left for the exit to print after a report.
  std::setvbuf(stdout, nullptr, _IONBF, 0);
  const arguments args = read_arguments(argc, argv);

  // ---- The input, and the container's start inside it
  // An offset that does not read is reported once the input is open, as
  // Quarnel reports it.
  quarnel_reader* reader = quarnel_reader_new();
  if (reader == nullptr) fatal("malloc");
  const bool has_offset = args.offset != nullptr && offset_reads(args.offset);
  const int32_t offset = has_offset ? read_long(args.offset) : 0;
  if (quarnel_reader_open_path(reader, args.path, has_offset, offset) != QUARNEL_OK)
    REPORT_FAULT(reader);
  if (args.offset != nullptr && !has_offset) read_long(args.offset);

  // ---- Header, stream size table and count checks
  if (quarnel_reader_read_table(reader) != QUARNEL_OK) REPORT_FAULT(reader);

  // ---- Chunk chain, every slice passed over, and the final check
  summary whole;
  quarnel_chunk chunk{};
  int status;
  while ((status = quarnel_reader_next_chunk(reader, &chunk)) == QUARNEL_OK) ++whole.chunks;
  if (status != QUARNEL_END) REPORT_FAULT(reader);
  if (quarnel_reader_close(reader) != QUARNEL_OK) REPORT_FAULT(reader);

  // ---- The listing
  whole.path = args.path;
  whole.streams = reader;
  whole.count = quarnel_reader_stream_count(reader);
  whole.bytes = quarnel_reader_total_bytes(reader);
  whole.length = quarnel_reader_end(reader) - quarnel_reader_start(reader);
  if (args.json) {
    print_json(whole);
  } else {
    print_text(whole);
  }
  quarnel_reader_free(reader);
  return 0;
}
