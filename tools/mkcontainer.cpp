// mkcontainer: writes a multi-stream container for tests, benchmarks and
// the shipped sample, and optionally the stream files a correct split of it
// must produce. Options bend single fields of the container so that each
// check of the splitter can be met on purpose.
#include "util.h"

#include <unistd.h>

#include <cerrno>
#include <cinttypes>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace {

const char usage_text[] =
    "usage: mkcontainer [options] out N [chunk ...]\n"
    "  chunk    N slice sizes joined by commas, SxK for K slices of S bytes;\n"
    "           '-' is a chunk with no slices (N = 0)\n"
    "  -r R     write the list of chunks R times\n"
    "  -e P     also write the expected stream files P_000, P_001, ...\n"
    "  -c C     stream count in the header (default N)\n"
    "  -t I=V   table entry of stream I is V, not its total; I='*' for all\n"
    "  -x V     one more table entry V after the N totals (repeatable)\n"
    "  -p K=V   padding word K (0-14) after the terminator is V\n"
    "  -y C=V   chunk C (from 0) has type V\n"
    "  -z C=V   the size announcing chunk C is V; C=0 is the first chunk size\n"
    "  -Z       slices are zero bytes left as holes (sparse, for huge files)\n";

[[noreturn]] void usage() {
  std::fputs(usage_text, stderr);
  std::exit(2);
}

uint64_t parse_number(const char* text, uint64_t max) {
  errno = 0;
  char* end = nullptr;
  const unsigned long long value = std::strtoull(text, &end, 0);
  if (errno != 0 || end == text || *end != '\0' || value > max || text[0] == '-') usage();
  return value;
}

uint32_t parse_u32(const char* text) {
  return static_cast<uint32_t>(parse_number(text, UINT32_MAX));
}

// Parses "K=V" into the map; K may be "*" where star_key is given.
void parse_pair(const char* text, std::map<uint64_t, uint32_t>& into, uint64_t star_key) {
  const char* eq = std::strchr(text, '=');
  if (eq == nullptr) usage();
  const std::string key(text, eq);
  into[key == "*" ? star_key : parse_number(key.c_str(), UINT64_MAX - 1)] = parse_u32(eq + 1);
}

