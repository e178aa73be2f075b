// SPDX-License-Identifier: MIT
// mkcontainer: writes a multi-stream container for tests, benchmarks and
// the shipped sample, and optionally the stream files a correct split of it
// must produce. Options bend single fields of the container so that each
// check of the splitter can be met on purpose.
//
// Apart from the block marked "platform" just below, this file uses the C++
// standard library only, so that the generator builds for any target.

// ---- Platform: 64-bit positions and holes ----------------------------------
//
// The sparse mode (-Z) moves the position past bytes it never writes and
// then sets the file's length, so that where the file system keeps holes a
// container of several GiB costs no disk. Positions are 64-bit everywhere,
// also in 32-bit builds. Without a known platform the skipped bytes are
// written as real zeros: the same content, only not sparse.
#if defined(__unix__) || defined(__APPLE__)
#define MKCONTAINER_POSIX 1
// Must precede every system header; a build may already define it for all.
#ifndef _FILE_OFFSET_BITS
#define _FILE_OFFSET_BITS 64
#endif
#include <sys/types.h>
#include <unistd.h>
#elif defined(_WIN32)
#define MKCONTAINER_WINDOWS 1
#include <io.h>
#endif

#include <cerrno>
#include <cstdint>
#include <cstdio>

#if defined(MKCONTAINER_POSIX)
static_assert(sizeof(off_t) >= 8, "sparse files over 4 GiB need a 64-bit off_t");
#endif

namespace {

// Moves the stream's position length bytes forward, past its end if need be.
// False, with errno set, when that fails.
bool skip_ahead(std::FILE* stream, uint64_t length) {
  // Steps of 1 GiB keep every offset far inside a signed 64-bit range.
  constexpr uint64_t step = uint64_t{1} << 30;
  while (length != 0) {
    const uint64_t n = length < step ? length : step;
#if defined(MKCONTAINER_POSIX)
    if (fseeko(stream, static_cast<off_t>(n), SEEK_CUR) != 0) return false;
#elif defined(MKCONTAINER_WINDOWS)
    if (_fseeki64(stream, static_cast<long long>(n), SEEK_CUR) != 0) return false;
#else
    static const unsigned char zeros[1 << 16] = {};
    for (uint64_t left = n; left != 0;) {
      const size_t k = left < sizeof zeros ? static_cast<size_t>(left) : sizeof zeros;
      if (std::fwrite(zeros, 1, k, stream) != k) return false;
      left -= k;
    }
#endif
    length -= n;
  }
  return true;
}

// Makes the file end at the stream's position, so that bytes skipped at the
// end still count towards its length. False, with errno set, when that fails.
bool end_here(std::FILE* stream) {
#if defined(MKCONTAINER_POSIX)
  const off_t end = ftello(stream);
  return end >= 0 && std::fflush(stream) == 0 && ftruncate(fileno(stream), end) == 0;
#elif defined(MKCONTAINER_WINDOWS)
  const long long end = _ftelli64(stream);
  if (end < 0 || std::fflush(stream) != 0) return false;
  const errno_t error = _chsize_s(_fileno(stream), end);
  if (error != 0) errno = error;
  return error == 0;
#else
  // The zeros were written: the file already ends where it must.
  (void)stream;
  return true;
#endif
}

}  // namespace

// ---- End of platform code ---------------------------------------------------

#include "util.h"

#include <cinttypes>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace {

const char usage_text[] =
    "usage: mkcontainer [options] out N [chunk ...]   (options may also follow)\n"
    "  chunk    N slice sizes joined by commas; S:K is K slices of S bytes;\n"
    "           '-' is a chunk with no slices (N = 0)\n"
    "  -r R     write the list of chunks R times\n"
    "  -e P     also write the expected stream files P_000, P_001, ...\n"
    "  -c C     stream count in the header (default N)\n"
    "  -t I=V   table entry of stream I is V, not its total; I='*' for all\n"
    "  -x V     one more table entry V after the N totals (repeatable)\n"
    "  -p K=V   padding word K (0-14) after the terminator is V\n"
    "  -y C=V   chunk C (from 0) has type V\n"
    "  -z C=V   the size announcing chunk C is V; C=0 is the first chunk size\n"
    "  -Z       slices are zero bytes left as holes (sparse, for huge files)\n"
    "  --       ends the options\n"
    "Every number is decimal, hexadecimal after 0x or octal after a leading 0.\n";

[[noreturn]] void usage() {
  std::fputs(usage_text, stderr);
  std::exit(2);
}

// A usage error with the reason first.
[[noreturn]] void refuse(const std::string& why) {
  std::fprintf(stderr, "mkcontainer: %s\n", why.c_str());
  usage();
}

