// SPDX-License-Identifier: MIT
// Tests of the utility library: codecs, checked readers and writers, the
// copy, number parsing, the three report forms and the status line.
#include "util.h"

#include <gtest/gtest.h>

#if defined(_WIN32)
#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <io.h>
#include <windows.h>
#include <winioctl.h>
#endif

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <functional>
#include <ostream>
#include <random>
#include <string>
#include <vector>

using testing::ExitedWithCode;

// A report's line number, in the regular-expression syntax of this build of
// GoogleTest: POSIX where the platform has it, otherwise GoogleTest's simple
// syntax, which has \d but no bracket expressions.
#if GTEST_USES_SIMPLE_RE
#define LINE_RE "\\d+"
#else
#define LINE_RE "[0-9]+"
#endif

namespace {

// The C library's own text for an error number, as a regular expression:
// every character that either syntax treats specially stands escaped.
std::string text_of(int error) {
  std::string out;
  for (const char* c = std::strerror(error); *c != '\0'; ++c) {
    if (std::strchr(".[]{}()*+?|^$\\", *c) != nullptr) out += '\\';
    out += *c;
  }
  return out;
}

// A device that refuses every write for want of space, where the platform
// has one; null elsewhere.
std::FILE* full_device() {
#if defined(_WIN32)
  return nullptr;  // Wine opens the host's /dev/full, but does not report its refusals
#else
  return std::fopen("/dev/full", "wb");
#endif
}

using Bytes = std::vector<unsigned char>;

// A new empty file for reading and writing, gone when the test program ends.
// Microsoft's tmpfile makes its files in the root of the drive, where test
// programs running side by side take each other's names, so there the file
// is made beside the test under a random name and removed at exit.
std::FILE* scratch_file() {
#if defined(_WIN32)
  static std::vector<std::string> made;
  static const struct Remover {
    ~Remover() {
      for (const std::string& path : made) std::remove(path.c_str());
    }
  } remover;
  static std::mt19937_64 random{std::random_device{}()};
  made.push_back("util_test-" + std::to_string(random()) + ".tmp");
  std::FILE* f = std::fopen(made.back().c_str(), "w+b");
#else
  std::FILE* f = std::tmpfile();
#endif
  if (f == nullptr) {
    std::perror("util_test: scratch file");
    std::abort();
  }
  return f;
}

// A scratch file in which a stretch skipped by a seek stays a hole, taking
// no disk. POSIX file systems keep such holes in any file; Windows keeps
// them only in a file marked sparse. Where the marking fails, the stretch
// is written out as zeros: the same bytes, only not sparse.
std::FILE* sparse_scratch_file() {
  std::FILE* f = scratch_file();
#if defined(_WIN32)
  DWORD returned = 0;
  DeviceIoControl(reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(f))), FSCTL_SET_SPARSE, nullptr,
                  0, nullptr, 0, &returned, nullptr);
#endif
  return f;
}

// A temporary file holding the given bytes, positioned at its start.
std::FILE* file_with(const Bytes& bytes) {
  std::FILE* f = scratch_file();
  if (!bytes.empty()) std::fwrite(bytes.data(), 1, bytes.size(), f);
  std::rewind(f);
  return f;
}

// Everything in the file from the given position (its start by default)
// to its end.
Bytes contents(std::FILE* f, long from = 0) {
  std::fflush(f);
  std::rewind(f);
  if (from != 0) std::fseek(f, from, SEEK_SET);
  Bytes out;
  for (int c; (c = std::fgetc(f)) != EOF;) out.push_back(static_cast<unsigned char>(c));
  return out;
}

// ---- Recorded calls --------------------------------------------------------

// Where the linker can wrap functions, the test is linked with
// --wrap=fread,fwrite,fseek: every read, write and seek that the library
// makes passes through here and, while recording, is noted with the number
// of bytes it asked for or, for a seek from the start, the offset it asked
// for. Elsewhere nothing is recorded, and the tests of the calls are skipped.
struct Call {
  char kind;     // 'r', 'w', 's' (from the start) or 'o' (any other seek)
  size_t bytes;  // or the offset, for a seek
  bool operator==(const Call& other) const { return kind == other.kind && bytes == other.bytes; }
};
// How a failed comparison shows a call: as it was made, s(12) or w(1).
void PrintTo(const Call& call, std::ostream* out) {
  *out << call.kind << '(' << call.bytes << ')';
}
std::vector<Call>* recording = nullptr;

}  // namespace

