// Tests of the utility library: codecs, checked readers and writers, the
// copy, number parsing and the three report forms.
#include "util.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

using testing::ExitedWithCode;

namespace {

using Bytes = std::vector<unsigned char>;

// A temporary file holding the given bytes, positioned at its start.
std::FILE* file_with(const Bytes& bytes) {
  std::FILE* f = std::tmpfile();
  if (!bytes.empty()) std::fwrite(bytes.data(), 1, bytes.size(), f);
  std::rewind(f);
  return f;
}

// Everything in the file, from its start.
Bytes contents(std::FILE* f) {
  std::fflush(f);
  std::rewind(f);
  Bytes out;
  for (int c; (c = std::fgetc(f)) != EOF;) out.push_back(static_cast<unsigned char>(c));
  return out;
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
  std::FILE* f = file_with({0x00, 0x00, 0x01, 0x02, 0x02, 0x01, 0x00, 0x00, 0xFF, 0xFF, 0xFF,
                            0xFE, 0xFF, 0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF, 'x', 'y'});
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
  std::FILE* f = file_with({0x10, 0x20, 0x30, 0x40, 0x50, 0x60, 0x70, 0x80, 0x90});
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
  std::FILE* f = std::tmpfile();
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
  put_byte_seek(1, 0, f);
  put_16_le_seek(0x0302, 1, f);
  put_16_be_seek(0x0405, 3, f);
  put_32_le_seek(0x09080706, 5, f);
  put_32_be_seek(0x0A0B0C0D, 9, f);
  put_bytes_seek(13, f, "", 0);
  EXPECT_EQ(contents(f), (Bytes{1, 2, 3, 4, 5, 6, 7, 8, 9, 0x0A, 0x0B, 0x0C, 0x0D}));
  std::fclose(f);
}

TEST(Writers, PaddingReachesTheNextMultiple) {
  struct Case {
    int32_t offset, alignment, end;
    size_t size;  // of the file afterwards, which starts with 10 bytes
  };
  for (const Case c : {Case{10, 4, 12, 12}, Case{12, 4, 12, 10}, Case{10, 1, 10, 10},
                       Case{13, 8, 16, 16}, Case{0, 16, 0, 10}}) {
    SCOPED_TRACE(c.offset);
    std::FILE* f = file_with(Bytes(10, 0xEE));
    std::fseek(f, 3, SEEK_SET);
    EXPECT_EQ(put_padding(c.offset, c.alignment, f), c.end);
    // An aligned offset does not even seek; otherwise the stream ends up at end.
    EXPECT_EQ(std::ftell(f), c.end == c.offset ? 3 : c.end);
    Bytes want(10, 0xEE);
    want.resize(c.size, 0);
    EXPECT_EQ(contents(f), want);
    std::fclose(f);
  }
}

TEST(Writers, PrintSpacesPrintsTheWidthsMagnitude) {
  for (const int width : {0, 3, -3}) {
    std::FILE* f = std::tmpfile();
    print_spaces(f, width);
    EXPECT_EQ(contents(f), Bytes(static_cast<size_t>(std::abs(width)), ' '));
    std::fclose(f);
  }
}

// ---- The copy and the calls it makes ---------------------------------------

// The test is linked with --wrap=fread,fwrite: every read and write that the
// library makes passes through here and, while recording, is noted with the
// number of bytes it asked for.
struct Call {
  char kind;  // 'r' or 'w'
  size_t bytes;
  bool operator==(const Call&) const = default;
};
std::vector<Call>* recording = nullptr;

}  // namespace

extern "C" size_t __real_fread(void* p, size_t size, size_t n, std::FILE* f);
extern "C" size_t __real_fwrite(const void* p, size_t size, size_t n, std::FILE* f);
extern "C" size_t __wrap_fread(void* p, size_t size, size_t n, std::FILE* f) {
  if (recording != nullptr) recording->push_back({'r', size * n});
  return __real_fread(p, size, n, f);
}
extern "C" size_t __wrap_fwrite(const void* p, size_t size, size_t n, std::FILE* f) {
  if (recording != nullptr) recording->push_back({'w', size * n});
  return __real_fwrite(p, size, n, f);
}

