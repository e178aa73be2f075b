// SPDX-License-Identifier: MIT
// quarnel-check: lists a container's streams and checks that it is whole,
// without writing a byte: what Quarnel would split, and where Quarnel would
// stop.
//
// The checks are Quarnel's, in Quarnel's order and with its report texts;
// the container's format is described at the top of container.h. A report
// names this file and its function as its site, except those of the
// utility library's readers, which keep their own. The slices are not read
// but sought past, where the input can seek; every slice that would end
// past the input's length is read instead, so that a cut anywhere gives
// the report Quarnel gives there. Where the input cannot seek (a pipe, a
// FIFO), every byte is read and thrown away.
//
// Exit status: 0 for a whole container, after the listing; 1 at the first
// fault, with its report on standard error and nothing on standard output;
// 2 for a usage error.
#include "container.h"
#include "platform.h"
#include "util.h"

#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// The input reads through a small buffer: a seek throws the buffer away,
// and the read after it fills the buffer again, so that a large one would
// read most of every slice it skips. A chunk header of 999 streams fits.
constexpr size_t input_buffer_size = 4096;
// Where the input is read through, it is read in pieces of this size,
// straight into a buffer of the program's own.
constexpr size_t discard_size = size_t{64} << 10;

const char usage_line[] = "usage: quarnel-check [--json] CONTAINER [OFFSET]";

// What the table announces for one stream, and what the chunks carry.
struct stream_sizes {
  // The total announced by the stream size table.
  uint32_t total = 0;
  // The slice the current chunk carries.
  uint32_t slice_size = 0;
  // The slices' bytes so far; they must not wrap at 4 GiB.
  uint64_t carried = 0;
};

// The input, and how its slices are passed over.
struct input_state {
  std::FILE* file = nullptr;
  // Whether the input seeks; its length then.
  bool seeks = false;
  uint64_t length = 0;
};

// Reads size bytes and throws them away; at the end of the input, reports
// it as Quarnel's copy does.
void read_through(std::FILE* in, uint64_t size) {
  static unsigned char discard[discard_size];
  while (size != 0) {
    const size_t n = size > discard_size ? discard_size : static_cast<size_t>(size);
    if (std::fread(discard, 1, n, in) != n) fatal_io("fread", in);
    size -= n;
  }
}

// Passes over the size bytes of a slice that starts at position: sought
// past where they all lie inside the input, read through where they
// cannot be sought past or run past its end, which then is reported.
void skip_slice(const input_state& input, uint64_t position, uint32_t size) {
  if (input.seeks && position + size <= input.length) {
    if (!seek_input(input.file, position + size)) fatal_sys("fseek");
    return;
  }
  read_through(input.file, size);
}

// Reads one chunk's slice sizes into the records and returns their sum, as
// set_slice_sizes does. The sizes are read with one call: a cut among them
// is the same end of the input, with the same report, as for Quarnel's
// reads of one size each.
uint32_t read_slice_sizes(std::FILE* in, stream_table<stream_sizes>& table) {
  unsigned char sizes[4 * max_streams];
  get_bytes(in, sizes, 4 * table.count);
  return set_slice_sizes(table, [&sizes](uint32_t i) { return read_32_be(sizes + 4 * i); });
}

// ---- The listing