#if QUARNEL_WRAPPED_CALLS
constexpr bool calls_are_recorded = true;
extern "C" size_t __real_fread(void* p, size_t size, size_t n, std::FILE* f);
extern "C" size_t __real_fwrite(const void* p, size_t size, size_t n, std::FILE* f);
extern "C" int __real_fseek(std::FILE* f, long offset, int whence);
extern "C" size_t __wrap_fread(void* p, size_t size, size_t n, std::FILE* f) {
  if (recording != nullptr) recording->push_back({'r', size * n});
  return __real_fread(p, size, n, f);
}
extern "C" size_t __wrap_fwrite(const void* p, size_t size, size_t n, std::FILE* f) {
  if (recording != nullptr) recording->push_back({'w', size * n});
  return __real_fwrite(p, size, n, f);
}
extern "C" int __wrap_fseek(std::FILE* f, long offset, int whence) {
  if (recording != nullptr)
    recording->push_back({whence == SEEK_SET ? 's' : 'o', static_cast<size_t>(offset)});
  return __real_fseek(f, offset, whence);
}
#if defined(__GLIBC__)
// Built with _FORTIFY_SOURCE, a read whose length is not known when
// compiling goes through the checking variant.
extern "C" size_t __real___fread_chk(void* p, size_t room, size_t size, size_t n, std::FILE* f);
extern "C" size_t __wrap___fread_chk(void* p, size_t room, size_t size, size_t n, std::FILE* f) {
  if (recording != nullptr) recording->push_back({'r', size * n});
  return __real___fread_chk(p, room, size, n, f);
}
#endif
#else
constexpr bool calls_are_recorded = false;
#endif

// Skips a test of the calls where they are not recorded.
#define REQUIRE_RECORDED_CALLS()                                                        \
  do {                                                                                  \
    if (!calls_are_recorded) GTEST_SKIP() << "the linker cannot wrap stdio calls here"; \
  } while (0)