std::vector<uint32_t> parse_chunk(const char* text, uint32_t n) {
  std::vector<uint32_t> sizes;
  if (std::strcmp(text, "-") != 0) {
    std::string list(text);
    size_t start = 0;
    while (start <= list.size()) {
      size_t comma = list.find(',', start);
      if (comma == std::string::npos) comma = list.size();
      std::string item = list.substr(start, comma - start);
      uint64_t repeat = 1;
      const size_t x = item.find('x');
      if (x != std::string::npos) {
        repeat = parse_number(item.c_str() + x + 1, 1000000);
        item.resize(x);
      }
      sizes.insert(sizes.end(), repeat, parse_u32(item.c_str()));
      start = comma + 1;
    }
  }
  if (sizes.size() != n) {
    std::fprintf(stderr, "mkcontainer: chunk '%s' has %zu slices, not %u\n", text, sizes.size(), n);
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
    if (fseeko(out, static_cast<off_t>(length), SEEK_CUR) != 0) fatal_sys("fseek");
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

// Holes at the end of a sparse file still count towards its length.
void close_file(std::FILE* out, bool sparse) {
  if (sparse) {
    const off_t end = ftello(out);
    if (std::fflush(out) != 0) fatal_sys("fflush");
    if (end < 0 || ftruncate(fileno(out), end) != 0) fatal_sys("ftruncate");
  }
  if (std::fclose(out) != 0) fatal_sys("fclose");
}

std::FILE* create(const char* path) {
  std::FILE* f = std::fopen(path, "wb");
  if (f == nullptr) fatal_sys("fopen");
  return f;
}

}  // namespace

int main(int argc, char** argv) {
  uint64_t repeat = 1;
  const char* expect_prefix = nullptr;
  bool has_count = false, sparse = false;
  uint32_t count = 0;
  constexpr uint64_t every = UINT64_MAX;
  std::map<uint64_t, uint32_t> table_override, padding, types, sizes_override;
  std::vector<uint32_t> extra_entries;
  for (int opt; (opt = getopt(argc, argv, "r:e:c:t:x:p:y:z:Z")) != -1;) {
    switch (opt) {
      case 'r': repeat = parse_number(optarg, UINT32_MAX); break;
      case 'e': expect_prefix = optarg; break;
      case 'c': has_count = true; count = parse_u32(optarg); break;
      case 't': parse_pair(optarg, table_override, every); break;
      case 'x': extra_entries.push_back(parse_u32(optarg)); break;
      case 'p': parse_pair(optarg, padding, every); break;
      case 'y': parse_pair(optarg, types, every); break;
      case 'z': parse_pair(optarg, sizes_override, every); break;
      case 'Z': sparse = true; break;
      default: usage();
    }
  }
  if (argc - optind < 2) usage();
  const char* out_path = argv[optind];
  const uint32_t n = parse_u32(argv[optind + 1]);
  std::vector<std::vector<uint32_t>> pattern;
  for (int a = optind + 2; a < argc; ++a) pattern.push_back(parse_chunk(argv[a], n));
  const uint64_t chunk_count = pattern.size() * repeat;

  std::vector<uint64_t> totals(n, 0);
  for (const auto& chunk : pattern)
    for (uint32_t i = 0; i < n; ++i) totals[i] += uint64_t{chunk[i]} * repeat;
  auto chunk_size = [&](uint64_t c) -> uint32_t {
    if (auto it = sizes_override.find(c); it != sizes_override.end()) return it->second;
    if (c >= chunk_count) return 0;
    uint32_t size = 8 + 4 * n;
    for (uint32_t s : pattern[c % pattern.size()]) size += s;
    return size;
  };

  std::FILE* out = create(out_path);
  static char buffer[1 << 20];
  std::setvbuf(out, buffer, _IOFBF, sizeof buffer);

  // Header: only the stream count means anything; the rest is filled with
  // text that a reader must ignore.
  unsigned char header[64];
  for (size_t k = 0; k < sizeof header; ++k) header[k] = static_cast<unsigned char>("QRNL-test-"[k % 10]);
  write_32_be(has_count ? count : n, header + 48);
  put_bytes(out, header, sizeof header);
  put_32_be(chunk_size(0), out);

  for (uint32_t i = 0; i < n; ++i) {
    auto it = table_override.find(i);
    if (it == table_override.end()) it = table_override.find(every);
    put_32_be(it != table_override.end() ? it->second : static_cast<uint32_t>(totals[i]), out);
  }
  for (uint32_t word : extra_entries) put_32_be(word, out);
  put_32_be(0, out);
  for (uint64_t k = 0; k < 15; ++k) {
    auto it = padding.find(k);
    put_32_be(it != padding.end() ? it->second : 0, out);
  }

  std::vector<uint64_t> done(n, 0);
  for (uint64_t c = 0; c < chunk_count; ++c) {
    const auto& slices = pattern[c % pattern.size()];
    auto type = types.find(c);
    put_32_be(type != types.end() ? type->second : 3, out);
    put_32_be(chunk_size(c + 1), out);
    for (uint32_t s : slices) put_32_be(s, out);
    for (uint32_t i = 0; i < n; ++i) {
      put_payload(out, i, done[i], slices[i], sparse);
      done[i] += slices[i];
    }
  }
  close_file(out, sparse);

  if (expect_prefix != nullptr) {
    const size_t name_size = std::strlen(expect_prefix) + 5;
    std::vector<char> name(name_size);
    for (uint32_t i = 0; i < n; ++i) {
      std::snprintf(name.data(), name_size, "%s_%03u", expect_prefix, i);
      std::FILE* f = create(name.data());
      put_payload(f, i, 0, totals[i], sparse);
      close_file(f, sparse);
    }
  }
  return 0;
}