// The one number syntax of every argument: digits only, no sign or blanks.
// A number that is only part of an argument is reported with the argument.
uint64_t parse_number(const char* text, uint64_t max, const char* argument = nullptr) {
  errno = 0;
  char* end = nullptr;
  const unsigned long long value = std::strtoull(text, &end, 0);
  const std::string where = argument != nullptr && std::strcmp(argument, text) != 0
                                ? std::string(" in '") + argument + "'"
                                : "";
  if (text[0] == '\0') refuse("a number is missing" + where);
  if (text[0] < '0' || text[0] > '9' || (errno != 0 && errno != ERANGE) || *end != '\0') {
    // An 'x' past any 0x prefix is most likely a repetition in the former
    // SxK form: point to the one that replaced it.
    const bool hex = text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
    const char* hint = std::strchr(text + (hex ? 2 : 0), 'x') != nullptr
                           ? " (K slices of S bytes are written S:K)"
                           : "";
    refuse(std::string("'") + text + "' is not a number" + where + hint);
  }
  if (errno == ERANGE || value > max) refuse(std::string("'") + text + "' is too large" + where);
  return value;
}

uint32_t parse_u32(const char* text, const char* argument = nullptr) {
  return static_cast<uint32_t>(parse_number(text, UINT32_MAX, argument));
}

constexpr uint64_t every = UINT64_MAX;

// Parses "K=V" of option -letter into the map. Where star is true, K may be
// '*', stored under the key every.
void parse_pair(char letter, const char* text, std::map<uint64_t, uint32_t>& into, bool star) {
  const char* eq = std::strchr(text, '=');
  if (eq == nullptr) refuse(std::string("-") + letter + " wants K=V, not '" + text + "'");
  const std::string key(text, eq);
  uint64_t k;
  if (key == "*") {
    if (!star) refuse(std::string("-") + letter + " takes no '*' key");
    k = every;
  } else {
    k = parse_number(key.c_str(), every - 1, text);
  }
  into[k] = parse_u32(eq + 1, text);
}

std::vector<uint32_t> parse_chunk(const char* text, uint32_t n) {
  std::vector<uint32_t> sizes;
  if (std::strcmp(text, "-") != 0) {
    const std::string list(text);
    size_t start = 0;
    while (start <= list.size()) {
      size_t comma = list.find(',', start);
      if (comma == std::string::npos) comma = list.size();
      std::string item = list.substr(start, comma - start);
      uint64_t repeat = 1;
      const size_t colon = item.find(':');
      if (colon != std::string::npos) {
        repeat = parse_number(item.c_str() + colon + 1, 1000000, text);
        item.resize(colon);
      }
      sizes.insert(sizes.end(), static_cast<size_t>(repeat), parse_u32(item.c_str(), text));
      start = comma + 1;
    }
  }
  if (sizes.size() != n) {
    std::fprintf(stderr, "mkcontainer: chunk '%s' has %zu slices, not %" PRIu32 "\n", text,
                 sizes.size(), n);
    std::exit(2);
  }
  return sizes;
}

// Byte j of stream i: a mix of both, so that a slice in the wrong stream or
// at the wrong place does not compare equal.
void fill_payload(uint32_t stream, uint64_t from, unsigned char* out, size_t length) {
  for (size_t k = 0; k < length; ++k) {
    uint64_t x = (from + k) * 0x9E3779B97F4A7C15u + (uint64_t{stream} + 1) * 0xBF58476D1CE4E5B9u;
    x ^= x >> 29;
    x *= 0x94D049BB133111EBu;
    out[k] = static_cast<unsigned char>(x >> 56);
  }
}

// Writes length bytes of the stream's content starting at its byte from.
void put_payload(std::FILE* out, uint32_t stream, uint64_t from, uint64_t length, bool sparse) {
  if (sparse) {
    if (!skip_ahead(out, length)) fatal_sys("skip_ahead");
    return;
  }
  static unsigned char block[1 << 16];
  while (length != 0) {
    const size_t n = length < sizeof block ? static_cast<size_t>(length) : sizeof block;
    fill_payload(stream, from, block, n);
    put_bytes(out, block, static_cast<uint32_t>(n));
    from += n;
    length -= n;
  }
}

void close_file(std::FILE* out, bool sparse) {
  if (sparse && !end_here(out)) fatal_sys("end_here");
  if (std::fclose(out) != 0) fatal_sys("fclose");
}

std::FILE* create(const char* path) {
  std::FILE* f = std::fopen(path, "wb");
  if (f == nullptr) fatal_sys("fopen");
  return f;
}

struct Options {
  uint64_t repeat = 1;
  const char* expect_prefix = nullptr;
  bool has_count = false, sparse = false;
  uint32_t count = 0;
  std::map<uint64_t, uint32_t> table_override, padding, types, sizes_override;
  std::vector<uint32_t> extra_entries;
  std::vector<const char*> positional;
};