namespace {

// The calls that body makes to read, write and seek.
template <typename Body>
std::vector<Call> calls_of(Body body) {
  std::vector<Call> calls;
  recording = &calls;
  body();
  recording = nullptr;
  return calls;
}

// ---- Memory codecs ---------------------------------------------------------

TEST(Codecs, PinTheExactBytes) {
  struct Case {
    uint32_t value;
    Bytes le16, be16, le32, be32;
  };
  const Case cases[] = {
      {0, {0, 0}, {0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}},
      {258, {0x02, 0x01}, {0x01, 0x02}, {0x02, 0x01, 0, 0}, {0, 0, 0x01, 0x02}},
      {300, {0x2C, 0x01}, {0x01, 0x2C}, {0x2C, 0x01, 0, 0}, {0, 0, 0x01, 0x2C}},
      {0x89ABCDEF, {0xEF, 0xCD}, {0xCD, 0xEF}, {0xEF, 0xCD, 0xAB, 0x89}, {0x89, 0xAB, 0xCD, 0xEF}},
      {0xFFFFFFFF, {0xFF, 0xFF}, {0xFF, 0xFF}, {0xFF, 0xFF, 0xFF, 0xFF}, {0xFF, 0xFF, 0xFF, 0xFF}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    Bytes b(4);
    write_16_le(c.value, b.data());
    EXPECT_EQ(Bytes(b.begin(), b.begin() + 2), c.le16);
    EXPECT_EQ(read_16_le(c.le16.data()), c.value & 0xFFFF);
    write_16_be(c.value, b.data());
    EXPECT_EQ(Bytes(b.begin(), b.begin() + 2), c.be16);
    EXPECT_EQ(read_16_be(c.be16.data()), c.value & 0xFFFF);
    write_32_le(c.value, b.data());
    EXPECT_EQ(b, c.le32);
    EXPECT_EQ(read_32_le(c.le32.data()), c.value);
    write_32_be(c.value, b.data());
    EXPECT_EQ(b, c.be32);
    EXPECT_EQ(read_32_be(c.be32.data()), c.value);
  }
  const unsigned char be64[] = {0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF};
  EXPECT_EQ(read_64_be(be64), 0x0123456789ABCDEFu);
}

TEST(Codecs, RoundTripAroundEveryPowerOfTwo) {
  unsigned char b[4];
  for (int k = 0; k < 32; ++k) {
    for (uint64_t v : {(uint64_t{1} << k) - 1, uint64_t{1} << k, (uint64_t{1} << k) + 1}) {
      const auto v32 = static_cast<uint32_t>(v);
      const auto v16 = static_cast<uint16_t>(v);
      write_32_le(v32, b);
      EXPECT_EQ(read_32_le(b), v32);
      write_32_be(v32, b);
      EXPECT_EQ(read_32_be(b), v32);
      write_16_le(v32, b);
      EXPECT_EQ(read_16_le(b), v16);
      write_16_be(v32, b);
      EXPECT_EQ(read_16_be(b), v16);
    }
  }
}

// ---- Stream readers and writers --------------------------------------------

TEST(Readers, AssembleEachWidthAndOrder) {
  std::FILE* f = file_with({0x00, 0x00, 0x01, 0x02, 0x02, 0x01, 0x00, 0x00, 0xFF, 0xFF, 0xFF, 0xFE,
                            0xFF, 0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF, 'x',  'y'});
  EXPECT_EQ(get_32_be(f), 258u);
  EXPECT_EQ(get_32_le(f), 258u);
  EXPECT_EQ(get_byte(f), 255u);
  EXPECT_EQ(get_16_le(f), 65535u);
  EXPECT_EQ(get_16_be(f), 0xFEFFu);
  EXPECT_EQ(get_64_be(f), 0x0123456789ABCDEFu);
  char two[2];
  get_bytes(f, two, 2);
  EXPECT_EQ(std::string(two, 2), "xy");
  get_bytes(f, two, 0);  // nothing left, nothing asked: no report
  std::fclose(f);
}

TEST(Readers, SeekTwinsReadFromTheGivenOffset) {
  // No read starts where the one before it stopped, so a twin that reads
  // from the current position gets other bytes; the trailing 0xEE bytes let
  // such a read return instead of reporting the end of the file.
  Bytes bytes{0x10, 0x20, 0x30, 0x40, 0x50, 0x60, 0x70, 0x80, 0x90};
  bytes.resize(bytes.size() + 8, 0xEE);
  std::FILE* f = file_with(bytes);
  EXPECT_EQ(get_byte_seek(8, f), 0x90u);
  EXPECT_EQ(get_16_le_seek(1, f), 0x3020u);
  EXPECT_EQ(get_16_be_seek(1, f), 0x2030u);
  EXPECT_EQ(get_32_le_seek(0, f), 0x40302010u);
  EXPECT_EQ(get_32_be_seek(5, f), 0x60708090u);
  EXPECT_EQ(get_64_be_seek(1, f), 0x2030405060708090u);
  unsigned char b[2];
  get_bytes_seek(3, f, b, 2);
  EXPECT_EQ(Bytes(b, b + 2), (Bytes{0x40, 0x50}));
  get_bytes_seek(100, f, b, 0);  // past the end with nothing to read
  std::fclose(f);
}

TEST(Writers, PutEachWidthAndOrder) {
  std::FILE* f = scratch_file();
  put_32_be(258, f);
  put_32_le(258, f);
  put_16_be(300, f);
  put_16_le(0x1012C, f);  // only the low 16 bits
  put_byte(0x1FF, f);
  put_bytes(f, "ab", 2);
  put_bytes(f, "", 0);
  EXPECT_EQ(contents(f), (Bytes{0, 0, 1, 2, 2, 1, 0, 0, 0x01, 0x2C, 0x2C, 0x01, 0xFF, 'a', 'b'}));
  std::fclose(f);
}

TEST(Writers, SeekTwinsWriteAtTheGivenOffset) {
  std::FILE* f = file_with(Bytes(12, 0xEE));
  // Out of order and each from the end of the file, so a twin that writes at
  // the current position leaves a hole and makes the file longer.
  const auto to_end = [f] { std::fseek(f, 0, SEEK_END); };
  to_end();
  put_32_be_seek(0x0A0B0C0D, 9, f);
  to_end();
  put_16_le_seek(0x0302, 1, f);
  to_end();
  put_32_le_seek(0x09080706, 5, f);
  to_end();
  put_byte_seek(1, 0, f);
  to_end();
  put_bytes_seek(7, f, "\x08\x09", 2);
  to_end();
  put_16_be_seek(0x0405, 3, f);
  to_end();
  put_bytes_seek(13, f, "", 0);
  EXPECT_EQ(contents(f), (Bytes{1, 2, 3, 4, 5, 6, 7, 8, 9, 0x0A, 0x0B, 0x0C, 0x0D}));
  std::fclose(f);
}

TEST(Writers, PaddingReachesTheNextMultiple) {
  // Each case's file holds 10 bytes of 0xEE at base, after a hole where base
  // is not 0, and the stream stands 3 bytes into them.
  struct Case {
    int32_t offset, alignment, end;
    long size;  // of the file afterwards
    std::vector<Call> calls;
    long base = 0;
  };
  // At the top of the offset range: offset + alignment - 1 passes 2^31 - 1,
  // so a sum in a signed 32-bit int would overflow, while the end still
  // fits (2^31 - 1 is prime, and 2^31 - 2 twice 2^30 - 1). The unaligned
  // ones end near 2 GiB, in files that are holes but for their last bytes.
  constexpr int32_t top = INT32_MAX;
  constexpr int32_t half = (int32_t{1} << 30) - 1;
  // One row per case, as a table reads.
  // clang-format off
  const Case cases[] = {
      {10, 4, 12, 12, {{'s', 10}, {'w', 1}, {'s', 11}, {'w', 1}}},
      {12, 4, 12, 10, {}},
      {10, 1, 10, 10, {}},
      {13, 8, 16, 16, {{'s', 13}, {'w', 1}, {'s', 14}, {'w', 1}, {'s', 15}, {'w', 1}}},
      {0, 16, 0, 10, {}},
      {top - 2, top, top, top, {{'s', top - 2}, {'w', 1}, {'s', top - 1}, {'w', 1}}, top - 12},
      {top - 4, half, top - 1, top - 1,
       {{'s', top - 4}, {'w', 1}, {'s', top - 3}, {'w', 1}, {'s', top - 2}, {'w', 1}},
       top - 14},
      {top, top, top, 10, {}},
      {top - 1, half, top - 1, 10, {}},
      {half + 2, half + 2, half + 2, 10, {}},
  };
  // clang-format on
  for (const Case& c : cases) {
    SCOPED_TRACE(c.offset);
    std::FILE* f = sparse_scratch_file();
    std::fseek(f, c.base, SEEK_SET);
    const Bytes marks(10, 0xEE);
    std::fwrite(marks.data(), 1, marks.size(), f);
    std::fseek(f, c.base + 3, SEEK_SET);
    int32_t end = -1;
    // Each zero byte is written after a seek of its own; an aligned offset
    // makes no call at all.
    const auto calls = calls_of([&] { end = put_padding(c.offset, c.alignment, f); });
    if (calls_are_recorded) {
      EXPECT_EQ(calls, c.calls);
    }
    EXPECT_EQ(end, c.end);
    // An aligned offset does not even seek; otherwise the stream ends up at end.
    EXPECT_EQ(std::ftell(f), c.end == c.offset ? c.base + 3 : c.end);
    Bytes want(10, 0xEE);
    want.resize(static_cast<size_t>(c.size - c.base), 0);
    EXPECT_EQ(contents(f, c.base), want);
    std::fclose(f);
  }
}

TEST(Writers, PrintSpacesPrintsTheWidthsMagnitude) {
  for (const int width : {0, 3, -3}) {
    std::FILE* f = scratch_file();
    print_spaces(f, width);
    EXPECT_EQ(contents(f), Bytes(static_cast<size_t>(std::abs(width)), ' '));
    std::fclose(f);
  }
}

// ---- The calls each helper makes -------------------------------------------

// The first n bytes at p, most significant first, so that a byte reader's
// result compares as a number.
uint64_t big_endian(const unsigned char* p, size_t n) {
  uint64_t value = 0;
  for (size_t i = 0; i < n; ++i) value = value << 8 | p[i];
  return value;
}

// Each case reads from a fresh file of 16 distinct bytes with the stream at
// start; a twin's offset is never where the stream stands, and its width
// still fits after start, so a twin that skipped its seek returns other bytes.
TEST(Calls, EachReaderTakesItsWidthWithOneRead) {
  REQUIRE_RECORDED_CALLS();
  struct Case {
    const char* name;
    long start;
    std::function<uint64_t(std::FILE*)> read;
    uint64_t value;
    std::vector<Call> calls;
    long end;  // where the stream stands afterwards
  };
  const auto three_bytes = [](std::FILE* f) {
    unsigned char b[3];
    get_bytes(f, b, 3);
    return big_endian(b, 3);
  };
  const auto five_bytes_at_6 = [](std::FILE* f) {
    unsigned char b[5];
    get_bytes_seek(6, f, b, 5);
    return big_endian(b, 5);
  };
  // One row per case, as a table reads.
  // clang-format off
  const Case cases[] = {
      {"get_byte", 5, get_byte, 0x15, {{'r', 1}}, 6},
      {"get_16_le", 2, get_16_le, 0x1312, {{'r', 2}}, 4},
      {"get_16_be", 2, get_16_be, 0x1213, {{'r', 2}}, 4},
      {"get_32_le", 4, get_32_le, 0x17161514, {{'r', 4}}, 8},
      {"get_32_be", 4, get_32_be, 0x14151617, {{'r', 4}}, 8},
      {"get_64_be", 8, get_64_be, 0x18191A1B1C1D1E1F, {{'r', 8}}, 16},
      {"get_bytes", 12, three_bytes, 0x1C1D1E, {{'r', 3}}, 15},
      {"get_byte_seek", 2, [](std::FILE* f) { return uint64_t{get_byte_seek(9, f)}; }, 0x19,
       {{'s', 9}, {'r', 1}}, 10},
      {"get_16_le_seek", 0, [](std::FILE* f) { return uint64_t{get_16_le_seek(14, f)}; },
       0x1F1E, {{'s', 14}, {'r', 2}}, 16},
      {"get_16_be_seek", 10, [](std::FILE* f) { return uint64_t{get_16_be_seek(14, f)}; },
       0x1E1F, {{'s', 14}, {'r', 2}}, 16},
      {"get_32_le_seek", 12, [](std::FILE* f) { return uint64_t{get_32_le_seek(3, f)}; },
       0x16151413, {{'s', 3}, {'r', 4}}, 7},
      {"get_32_be_seek", 1, [](std::FILE* f) { return uint64_t{get_32_be_seek(11, f)}; },
       0x1B1C1D1E, {{'s', 11}, {'r', 4}}, 15},
      {"get_64_be_seek", 4, [](std::FILE* f) { return get_64_be_seek(1, f); },
       0x1112131415161718, {{'s', 1}, {'r', 8}}, 9},
      {"get_bytes_seek", 0, five_bytes_at_6, 0x161718191A, {{'s', 6}, {'r', 5}}, 11},
  };
  // clang-format on
  Bytes initial;
  for (unsigned char b = 0x10; b < 0x20; ++b) initial.push_back(b);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::FILE* f = file_with(initial);
    std::fseek(f, c.start, SEEK_SET);
    uint64_t value = 0;
    EXPECT_EQ(calls_of([&] { value = c.read(f); }), c.calls);
    EXPECT_EQ(value, c.value);
    EXPECT_EQ(std::ftell(f), c.end);
    std::fclose(f);
  }
}

// Each case writes into a fresh file of 16 bytes of 0xEE with the stream at
// start; a twin's offset is never where the stream stands. The 16-bit values
// carry high bits that must not be written.
TEST(Calls, EachWriterPutsItsBytesWithOneWrite) {
  REQUIRE_RECORDED_CALLS();
  struct Case {
    const char* name;
    long start;
    std::function<void(std::FILE*)> put;
    long at;  // where the bytes land
    Bytes bytes;
    std::vector<Call> calls;
  };
  // One row per case, as a table reads.
  // clang-format off
  const Case cases[] = {
      {"put_byte", 3, [](std::FILE* f) { put_byte(0x1A5, f); }, 3, {0xA5}, {{'w', 1}}},
      {"put_16_le", 6, [](std::FILE* f) { put_16_le(0xAB0102, f); }, 6, {0x02, 0x01},
       {{'w', 2}}},
      {"put_16_be", 15, [](std::FILE* f) { put_16_be(0xAB0102, f); }, 15, {0x01, 0x02},
       {{'w', 2}}},
      {"put_32_le", 0, [](std::FILE* f) { put_32_le(0x0A0B0C0D, f); }, 0,
       {0x0D, 0x0C, 0x0B, 0x0A}, {{'w', 4}}},
      {"put_32_be", 9, [](std::FILE* f) { put_32_be(0x0A0B0C0D, f); }, 9,
       {0x0A, 0x0B, 0x0C, 0x0D}, {{'w', 4}}},
      {"put_bytes", 14, [](std::FILE* f) { put_bytes(f, "abc", 3); }, 14, {'a', 'b', 'c'},
       {{'w', 3}}},
      {"put_byte_seek", 2, [](std::FILE* f) { put_byte_seek(0x1A5, 9, f); }, 9, {0xA5},
       {{'s', 9}, {'w', 1}}},
      {"put_16_le_seek", 15, [](std::FILE* f) { put_16_le_seek(0xAB0102, 0, f); }, 0,
       {0x02, 0x01}, {{'s', 0}, {'w', 2}}},
      {"put_16_be_seek", 16, [](std::FILE* f) { put_16_be_seek(0xAB0102, 7, f); }, 7,
       {0x01, 0x02}, {{'s', 7}, {'w', 2}}},
      {"put_32_le_seek", 5, [](std::FILE* f) { put_32_le_seek(0x0A0B0C0D, 14, f); }, 14,
       {0x0D, 0x0C, 0x0B, 0x0A}, {{'s', 14}, {'w', 4}}},
      {"put_32_be_seek", 12, [](std::FILE* f) { put_32_be_seek(0x0A0B0C0D, 1, f); }, 1,
       {0x0A, 0x0B, 0x0C, 0x0D}, {{'s', 1}, {'w', 4}}},
      {"put_bytes_seek", 0, [](std::FILE* f) { put_bytes_seek(11, f, "xyz", 3); }, 11,
       {'x', 'y', 'z'}, {{'s', 11}, {'w', 3}}},
  };
  // clang-format on
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::FILE* f = file_with(Bytes(16, 0xEE));
    std::fseek(f, c.start, SEEK_SET);
    EXPECT_EQ(calls_of([&] { c.put(f); }), c.calls);
    EXPECT_EQ(std::ftell(f), c.at + static_cast<long>(c.bytes.size()));
    Bytes want(16, 0xEE);
    const auto at = static_cast<size_t>(c.at);
    want.resize(std::max(want.size(), at + c.bytes.size()), 0xEE);
    std::copy(c.bytes.begin(), c.bytes.end(), want.begin() + c.at);
    EXPECT_EQ(contents(f), want);
    std::fclose(f);
  }
}