namespace {

// The calls that body makes to read and write.
template <typename Body>
std::vector<Call> calls_of(Body body) {
  std::vector<Call> calls;
  recording = &calls;
  body();
  recording = nullptr;
  return calls;
}

TEST(Calls, EachIntegerTakesOneCallOfItsWidth) {
  std::FILE* f = file_with(Bytes(32, 7));
  using V = std::vector<Call>;
  EXPECT_EQ(calls_of([&] { get_byte(f); }), (V{{'r', 1}}));
  EXPECT_EQ(calls_of([&] { get_16_be(f); }), (V{{'r', 2}}));
  EXPECT_EQ(calls_of([&] { get_32_le_seek(0, f); }), (V{{'r', 4}}));
  EXPECT_EQ(calls_of([&] { get_64_be(f); }), (V{{'r', 8}}));
  EXPECT_EQ(calls_of([&] { put_16_le(1, f); }), (V{{'w', 2}}));
  EXPECT_EQ(calls_of([&] { put_32_be_seek(1, 3, f); }), (V{{'w', 4}}));
  std::fclose(f);
}

TEST(Calls, CopyMovesAtMost2048BytesPerReadAndWrite) {
  struct Case {
    uint32_t size;
    std::vector<size_t> pieces;
  };
  for (const Case& c : {Case{0, {}}, Case{1, {1}}, Case{2047, {2047}}, Case{2048, {2048}},
                        Case{4097, {2048, 2048, 1}}, Case{6144, {2048, 2048, 2048}}}) {
    SCOPED_TRACE(c.size);
    std::FILE* in = file_with(Bytes(c.size, 'z'));
    std::FILE* out = std::tmpfile();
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
  std::FILE* out = std::tmpfile();
  put_bytes(out, ">", 1);
  dump(in, out, 2, 3);
  dump_here(in, out, 1);
  EXPECT_EQ(contents(out), (Bytes{'>', '2', '3', '4', '5'}));
  std::fclose(in);
  std::fclose(out);
}

// ---- Number parsing --------------------------------------------------------

TEST(ReadLong, AcceptsWholeNumbersInEachBase) {
  const std::pair<const char*, int32_t> cases[] = {
      {"64", 64},          {"0x40", 64},           {"0X40", 64},
      {"0x1f", 31},        {"064", 52},            {"", 0},
      {"0", 0},            {" 7", 7},              {"+7", 7},
      {"-1", -1},          {"2147483647", INT32_MAX}, {"0x7fffffff", INT32_MAX},
      {"-2147483648", INT32_MIN}, {"-0x80000000", INT32_MIN},
  };
  for (const auto& [text, value] : cases) EXPECT_EQ(read_long(text), value) << text;
}

TEST(ReadLong, RefusesTrailingCharacters) {
  for (const char* text : {"12ab", "0x1g", "09", "64 ", "0x", "1.5", "abc"}) {
    EXPECT_EXIT(read_long(text), ExitedWithCode(1),
                "^util\\.cpp:[0-9]+:read_long: bad number format\n$")
        << text;
  }
}

TEST(ReadLong, RefusesValuesOutsideThe32BitRange) {
  // The range test comes before the trailing-character test.
  for (const char* text : {"2147483648", "4294967295", "0xffffffff", "0x80000000",
                           "-2147483649", "99999999999999999999", "2147483648x"}) {
    EXPECT_EXIT(read_long(text), ExitedWithCode(1),
                "^util\\.cpp:[0-9]+:read_long:strtol: Numerical result out of range\n$")
        << text;
  }
}

// ---- Report forms ----------------------------------------------------------

TEST(Reports, FatalWritesOneLineWithTheSite) {
  EXPECT_EXIT(fatal("stream count mismatch"), ExitedWithCode(1),
              "^tests/util_test\\.cpp:[0-9]+:TestBody: stream count mismatch\n$");
  // Even with an error number set, the message form carries no system text.
  EXPECT_EXIT((errno = ENOENT, fatal("malloc")), ExitedWithCode(1),
              "^tests/util_test\\.cpp:[0-9]+:TestBody: malloc\n$");
}

TEST(Reports, FatalSysAppendsTheErrorNumbersText) {
  EXPECT_EXIT((errno = ENOENT, fatal_sys("fopen input")), ExitedWithCode(1),
              "^tests/util_test\\.cpp:[0-9]+:TestBody:fopen input: No such file or directory\n$");
}

TEST(Reports, FatalIoSaysUnexpectedEofAtTheEnd) {
  std::FILE* f = file_with({1, 2, 3});
  EXPECT_EXIT(get_32_be(f), ExitedWithCode(1), "^util\\.cpp:[0-9]+:get_32_be:fread: unexpected EOF\n$");
  EXPECT_EXIT(get_16_le_seek(2, f), ExitedWithCode(1),
              "^util\\.cpp:[0-9]+:get_16_le:fread: unexpected EOF\n$");
  EXPECT_EXIT(get_64_be_seek(1000, f), ExitedWithCode(1),
              "^util\\.cpp:[0-9]+:get_64_be:fread: unexpected EOF\n$");
  std::FILE* out = std::tmpfile();
  EXPECT_EXIT(dump_here(f, out, 4), ExitedWithCode(1),
              "^util\\.cpp:[0-9]+:dump_here:fread: unexpected EOF\n$");
  std::fclose(out);
  std::fclose(f);
}

TEST(Reports, FatalIoRepeatsTheWordBeforeOtherErrors) {
  // A stream opened for the other direction fails with an error, not an end.
  std::FILE* write_only = std::fopen("/dev/null", "wb");
  EXPECT_EXIT(get_byte(write_only), ExitedWithCode(1),
              "^util\\.cpp:[0-9]+:get_byte:fread: fread: Bad file descriptor\n$");
  std::FILE* read_only = std::fopen("/dev/null", "rb");
  EXPECT_EXIT(put_32_be(1, read_only), ExitedWithCode(1),
              "^util\\.cpp:[0-9]+:put_32_be:fwrite: fwrite: Bad file descriptor\n$");
  // A full device refuses the write itself when nothing is buffered.
  std::FILE* full = std::fopen("/dev/full", "wb");
  std::setvbuf(full, nullptr, _IONBF, 0);
  std::FILE* in = file_with({1, 2, 3});
  EXPECT_EXIT(dump_here(in, full, 3), ExitedWithCode(1),
              "^util\\.cpp:[0-9]+:dump_here:fwrite: fwrite: No space left on device\n$");
  EXPECT_EXIT(put_bytes(full, "x", 1), ExitedWithCode(1),
              "^util\\.cpp:[0-9]+:put_bytes:fwrite: fwrite: No space left on device\n$");
  for (std::FILE* f : {write_only, read_only, full, in}) std::fclose(f);
}

TEST(Reports, SeekTwinsReportAFailedSeekUnderTheirOwnName) {
  std::FILE* f = file_with({1, 2, 3, 4});
  const char* invalid = ":fseek: Invalid argument\n$";
  EXPECT_EXIT(get_32_be_seek(-1, f), ExitedWithCode(1),
              std::string("^util\\.cpp:[0-9]+:get_32_be_seek") + invalid);
  EXPECT_EXIT(get_bytes_seek(-4, f, nullptr, 0), ExitedWithCode(1),
              std::string("^util\\.cpp:[0-9]+:get_bytes_seek") + invalid);
  EXPECT_EXIT(dump(f, f, -1, 1), ExitedWithCode(1), std::string("^util\\.cpp:[0-9]+:dump") + invalid);
  EXPECT_EXIT(put_16_be_seek(1, -2, f), ExitedWithCode(1),
              std::string("^util\\.cpp:[0-9]+:put_16_be_seek") + invalid);
  EXPECT_EXIT(put_bytes_seek(-2, f, "", 0), ExitedWithCode(1),
              std::string("^util\\.cpp:[0-9]+:put_bytes_seek") + invalid);
  // Padding has no report of its own: the byte writer's twin names the seek.
  EXPECT_EXIT(put_padding(-3, 4, f), ExitedWithCode(1),
              std::string("^util\\.cpp:[0-9]+:put_byte_seek") + invalid);
  std::fclose(f);
}

}  // namespace