// Options may stand before, between and after the positional arguments;
// each is a word of its own, its argument the next word, and "--" ends them.
// A lone "-" is a positional argument (the empty chunk).
Options parse_arguments(int argc, char** argv) {
  Options o;
  bool options_done = false;
  for (int a = 1; a < argc; ++a) {
    const char* word = argv[a];
    if (options_done || word[0] != '-' || word[1] == '\0') {
      o.positional.push_back(word);
      continue;
    }
    if (std::strcmp(word, "--") == 0) {
      options_done = true;
      continue;
    }
    if (word[2] != '\0') refuse(std::string("unknown option '") + word + "'");
    const char letter = word[1];
    if (letter == 'Z') {
      o.sparse = true;
      continue;
    }
    if (std::strchr("rectxpyz", letter) == nullptr)
      refuse(std::string("unknown option '") + word + "'");
    if (a + 1 == argc) refuse(std::string(word) + " wants an argument");
    const char* arg = argv[++a];
    switch (letter) {
      case 'r': o.repeat = parse_number(arg, UINT32_MAX); break;
      case 'e': o.expect_prefix = arg; break;
      case 'c':
        o.has_count = true;
        o.count = parse_u32(arg);
        break;
      case 't': parse_pair(letter, arg, o.table_override, true); break;
      case 'x': o.extra_entries.push_back(parse_u32(arg)); break;
      case 'p': parse_pair(letter, arg, o.padding, false); break;
      case 'y': parse_pair(letter, arg, o.types, false); break;
      default: parse_pair(letter, arg, o.sizes_override, false); break;
    }
  }
  if (o.positional.size() < 2) usage();
  return o;
}

}  // namespace

int main(int argc, char** argv) {
  const Options o = parse_arguments(argc, argv);
  const char* out_path = o.positional[0];
  const uint32_t n = parse_u32(o.positional[1]);
  std::vector<std::vector<uint32_t>> pattern;
  for (size_t a = 2; a < o.positional.size(); ++a)
    pattern.push_back(parse_chunk(o.positional[a], n));
  const uint64_t repeat = o.repeat;
  const uint64_t chunk_count = pattern.size() * repeat;

  std::vector<uint64_t> totals(n, 0);
  for (const auto& chunk : pattern)
    for (uint32_t i = 0; i < n; ++i) totals[i] += uint64_t{chunk[i]} * repeat;
  auto chunk_size = [&](uint64_t c) -> uint32_t {
    if (auto it = o.sizes_override.find(c); it != o.sizes_override.end()) return it->second;
    if (c >= chunk_count) return 0;
    uint32_t size = 8 + 4 * n;
    for (uint32_t s : pattern[static_cast<size_t>(c % pattern.size())]) size += s;
    return size;
  };

  std::FILE* out = create(out_path);
  static char buffer[1 << 20];
  std::setvbuf(out, buffer, _IOFBF, sizeof buffer);

  // Header: only the stream count means anything; the rest is filled with
  // text that a reader must ignore.
  unsigned char header[64];
  for (size_t k = 0; k < sizeof header; ++k)
    header[k] = static_cast<unsigned char>("QRNL-test-"[k % 10]);
  write_32_be(o.has_count ? o.count : n, header + 48);
  put_bytes(out, header, sizeof header);
  put_32_be(chunk_size(0), out);

  for (uint32_t i = 0; i < n; ++i) {
    auto it = o.table_override.find(i);
    if (it == o.table_override.end()) it = o.table_override.find(every);
    put_32_be(it != o.table_override.end() ? it->second : static_cast<uint32_t>(totals[i]), out);
  }
  for (uint32_t word : o.extra_entries) put_32_be(word, out);
  put_32_be(0, out);
  for (uint64_t k = 0; k < 15; ++k) {
    auto it = o.padding.find(k);
    put_32_be(it != o.padding.end() ? it->second : 0, out);
  }

  std::vector<uint64_t> done(n, 0);
  for (uint64_t c = 0; c < chunk_count; ++c) {
    const auto& slices = pattern[static_cast<size_t>(c % pattern.size())];
    auto type = o.types.find(c);
    put_32_be(type != o.types.end() ? type->second : 3, out);
    put_32_be(chunk_size(c + 1), out);
    for (uint32_t s : slices) put_32_be(s, out);
    for (uint32_t i = 0; i < n; ++i) {
      put_payload(out, i, done[i], slices[i], o.sparse);
      done[i] += slices[i];
    }
  }
  close_file(out, o.sparse);

  if (o.expect_prefix != nullptr) {
    // "%03u" grows past three digits from stream 1000 on; the name never
    // gets cut, so no two streams share a file.
    for (uint32_t i = 0; i < n; ++i) {
      char digits[16];
      std::snprintf(digits, sizeof digits, "_%03" PRIu32, i);
      const std::string name = std::string(o.expect_prefix) + digits;
      std::FILE* f = create(name.c_str());
      put_payload(f, i, 0, totals[i], o.sparse);
      close_file(f, o.sparse);
    }
  }
  return 0;
}