TEST(Calls, CopyMovesAtMost2048BytesPerReadAndWrite) {
  REQUIRE_RECORDED_CALLS();
  struct Case {
    uint32_t size;
    std::vector<size_t> pieces;
  };
  for (const Case& c : {Case{0, {}}, Case{1, {1}}, Case{2047, {2047}}, Case{2048, {2048}},
                        Case{4097, {2048, 2048, 1}}, Case{6144, {2048, 2048, 2048}}}) {
    SCOPED_TRACE(c.size);
    std::FILE* in = file_with(Bytes(c.size, 'z'));
    std::FILE* out = scratch_file();
    std::vector<Call> want;
    for (size_t n : c.pieces) want.insert(want.end(), {{'r', n}, {'w', n}});
    EXPECT_EQ(calls_of([&] { dump_here(in, out, c.size); }), want);
    EXPECT_EQ(contents(out), Bytes(c.size, 'z'));
    std::fclose(in);
    std::fclose(out);
  }
}

TEST(Copy, DumpCopiesFromTheGivenOffset) {
  std::FILE* in = file_with({'0', '1', '2', '3', '4', '5'});
  std::FILE* out = scratch_file();
  put_bytes(out, ">", 1);
  dump(in, out, 2, 3);
  dump_here(in, out, 1);
  EXPECT_EQ(contents(out), (Bytes{'>', '2', '3', '4', '5'}));
  std::fclose(in);
  std::fclose(out);
}