// What a whole container holds, for the listing.
struct summary {
  const char* path = nullptr;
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
void print_text(const stream_table<stream_sizes>& table, const summary& whole) {
  for (uint32_t i = 0; i < table.count; ++i) {
    char* name = stream_file_name(whole.path, i);
    if (name == nullptr) fatal("malloc");
    if (std::printf("%3u %10u  %s\n", i, table.streams[i].total, name) < 0) fatal_sys("printf");
    std::free(name);
  }
  char line[160] = "";
  append_count(line, sizeof line, table.count, "stream", ", ");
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
void print_json(const stream_table<stream_sizes>& table, const summary& whole) {
  print("{\"streams\": [");
  for (uint32_t i = 0; i < table.count; ++i) {
    char* name = stream_file_name(whole.path, i);
    bool exact = true;
    char* file = name != nullptr ? json_string(name, exact) : nullptr;
    char* hex = file != nullptr && !exact ? hex_string(name) : nullptr;
    if (file == nullptr || (!exact && hex == nullptr)) fatal("malloc");
    if (std::printf("%s\n  {\"index\": %u, \"bytes\": %u, \"file\": %s%s%s}", i == 0 ? "" : ",", i,
                    table.streams[i].total, file,
                    exact ? "" : ", \"file_hex\": ", exact ? "" : hex) < 0)
      fatal_sys("printf");
    std::free(hex);
    std::free(file);
    std::free(name);
  }
  if (std::printf("%s],\n \"stream_count\": %u, \"bytes\": %" PRIu64 ", \"chunks\": %" PRIu64
                  ", \"length\": %" PRIu64 "}\n",
                  table.count == 0 ? "" : "\n", table.count, whole.bytes, whole.chunks,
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
  input_state input;
  std::FILE* in = std::fopen(args.path, "rb");
  if (in == nullptr) fatal_sys("fopen input");
  input.file = in;
  skip_locking(in);
  char* in_buffer = page_aligned_alloc(input_buffer_size);
  if (in_buffer != nullptr) std::setvbuf(in, in_buffer, _IOFBF, input_buffer_size);
  input.seeks = input_length(in, input.length);
  uint64_t position = 0;
  if (args.offset != nullptr) {
    const int32_t offset = read_long(args.offset);
    if (std::fseek(in, offset, SEEK_SET) != 0) fatal_sys("fseek");
    position = static_cast<uint64_t>(offset);
  }
  const uint64_t start = position;

  // ---- Header and first chunk size
  unsigned char header[header_size];
  if (std::fread(header, 1, sizeof header, in) != sizeof header) fatal_io("fread header", in);
  const uint32_t stream_count = read_32_be(header + stream_count_at);
  uint32_t chunk_size = get_32_be(in);

  // ---- Stream size table, up to its zero terminator
  stream_table<stream_sizes> table;
  for (uint32_t word; (word = get_32_be(in)) != 0;) {
    if (!keep_total(table, word)) fatal("realloc");
  }

  // ---- The 15 zero words after the terminator
  for (int i = 0; i < zero_words_after_table; ++i) {
    if (get_32_be(in) != 0) fatal("expected 0 padding after...");
  }
  position += header_size + 4 * (table.entries + 1 + zero_words_after_table + 1);

  // ---- Count checks
  if (stream_count != table.entries) fatal("stream count mismatch");
  if (stream_count > max_streams) fatal("arbitrary limit of max 999 streams");
  stream_sizes* const streams = table.streams;

  // ---- Chunk chain
  const uint64_t chunk_header_size = 8 + uint64_t{4} * stream_count;
  summary whole;
  while (chunk_size != 0) {
    const uint32_t type = get_32_be(in);
    const uint32_t next_chunk_size = get_32_be(in);
    if (type != data_chunk_type) fatal("expected 0x03 chunk");
    const uint32_t sum = read_slice_sizes(in, table);
    position += chunk_header_size;
    if (chunk_size != 4 * stream_count + 8 + sum) {
      std::fprintf(stderr, "offset = %" PRIx64 " size (from previous) = %x\n", position,
                   chunk_size);
      fatal("size doesn't match calculated");
    }
    // The slices lie one after the other: one skip passes them all, but
    // for a cut, which Quarnel meets in the slice that runs past the end.
    uint64_t slices = 0;
    for (uint32_t i = 0; i < stream_count; ++i) {
      slices += streams[i].slice_size;
      streams[i].carried += streams[i].slice_size;
    }
    if (input.seeks && position + slices <= input.length) {
      if (slices != 0 && !seek_input(in, position + slices)) fatal_sys("fseek");
    } else {
      uint64_t at = position;
      for (uint32_t i = 0; i < stream_count; ++i) {
        skip_slice(input, at, streams[i].slice_size);
        at += streams[i].slice_size;
      }
    }
    position += slices;
    ++whole.chunks;
    chunk_size = next_chunk_size;
  }

  // ---- Final check, stream by stream
  for (uint32_t i = 0; i < stream_count; ++i) {
    if (streams[i].carried != streams[i].total) fatal("didn't read exactly whole stream");
    whole.bytes += streams[i].total;
  }

  // ---- The listing
  if (std::fclose(in) != 0) fatal_sys("fclose");
  std::free(in_buffer);
  whole.path = args.path;
  whole.length = position - start;
  if (args.json) {
    print_json(table, whole);
  } else {
    print_text(table, whole);
  }
  std::free(table.streams);
  return 0;
}