// ---- Number parsing --------------------------------------------------------

TEST(ReadLong, AcceptsWholeNumbersInEachBase) {
  // Laid out as a table.
  // clang-format off
  const std::pair<const char*, int32_t> cases[] = {
      {"64", 64},          {"0x40", 64},           {"0X40", 64},
      {"0x1f", 31},        {"064", 52},            {"", 0},
      {"0", 0},            {" 7", 7},              {"+7", 7},
      {"-1", -1},          {"2147483647", INT32_MAX}, {"0x7fffffff", INT32_MAX},
      {"-2147483648", INT32_MIN}, {"-0x80000000", INT32_MIN},
  };
  // clang-format on
  // An error number left over from earlier must not turn into a report.
  for (const int before : {0, ERANGE, EINVAL}) {
    for (const auto& [text, value] : cases) {
      errno = before;
      EXPECT_EQ(read_long(text), value) << text << " after errno " << before;
    }
  }
}

TEST(ReadLong, RefusesTrailingCharacters) {
  for (const int before : {0, ERANGE}) {
    for (const char* text : {"12ab", "0x1g", "09", "64 ", "0x", "1.5", "abc"}) {
      EXPECT_EXIT((errno = before, read_long(text)), ExitedWithCode(1),
                  "^util\\.cpp:" LINE_RE ":read_long: bad number format\n$")
          << text << " after errno " << before;
    }
  }
}

TEST(ReadLong, RefusesValuesOutsideThe32BitRange) {
  // The range test comes before the trailing-character test.
  for (const char* text : {"2147483648", "4294967295", "0xffffffff", "0x80000000", "-2147483649",
                           "99999999999999999999", "2147483648x"}) {
    EXPECT_EXIT(read_long(text), ExitedWithCode(1),
                "^util\\.cpp:" LINE_RE ":read_long:strtol: " + text_of(ERANGE) + "\n$")
        << text;
  }
}

// ---- Report forms ----------------------------------------------------------

TEST(Reports, FatalWritesOneLineWithTheSite) {
  EXPECT_EXIT(fatal("stream count mismatch"), ExitedWithCode(1),
              "^tests/util_test\\.cpp:" LINE_RE ":TestBody: stream count mismatch\n$");
  // Even with an error number set, the message form carries no system text.
  EXPECT_EXIT((errno = ENOENT, fatal("malloc")), ExitedWithCode(1),
              "^tests/util_test\\.cpp:" LINE_RE ":TestBody: malloc\n$");
}

// A text of some thousands of characters, every word numbered so that a cut
// or a lost piece anywhere shows, with conversion specifiers in it that must
// come out as they stand. It holds nothing a regular expression treats
// specially.
std::string long_text(const char* word, int words) {
  std::string text;
  for (int i = 0; i < words; ++i) text += word + std::to_string(i) + (i % 7 == 0 ? "%s%n " : " ");
  return text;
}

TEST(Reports, FatalPrintsTheMessageAsItStands) {
  const std::string site = "^tests/util_test\\.cpp:" LINE_RE ":TestBody: ";
  for (const std::string& message :
       {std::string("100% %s %n done"), std::string("%"), long_text("piece", 900)}) {
    SCOPED_TRACE(message.size());
    EXPECT_EXIT(fatal(message.c_str()), ExitedWithCode(1), site + message + "\n$");
  }
}

TEST(Reports, LongWordsArriveWhole) {
  const std::string word = long_text("step", 800);
  const std::string site = "^tests/util_test\\.cpp:" LINE_RE ":TestBody:";
  EXPECT_EXIT((errno = ENOENT, fatal_sys(word.c_str())), ExitedWithCode(1),
              site + word + ": " + text_of(ENOENT) + "\n$");
  std::FILE* ended = file_with({});
  std::fgetc(ended);
  EXPECT_EXIT(fatal_io(word.c_str(), ended), ExitedWithCode(1),
              site + word + ": unexpected EOF\n$");
  // Not at the end, so the word comes once more, before the error's text.
  std::FILE* unfinished = file_with({1});
  EXPECT_EXIT((errno = EBADF, fatal_io(word.c_str(), unfinished)), ExitedWithCode(1),
              site + word + ": " + word + ": " + text_of(EBADF) + "\n$");
  std::fclose(ended);
  std::fclose(unfinished);
}

TEST(Reports, FatalSysAppendsTheErrorNumbersText) {
  EXPECT_EXIT((errno = ENOENT, fatal_sys("fopen input")), ExitedWithCode(1),
              std::string("^tests/util_test\\.cpp:" LINE_RE ":TestBody:fopen input: ") +
                  text_of(ENOENT) + "\n$");
}

TEST(Reports, FatalIoSaysUnexpectedEofAtTheEnd) {
  std::FILE* f = file_with({1, 2, 3});
  EXPECT_EXIT(get_32_be(f), ExitedWithCode(1),
              "^util\\.cpp:" LINE_RE ":get_32_be:fread: unexpected EOF\n$");
  EXPECT_EXIT(get_16_le_seek(2, f), ExitedWithCode(1),
              "^util\\.cpp:" LINE_RE ":get_16_le:fread: unexpected EOF\n$");
  EXPECT_EXIT(get_64_be_seek(1000, f), ExitedWithCode(1),
              "^util\\.cpp:" LINE_RE ":get_64_be:fread: unexpected EOF\n$");
  // A short read that still brings some bytes is as fatal as none; the twin
  // leaves the report to the plain reader.
  unsigned char four[4];
  EXPECT_EXIT((std::rewind(f), get_bytes(f, four, 4)), ExitedWithCode(1),
              "^util\\.cpp:" LINE_RE ":get_bytes:fread: unexpected EOF\n$");
  EXPECT_EXIT(get_bytes_seek(1, f, four, 3), ExitedWithCode(1),
              "^util\\.cpp:" LINE_RE ":get_bytes:fread: unexpected EOF\n$");
  std::FILE* out = scratch_file();
  EXPECT_EXIT(dump_here(f, out, 4), ExitedWithCode(1),
              "^util\\.cpp:" LINE_RE ":dump_here:fread: unexpected EOF\n$");
  std::fclose(out);
  std::fclose(f);
}

TEST(Reports, FatalIoRepeatsTheWordBeforeOtherErrors) {
  // A stream opened for the other direction fails with an error, not an end.
  const char* path = "util_test.direction";
  std::FILE* write_only = std::fopen(path, "wb");
  std::FILE* read_only = std::fopen(path, "rb");
  ASSERT_NE(write_only, nullptr);
  ASSERT_NE(read_only, nullptr);
  // The error number each runtime gives such a call, seen on a stream of
  // its own: EBADF from the GNU C library, while Microsoft's leaves the
  // error number as it was, here 0.
  unsigned char b[4];
  std::FILE* probe = std::fopen(path, "wb");
  errno = 0;
  [[maybe_unused]] const size_t got = std::fread(b, 1, 1, probe);
  const int read_error = errno;
  std::fclose(probe);
  probe = std::fopen(path, "rb");
  errno = 0;
  std::fwrite(b, 1, 4, probe);
  std::fflush(probe);
  const int write_error = errno;
  std::fclose(probe);
  EXPECT_EXIT((errno = 0, get_byte(write_only)), ExitedWithCode(1),
              "^util\\.cpp:" LINE_RE ":get_byte:fread: fread: " + text_of(read_error) + "\n$");
  EXPECT_EXIT((errno = 0, put_32_be(1, read_only)), ExitedWithCode(1),
              "^util\\.cpp:" LINE_RE ":put_32_be:fwrite: fwrite: " + text_of(write_error) + "\n$");
  std::fclose(write_only);
  std::fclose(read_only);
  std::remove(path);
}

TEST(Reports, AFullDeviceRefusesTheWriteWithItsOwnText) {
  std::FILE* full = full_device();
  if (full == nullptr) GTEST_SKIP() << "this platform has no /dev/full";
  // The device refuses the write itself when nothing is buffered.
  std::setvbuf(full, nullptr, _IONBF, 0);
  std::FILE* in = file_with({1, 2, 3});
  const std::string no_space = ": " + text_of(ENOSPC) + "\n$";
  EXPECT_EXIT(dump_here(in, full, 3), ExitedWithCode(1),
              "^util\\.cpp:" LINE_RE ":dump_here:fwrite: fwrite" + no_space);
  EXPECT_EXIT(put_bytes(full, "x", 1), ExitedWithCode(1),
              "^util\\.cpp:" LINE_RE ":put_bytes:fwrite: fwrite" + no_space);
  // On a buffered full device each padding byte waits in the buffer until
  // the next byte's seek writes it out, so that seek is the one that fails.
  std::FILE* buffered = full_device();
  EXPECT_EXIT(put_padding(1, 4, buffered), ExitedWithCode(1),
              "^util\\.cpp:" LINE_RE ":put_byte_seek:fseek" + no_space);
  for (std::FILE* f : {full, buffered, in}) std::fclose(f);
}

TEST(Reports, SeekTwinsReportAFailedSeekUnderTheirOwnName) {
  std::FILE* f = file_with({1, 2, 3, 4});
  const std::string invalid = ":fseek: " + text_of(EINVAL) + "\n$";
  EXPECT_EXIT(get_32_be_seek(-1, f), ExitedWithCode(1),
              std::string("^util\\.cpp:" LINE_RE ":get_32_be_seek") + invalid);
  EXPECT_EXIT(get_bytes_seek(-4, f, nullptr, 0), ExitedWithCode(1),
              std::string("^util\\.cpp:" LINE_RE ":get_bytes_seek") + invalid);
  EXPECT_EXIT(dump(f, f, -1, 1), ExitedWithCode(1),
              std::string("^util\\.cpp:" LINE_RE ":dump") + invalid);
  EXPECT_EXIT(put_16_be_seek(1, -2, f), ExitedWithCode(1),
              std::string("^util\\.cpp:" LINE_RE ":put_16_be_seek") + invalid);
  EXPECT_EXIT(put_bytes_seek(-2, f, "", 0), ExitedWithCode(1),
              std::string("^util\\.cpp:" LINE_RE ":put_bytes_seek") + invalid);
  // Padding has no report of its own: the byte writer's twin names the seek.
  EXPECT_EXIT(put_padding(-3, 4, f), ExitedWithCode(1),
              std::string("^util\\.cpp:" LINE_RE ":put_byte_seek") + invalid);
  std::fclose(f);
}

// ---- Status line -----------------------------------------------------------

TEST(Status, ProgressShowsPercentCountsRateAndTimeLeft) {
  constexpr uint64_t KiB = 1024, MiB = KiB << 10, GiB = MiB << 10;
  struct row {
    uint64_t done, total;
    double seconds;
    const char* text;
  };
  const row rows[] = {
      {0, 1000, 1, "  0.0%  0 B of 1000 B  0 B/s  -:-- left"},
      {512, KiB, 2, " 50.0%  512 B of 1.0 KiB  256 B/s  0:02 left"},
      // Tenths are counted down: one byte short is not yet 100.0.
      {1023, KiB, 1, " 99.9%  1023 B of 1.0 KiB  1023 B/s  0:00 left"},
      // Just under a unit's 1024 of the one below shows as 1.0 of it.
      {MiB - 1, GiB, 1, "  0.0%  1.0 MiB of 1.0 GiB  1.0 MiB/s  17:03 left"},
      {GiB, 4 * GiB, 2048, " 25.0%  1.0 GiB of 4.0 GiB  512.0 KiB/s  1:42:24 left"},
      // 999 streams of the largest total, at one byte a second: 100 hours
      // and more are not shown.
      {1, 999 * uint64_t{0xffffffff}, 1, "  0.0%  1 B of 3.9 TiB  1 B/s  -:-- left"},
      // Bytes past the total count as the total.
      {5000, 4 * KiB, 0.5, "100.0%  4.0 KiB of 4.0 KiB  8.0 KiB/s  0:00 left"},
      {10, 20, 0, " 50.0%  10 B of 20 B  0 B/s  -:-- left"},
      {0, 0, 1, "100.0%  0 B of 0 B  0 B/s  0:00 left"},
  };
  for (const row& r : rows) {
    char text[128];
    format_progress(text, sizeof text, r.done, r.total, r.seconds);
    EXPECT_STREQ(text, r.text) << r.done << " of " << r.total << " in " << r.seconds << " s";
  }
  char cut[10];
  format_progress(cut, sizeof cut, 512, KiB, 2);
  EXPECT_STREQ(cut, " 50.0%  5");
}

// A shorter line is padded over the longer one before it, and a report
// erases what is left, once, and then starts at the start of the line.
// Erasing keeps the error number that the report ends with.
TEST(Status, ReportsEraseTheLineFirst) {
  EXPECT_EXIT((show_status("12.5%  long"), show_status("done"), fatal("x")), ExitedWithCode(1),
              "^\r12\\.5%  long\rdone       \r    \rtests/util_test\\.cpp:" LINE_RE
              ":TestBody: x\n$");
  EXPECT_EXIT(
      (show_status("ab"), erase_status(), erase_status(), errno = ENOENT, fatal_sys("fopen input")),
      ExitedWithCode(1),
      std::string("^\rab\r  \rtests/util_test\\.cpp:" LINE_RE ":TestBody:fopen input: ") +
          text_of(ENOENT) + "\n$");
}

// What the writer below was given, a string a call.
std::vector<std::string> status_writes;
void record_status(const char* bytes, size_t size) {
  status_writes.emplace_back(bytes, size);
}

// A terminal shows each write as it comes: every draw and every erase is
// one write, but for a line longer than the writer's 256 bytes, which goes
// in pieces with no byte lost.
TEST(Status, EachDrawAndEraseIsOneWrite) {
  set_status_writer(record_status);
  const std::string wide(300, 'x');
  show_status("12.5%  long");
  show_status("done");
  erase_status();
  show_status(wide.c_str());
  erase_status();
  set_status_writer(nullptr);
  const std::vector<std::string> expected = {"\r12.5%  long",
                                             "\rdone       ",
                                             "\r    \r",
                                             std::string("\r").append(wide, 0, 255),
                                             wide.substr(255),
                                             std::string("\r").append(255, ' '),
                                             std::string(45, ' ').append("\r")};
  EXPECT_EQ(status_writes, expected);
}

// The room the terminal gives the line now, for the test below.
int room_now = 0;
int room() {
  return room_now;
}

// With a room, the blanks that cover a longer line drawn before stop short
// of the last column, erasing too; a room of 0 draws nothing, leaves the
// line drawn before as it is and forgets it, so that a report after it
// erases nothing either.
TEST(Status, RoomLimitsTheBlanksAndNoRoomTouchesNothing) {
  EXPECT_EXIT((set_status_room(room), room_now = 100, show_status("1234567890"), room_now = 6,
               show_status("ab"), erase_status(), room_now = 100, show_status("xyz"), room_now = 0,
               show_status("hidden"), erase_status(), room_now = 100, fatal("x")),
              ExitedWithCode(1),
              "^\r1234567890\rab   \r  \r\rxyztests/util_test\\.cpp:" LINE_RE ":TestBody: x\n$");
}

}  // namespace
