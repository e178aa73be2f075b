// SPDX-License-Identifier: MIT
// Tests of the reader library: every fault of Quarnel's cases met on
// purpose, with its kind, report and position, on a file and through a
// pipe; whole containers walked, slices read in pieces and passed over;
// the calls it refuses; and a table far longer than any valid one.
#include "quarnel_reader.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <thread>
#include <vector>

#if defined(__unix__) || defined(__APPLE__)
#include <unistd.h>
#include <csignal>
#define READER_TEST_PIPES 1
#endif

namespace {

// A container as tools/mkcontainer.cpp lays it out, with the same ways to
// bend its fields: the header's count (-c), table entries (-t), entries
// after the totals (-x), padding words (-p), chunk types (-y) and the size
// announcing a chunk (-z; 0 is the first chunk size).
struct layout {
  uint32_t streams = 0;
  std::vector<std::vector<uint32_t>> chunks;
  int64_t count = -1;
  std::map<uint32_t, uint32_t> entries;
  uint32_t every_entry = 0;
  std::vector<uint32_t> extra;
  std::map<int, uint32_t> padding;
  std::map<size_t, uint32_t> types;
  std::map<size_t, uint32_t> sizes;
};

// Byte at of stream i: a mix of both, so that a slice read from the wrong
// place does not compare equal.
unsigned char payload(uint32_t stream, uint64_t at) {
  return static_cast<unsigned char>(stream * 37 + at * 11 + 1);
}

void put_word(std::string& out, uint32_t value) {
  for (int shift = 24; shift >= 0; shift -= 8) out += static_cast<char>(value >> shift & 0xff);
}

std::vector<uint32_t> repeat(uint32_t size, uint32_t times) {
  return std::vector<uint32_t>(times, size);
}

std::string make(const layout& l) {
  std::vector<uint64_t> totals(l.streams, 0);
  for (const auto& chunk : l.chunks) {
    for (uint32_t i = 0; i < l.streams; ++i) totals[i] += chunk[i];
  }
  std::string out(64, '\0');
  const uint32_t count = l.count >= 0 ? static_cast<uint32_t>(l.count) : l.streams;
  for (size_t k = 0; k < 4; ++k) out[48 + k] = static_cast<char>(count >> (24 - 8 * k) & 0xff);
  // The size announcing chunk c, which is the next size of chunk c - 1.
  const auto announced = [&l](size_t c) -> uint32_t {
    const auto bent = l.sizes.find(c);
    if (bent != l.sizes.end()) return bent->second;
    if (c >= l.chunks.size()) return 0;
    uint32_t sum = 0;
    for (uint32_t size : l.chunks[c]) sum += size;
    return 8 + 4 * l.streams + sum;
  };
  put_word(out, announced(0));
  for (uint32_t i = 0; i < l.streams; ++i) {
    uint32_t entry = static_cast<uint32_t>(totals[i]);
    if (l.every_entry != 0) entry = l.every_entry;
    const auto bent = l.entries.find(i);
    put_word(out, bent != l.entries.end() ? bent->second : entry);
  }
  for (uint32_t word : l.extra) put_word(out, word);
  put_word(out, 0);
  for (int k = 0; k < 15; ++k) {
    const auto bent = l.padding.find(k);
    put_word(out, bent != l.padding.end() ? bent->second : 0);
  }
  std::vector<uint64_t> written(l.streams, 0);
  for (size_t c = 0; c < l.chunks.size(); ++c) {
    const auto type = l.types.find(c);
    put_word(out, type != l.types.end() ? type->second : 3);
    put_word(out, announced(c + 1));
    for (uint32_t size : l.chunks[c]) put_word(out, size);
    for (uint32_t i = 0; i < l.streams; ++i) {
      for (uint32_t k = 0; k < l.chunks[c][i]; ++k)
        out += static_cast<char>(payload(i, written[i]++));
    }
  }
  return out;
}

// A file of the test's own, removed at the end of the test. It is made in
// the folder the test runs in, each build's own, under a random name: the
// temporary folder is shared by every build testing on the machine at once,
// and under Wine the one GoogleTest names is not always one that exists.
struct temporary_file {
  std::string path;
  explicit temporary_file(const std::string& bytes) {
    static std::mt19937_64 random{std::random_device{}()};
    path = "quarnel_reader_test_" +
           std::string(testing::UnitTest::GetInstance()->current_test_info()->name()) + "_" +
           std::to_string(random()) + ".qrn";
    std::FILE* file = std::fopen(path.c_str(), "wb");
    EXPECT_NE(file, nullptr) << path;
    if (file == nullptr) return;
    EXPECT_EQ(std::fwrite(bytes.data(), 1, bytes.size(), file), bytes.size());
    EXPECT_EQ(std::fclose(file), 0);
  }
  ~temporary_file() { std::remove(path.c_str()); }
};

std::string report_of(const quarnel_reader* reader) {
  char text[256];
  quarnel_fault_report(quarnel_reader_fault(reader), text, sizeof text);
  return text;
}

// The inputs a reader takes: a regular file, read at positions where the
// platform can, and a pipe, read through.
enum class input { file, pipe };

// A reader open on the bytes, with its input, or null where the platform
// has no such input.
struct open_reader {
  quarnel_reader* reader = quarnel_reader_new();
  std::FILE* pipe_end = nullptr;
  std::thread writer;
  temporary_file* file = nullptr;

  open_reader(const std::string& bytes, input how) {
    if (how == input::file) {
      file = new temporary_file(bytes);
      EXPECT_EQ(quarnel_reader_open_path(reader, file->path.c_str(), 0, 0), QUARNEL_OK);
      return;
    }
#if READER_TEST_PIPES
    int ends[2];
    EXPECT_EQ(::pipe(ends), 0);
    pipe_end = fdopen(ends[0], "rb");
    writer = std::thread([bytes, fd = ends[1]] {
      for (size_t at = 0; at < bytes.size();) {
        const ssize_t n = ::write(fd, bytes.data() + at, bytes.size() - at);
        if (n <= 0) break;
        at += static_cast<size_t>(n);
      }
      ::close(fd);
    });
    EXPECT_EQ(quarnel_reader_open_file(reader, pipe_end, 0, 0), QUARNEL_OK);
#endif
  }
  ~open_reader() {
    quarnel_reader_free(reader);
    // The writer ends once its bytes are taken or the pipe is closed.
    if (pipe_end != nullptr) std::fclose(pipe_end);
    if (writer.joinable()) writer.join();
    delete file;
  }
};

std::vector<input> inputs() {
#if READER_TEST_PIPES
  std::signal(SIGPIPE, SIG_IGN);
  return {input::file, input::pipe};
#else
  return {input::file};
#endif
}

// Reads the table and walks the chain, passing over every slice; returns
// the last status.
int walk(quarnel_reader* reader) {
  if (quarnel_reader_read_table(reader) != QUARNEL_OK) return QUARNEL_FAULT;
  quarnel_chunk chunk{};
  int status;
  while ((status = quarnel_reader_next_chunk(reader, &chunk)) == QUARNEL_OK) {
  }
  return status;
}

// ---- The faults of Quarnel's cases (tests/cli/checks.sh)

constexpr size_t all = SIZE_MAX;

struct fault_row {
  const char* name;
  size_t keep;
  layout container;
  quarnel_fault_kind kind;
  const char* report;
  uint64_t position;
  // For a stream that does not add up, and a chunk size that does not.
  uint32_t stream = UINT32_MAX;
  uint32_t announced = 0;
};

layout one_of_10() {
  layout l;
  l.streams = 1;
  l.chunks = {{10}};
  return l;
}
layout two(std::vector<std::vector<uint32_t>> chunks) {
  layout l;
  l.streams = 2;
  l.chunks = std::move(chunks);
  return l;
}
layout many(uint32_t n) {
  layout l;
  l.streams = n;
  l.chunks = {repeat(1, n)};
  return l;
}
template <class F>
layout bent(layout l, F bend) {
  bend(l);
  return l;
}

const char eof[] = ":fread: unexpected EOF";
const char padding[] = ": expected 0 padding after...";
const char mismatch[] = ": stream count mismatch";
const char whole[] = ": didn't read exactly whole stream";

std::vector<fault_row> fault_rows() {
  // One stream of 10 bytes in one chunk: header 0-63, first chunk size 64,
  // table 68, terminator 72, zero words 76-135, chunk type 136, next size
  // 140, slice size 144, slice 148-157.
  const layout one = one_of_10();
  const layout over = many(1000);
  // 1000 streams: the table ends at 4072, its zero words at 4132.
  return {
      {"empty-input", 0, one, QUARNEL_FAULT_READ, ":fread header: unexpected EOF", 0},
      {"short-header", 63, one, QUARNEL_FAULT_READ, ":fread header: unexpected EOF", 63},
      {"no-first-chunk-size", 66, one, QUARNEL_FAULT_READ, eof, 66},
      {"table-cut", 70, one, QUARNEL_FAULT_READ, eof, 70},
      {"terminator-cut", 74, one, QUARNEL_FAULT_READ, eof, 74},
      {"zero-words-cut", 134, one, QUARNEL_FAULT_READ, eof, 134},
      {"padding-not-zero", all, bent(one, [](layout& l) { l.padding[14] = 1; }),
       QUARNEL_FAULT_PADDING, padding, 136},
      {"padding-word-read-then-cut", 80, bent(one, [](layout& l) { l.padding[0] = 7; }),
       QUARNEL_FAULT_PADDING, padding, 80},
      {"padding-before-count", all, bent(one, [](layout& l) { l.padding[0] = 7, l.count = 5; }),
       QUARNEL_FAULT_PADDING, padding, 80},
      {"padding-before-limit", all, bent(over, [](layout& l) { l.padding[0] = 7; }),
       QUARNEL_FAULT_PADDING, padding, 4076},
      {"count-before-limit", all, bent(over, [](layout& l) { l.count = 1001; }),
       QUARNEL_FAULT_COUNT, mismatch, 4132},
      {"count-above-limit-but-table-short", all, bent(many(5), [](layout& l) { l.count = 1000; }),
       QUARNEL_FAULT_COUNT, mismatch, 152},
      {"table-longer-than-count", all, bent(two({{1, 1}}), [](layout& l) { l.count = 1; }),
       QUARNEL_FAULT_COUNT, mismatch, 140},
      {"table-shorter-than-count", all, bent(two({{1, 1}}), [](layout& l) { l.count = 3; }),
       QUARNEL_FAULT_COUNT, mismatch, 140},
      {"zero-entry-ends-table", all, bent(two({{1, 1}}), [](layout& l) { l.entries[0] = 0; }),
       QUARNEL_FAULT_PADDING, padding, 76},
      {"limit-of-999", all, over, QUARNEL_FAULT_LIMIT, ": arbitrary limit of max 999 streams",
       4132},
      {"total-of-2^31-listed-unsigned", all,
       bent(two({{1, 2}}), [](layout& l) { l.entries[0] = 0x80000000; }),
       QUARNEL_FAULT_STREAM_LENGTH, whole, 159, 0},
      {"total-of-2^32-1-listed-unsigned", all,
       bent(two({{1, 2}}), [](layout& l) { l.entries[1] = 0xffffffff; }),
       QUARNEL_FAULT_STREAM_LENGTH, whole, 159, 1},
      {"chunk-type-not-3", all, bent(one, [](layout& l) { l.types[0] = 2; }),
       QUARNEL_FAULT_CHUNK_TYPE, ": expected 0x03 chunk", 144},
      {"chunk-type-not-3-cut-in-next-size", 142, bent(one, [](layout& l) { l.types[0] = 2; }),
       QUARNEL_FAULT_READ, eof, 142},
      {"chunk-size-too-big", all, bent(one, [](layout& l) { l.sizes[0] = 23; }),
       QUARNEL_FAULT_CHUNK_SIZE, ": size doesn't match calculated", 0x94, UINT32_MAX, 23},
      {"second-chunk-size-wrong", all,
       bent(two({{1, 2}, {3, 4}}), [](layout& l) { l.sizes[1] = 0x20; }), QUARNEL_FAULT_CHUNK_SIZE,
       ": size doesn't match calculated", 0xaf, UINT32_MAX, 0x20},
      {"chunk-cut-in-type", 138, one, QUARNEL_FAULT_READ, eof, 138},
      {"chunk-cut-in-next-size", 142, one, QUARNEL_FAULT_READ, eof, 142},
      {"chunk-cut-in-slice-sizes", 146, one, QUARNEL_FAULT_READ, eof, 146},
      {"chunk-cut-in-slice", 150, one, QUARNEL_FAULT_READ, eof, 150},
      {"chunk-cut-after-one-buffer", 3000, bent(one, [](layout& l) { l.chunks = {{5000}}; }),
       QUARNEL_FAULT_READ, eof, 3000},
      {"next-chunk-missing", all, bent(one, [](layout& l) { l.sizes[1] = 22; }), QUARNEL_FAULT_READ,
       eof, 158},
      {"no-chunks-but-streams", all, bent(two({}), [](layout& l) { l.every_entry = 5; }),
       QUARNEL_FAULT_STREAM_LENGTH, whole, 140, 0},
      {"stream-longer-than-total", all,
       bent(two({{1, 2}, {3, 4}}), [](layout& l) { l.entries[1] = 5; }),
       QUARNEL_FAULT_STREAM_LENGTH, whole, 182, 1},
      {"stream-shorter-than-total", all,
       bent(two({{1, 2}, {3, 4}}), [](layout& l) { l.entries[0] = 5; }),
       QUARNEL_FAULT_STREAM_LENGTH, whole, 182, 0},
      // Tables far longer than any valid one are read to their end, keeping
      // at most 999 totals.
      {"100000-entries-matching", all, many(100000), QUARNEL_FAULT_LIMIT,
       ": arbitrary limit of max 999 streams", 64 + 4 + 400000 + 4 + 60},
      {"100000-entries-count-3", all, bent(many(100000), [](layout& l) { l.count = 3; }),
       QUARNEL_FAULT_COUNT, mismatch, 64 + 4 + 400000 + 4 + 60},
      {"100000-entries-cut", 300000, many(100000), QUARNEL_FAULT_READ, eof, 300000},
  };
}

TEST(Reader, MeetsEveryFaultOfQuarnelsCasesWithItsReportAndPosition) {
  for (const fault_row& row : fault_rows()) {
    std::string bytes = make(row.container);
    if (row.keep != all) bytes.resize(row.keep);
    for (input how : inputs()) {
      SCOPED_TRACE(std::string(row.name) + (how == input::file ? " in a file" : " through a pipe"));
      open_reader open(bytes, how);
      ASSERT_EQ(walk(open.reader), QUARNEL_FAULT);
      const quarnel_fault& fault = *quarnel_reader_fault(open.reader);
      EXPECT_EQ(fault.kind, row.kind);
      EXPECT_EQ(report_of(open.reader), row.report);
      EXPECT_EQ(fault.has_position, 1);
      EXPECT_EQ(fault.position, row.position);
      EXPECT_EQ(fault.stream, row.stream);
      EXPECT_EQ(fault.announced_size, row.announced);
      // The header's count, once the header is read.
      if (row.position >= 64) {
        EXPECT_EQ(quarnel_reader_header_count(open.reader),
                  row.container.count >= 0 ? row.container.count : row.container.streams);
      }
      // The fault stays, and every later call gives it again.
      quarnel_chunk chunk{};
      EXPECT_EQ(quarnel_reader_next_chunk(open.reader, &chunk), QUARNEL_FAULT);
      EXPECT_EQ(report_of(open.reader), row.report);
    }
  }
}

// ---- Whole containers

// Three streams, one of them empty in a chunk, one slice past a 64 KiB
// piece, and a chunk of empty slices.
layout walked() {
  layout l;
  l.streams = 3;
  l.chunks = {{5, 0, 70000}, {1, 2, 3}, {0, 0, 0}, {4096, 1, 0}};
  return l;
}

uint32_t sum_of(const std::vector<uint32_t>& sizes) {
  uint32_t sum = 0;
  for (uint32_t size : sizes) sum += size;
  return sum;
}

// Reads every slice of the chunk whose number is in wanted, in pieces of
// piece bytes, onto the ends of the streams' bytes; those not wanted are
// passed over.
void read_chunk(quarnel_reader* reader, size_t piece, const std::vector<bool>& wanted,
                std::vector<std::string>& streams) {
  std::vector<char> buffer(piece);
  for (uint32_t i = 0; i < streams.size(); ++i) {
    if (!wanted[i]) continue;
    for (;;) {
      size_t got = 0;
      ASSERT_EQ(quarnel_reader_read_slice(reader, i, buffer.data(), piece, &got), QUARNEL_OK)
          << report_of(reader);
      if (got == 0) break;
      ASSERT_LE(got, piece);
      streams[i].append(buffer.data(), got);
    }
  }
}

TEST(Reader, WalksAWholeContainerReadingSlicesInPiecesOrPassingThemOver) {
  const layout l = walked();
  const std::string bytes = make(l);
  const uint64_t table_end = 64 + 4 + 4 * 3 + 4 + 60;
  // Which streams are read: all, none, and the last alone.
  const std::vector<std::vector<bool>> picks = {
      {true, true, true}, {false, false, false}, {false, false, true}};
  for (input how : inputs()) {
    for (size_t piece : {size_t{1}, size_t{1000}, size_t{1} << 20}) {
      for (const auto& wanted : picks) {
        SCOPED_TRACE(std::string(how == input::file ? "file" : "pipe") + ", pieces of " +
                     std::to_string(piece) + ", streams read " + std::to_string(wanted[0]) +
                     std::to_string(wanted[1]) + std::to_string(wanted[2]));
        open_reader open(bytes, how);
        quarnel_reader* reader = open.reader;
        ASSERT_EQ(quarnel_reader_read_table(reader), QUARNEL_OK);
        ASSERT_EQ(quarnel_reader_stream_count(reader), 3u);
        EXPECT_EQ(quarnel_reader_stream_total(reader, 0), 5u + 1 + 4096);
        EXPECT_EQ(quarnel_reader_stream_total(reader, 2), 70003u);
        EXPECT_EQ(quarnel_reader_stream_total(reader, 3), 0u);
        EXPECT_EQ(quarnel_reader_total_bytes(reader), 5u + 1 + 4096 + 3 + 70003);
        std::vector<std::string> streams(3);
        uint64_t at = table_end;
        quarnel_chunk chunk{};
        for (size_t c = 0; c < l.chunks.size(); ++c) {
          ASSERT_EQ(quarnel_reader_next_chunk(reader, &chunk), QUARNEL_OK) << report_of(reader);
          const uint32_t sum = sum_of(l.chunks[c]);
          EXPECT_EQ(chunk.index, c);
          EXPECT_EQ(chunk.position, at);
          EXPECT_EQ(chunk.slices_position, at + 20);
          EXPECT_EQ(chunk.size, 20 + sum);
          EXPECT_EQ(chunk.slice_bytes, sum);
          uint64_t slice_at = at + 20;
          for (uint32_t i = 0; i < 3; ++i) {
            EXPECT_EQ(quarnel_reader_slice_size(reader, i), l.chunks[c][i]);
            EXPECT_EQ(quarnel_reader_slice_position(reader, i), slice_at);
            slice_at += l.chunks[c][i];
          }
          at = slice_at;
          EXPECT_EQ(chunk.next_size, c + 1 < l.chunks.size() ? 20 + sum_of(l.chunks[c + 1]) : 0u);
          read_chunk(reader, piece, wanted, streams);
        }
        ASSERT_EQ(quarnel_reader_next_chunk(reader, &chunk), QUARNEL_END) << report_of(reader);
        EXPECT_EQ(quarnel_reader_next_chunk(reader, &chunk), QUARNEL_END);
        EXPECT_EQ(quarnel_reader_end(reader), bytes.size());
        for (uint32_t i = 0; i < 3; ++i) {
          std::string expected;
          if (wanted[i]) {
            for (uint64_t k = 0; k < quarnel_reader_stream_total(reader, i); ++k)
              expected += static_cast<char>(payload(i, k));
          }
          EXPECT_EQ(streams[i], expected) << "stream " << i;
        }
        // The length is known where the input is a file, and not through a
        // pipe.
        uint64_t length = 0;
        if (quarnel_reader_input_length(reader, &length) != 0) {
          EXPECT_EQ(length, bytes.size());
        }
        if (how == input::pipe) {
          EXPECT_EQ(quarnel_reader_input_length(reader, &length), 0);
        }
        EXPECT_EQ(quarnel_reader_close(reader), QUARNEL_OK);
        EXPECT_EQ(quarnel_reader_stream_count(reader), 3u);
      }
    }
  }
}

TEST(Reader, ReadsFromItsOffsetAndGivesAbsolutePositions) {
  const std::string container = make(one_of_10());
  const temporary_file file(std::string(5, 'x') + container);
  quarnel_reader* reader = quarnel_reader_new();
  ASSERT_EQ(quarnel_reader_open_path(reader, file.path.c_str(), 1, 5), QUARNEL_OK);
  EXPECT_EQ(quarnel_reader_start(reader), 5u);
  EXPECT_EQ(walk(reader), QUARNEL_END) << report_of(reader);
  EXPECT_EQ(quarnel_reader_end(reader), 5 + container.size());
  quarnel_reader_free(reader);

  // Cut inside the slice: the position is where the input ended.
  const temporary_file cut(std::string(5, 'x') + container.substr(0, 150));
  reader = quarnel_reader_new();
  ASSERT_EQ(quarnel_reader_open_path(reader, cut.path.c_str(), 1, 5), QUARNEL_OK);
  EXPECT_EQ(walk(reader), QUARNEL_FAULT);
  EXPECT_EQ(quarnel_reader_fault(reader)->position, 155u);
  quarnel_reader_free(reader);
}

// A file the caller opened: read from the offset given, or, without one,
// from where the caller left it; positions count from the file's start
// either way, and the caller's file stays open for it to close.
TEST(Reader, ReadsACallersOpenFileFromItsOffsetOrItsPosition) {
  const std::string container = make(one_of_10());
  const temporary_file file(std::string(5, 'x') + container + "after");
  for (const bool has_offset : {true, false}) {
    SCOPED_TRACE(has_offset ? "offset 5" : "positioned at 5 by the caller");
    std::FILE* opened = std::fopen(file.path.c_str(), "rb");
    ASSERT_NE(opened, nullptr);
    if (!has_offset) {
      ASSERT_EQ(std::fseek(opened, 5, SEEK_SET), 0);
    }
    quarnel_reader* reader = quarnel_reader_new();
    ASSERT_EQ(quarnel_reader_open_file(reader, opened, has_offset ? 1 : 0, has_offset ? 5 : 0),
              QUARNEL_OK)
        << report_of(reader);
    EXPECT_EQ(quarnel_reader_start(reader), 5u);
    EXPECT_EQ(walk(reader), QUARNEL_END) << report_of(reader);
    EXPECT_EQ(quarnel_reader_end(reader), 5 + container.size());
    uint64_t length = 0;
    EXPECT_TRUE(quarnel_reader_input_length(reader, &length));
    EXPECT_EQ(length, 5 + container.size() + 5);
    quarnel_reader_free(reader);
    EXPECT_EQ(std::fclose(opened), 0);
  }
}

// ---- Opens that fail, and calls the reader refuses

TEST(Reader, ReportsOpensAndSeeksThatFailAsQuarnelDoes) {
  const temporary_file file(make(one_of_10()));
  const std::string missing = file.path + ".missing";
  struct row {
    const char* path;
    int has_offset;
    int32_t offset;
    quarnel_fault_kind kind;
    std::string report;
  };
  const std::vector<row> rows = {
      {missing.c_str(), 0, 0, QUARNEL_FAULT_OPEN,
       std::string(":fopen input: ") + std::strerror(ENOENT)},
      {file.path.c_str(), 1, -1, QUARNEL_FAULT_SEEK,
       std::string(":fseek: ") + std::strerror(EINVAL)},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.report);
    quarnel_reader* reader = quarnel_reader_new();
    EXPECT_EQ(quarnel_reader_open_path(reader, r.path, r.has_offset, r.offset), QUARNEL_FAULT);
    EXPECT_EQ(quarnel_reader_fault(reader)->kind, r.kind);
    EXPECT_EQ(quarnel_reader_fault(reader)->has_position, 0);
    EXPECT_EQ(report_of(reader), r.report);
    EXPECT_EQ(quarnel_reader_read_table(reader), QUARNEL_FAULT);
    EXPECT_EQ(report_of(reader), r.report);
    quarnel_reader_free(reader);
  }
#if READER_TEST_PIPES
  // A directory opens, and its first read fails with its error number.
  quarnel_reader* reader = quarnel_reader_new();
  ASSERT_EQ(quarnel_reader_open_path(reader, testing::TempDir().c_str(), 0, 0), QUARNEL_OK);
  EXPECT_EQ(quarnel_reader_read_table(reader), QUARNEL_FAULT);
  EXPECT_EQ(report_of(reader),
            std::string(":fread header: fread header: ") + std::strerror(EISDIR));
  EXPECT_EQ(quarnel_reader_fault(reader)->error_number, EISDIR);
  quarnel_reader_free(reader);
#endif
}

TEST(Reader, RefusesCallsOutOfOrderAndBadArguments) {
  const std::string bytes = make(walked());
  struct row {
    const char* what;
    // The calls before the one refused, which succeed.
    int ready;  // 0 nothing, 1 open, 2 table read, 3 first chunk
    int (*call)(quarnel_reader*);
  };
  static quarnel_chunk chunk;
  static char byte;
  static size_t got;
  const std::vector<row> rows = {
      {"a table read before an open", 0,
       [](quarnel_reader* r) { return quarnel_reader_read_table(r); }},
      {"a chunk before the table", 1,
       [](quarnel_reader* r) { return quarnel_reader_next_chunk(r, &chunk); }},
      {"a second open", 1,
       [](quarnel_reader* r) { return quarnel_reader_open_path(r, "x", 0, 0); }},
      {"a null path", 0,
       [](quarnel_reader* r) { return quarnel_reader_open_path(r, nullptr, 0, 0); }},
      {"a null file", 0,
       [](quarnel_reader* r) { return quarnel_reader_open_file(r, nullptr, 0, 0); }},
      {"a table read twice", 2, [](quarnel_reader* r) { return quarnel_reader_read_table(r); }},
      {"a null chunk", 2, [](quarnel_reader* r) { return quarnel_reader_next_chunk(r, nullptr); }},
      {"a slice before a chunk", 2,
       [](quarnel_reader* r) { return quarnel_reader_read_slice(r, 0, &byte, 1, &got); }},
      {"a stream that is not there", 3,
       [](quarnel_reader* r) { return quarnel_reader_read_slice(r, 3, &byte, 1, &got); }},
      {"a null count", 3,
       [](quarnel_reader* r) { return quarnel_reader_read_slice(r, 0, &byte, 1, nullptr); }},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.what);
    open_reader open(bytes, input::file);
    quarnel_reader* reader = open.reader;
    if (r.ready == 0) {
      quarnel_reader_free(reader);
      reader = open.reader = quarnel_reader_new();
    }
    if (r.ready >= 2) {
      ASSERT_EQ(quarnel_reader_read_table(reader), QUARNEL_OK);
    }
    if (r.ready >= 3) {
      ASSERT_EQ(quarnel_reader_next_chunk(reader, &chunk), QUARNEL_OK);
    }
    EXPECT_EQ(r.call(reader), QUARNEL_FAULT);
    EXPECT_EQ(quarnel_reader_fault(reader)->kind, QUARNEL_FAULT_USAGE);
    EXPECT_NE(report_of(reader), "");
  }
  // A null reader is refused, and its fault is one.
  EXPECT_EQ(quarnel_reader_read_table(nullptr), QUARNEL_FAULT);
  EXPECT_EQ(quarnel_reader_fault(nullptr)->kind, QUARNEL_FAULT_USAGE);
  quarnel_reader_free(nullptr);
}

// A slice cut by the input's end gives the fault, and with it the bytes
// that did arrive, in a file and through a pipe alike.
TEST(Reader, ASliceCutShortGivesTheBytesThatArrived) {
  const std::string whole_bytes = make(walked());
  for (const size_t arrived : {size_t{0}, size_t{1}, size_t{1234}, size_t{69999}}) {
    for (input how : inputs()) {
      SCOPED_TRACE(std::to_string(arrived) +
                   (how == input::file ? " in a file" : " through a pipe"));
      // Stream 2's slice of the first chunk starts after the header, the
      // table of 3, its terminator and zero words, the chunk's 20-byte
      // header and stream 0's 5 bytes.
      const size_t slice_at = 64 + 4 + 12 + 4 + 60 + 20 + 5;
      const std::string bytes = whole_bytes.substr(0, slice_at + arrived);
      open_reader open(bytes, how);
      ASSERT_EQ(quarnel_reader_read_table(open.reader), QUARNEL_OK);
      quarnel_chunk chunk{};
      ASSERT_EQ(quarnel_reader_next_chunk(open.reader, &chunk), QUARNEL_OK);
      ASSERT_EQ(quarnel_reader_slice_position(open.reader, 2), slice_at);
      std::vector<char> buffer(70000, '\0');
      size_t got = 99;
      EXPECT_EQ(quarnel_reader_read_slice(open.reader, 2, buffer.data(), buffer.size(), &got),
                QUARNEL_FAULT);
      EXPECT_EQ(report_of(open.reader), eof);
      ASSERT_EQ(got, arrived);
      for (size_t k = 0; k < got; ++k)
        ASSERT_EQ(buffer[k], static_cast<char>(payload(2, k))) << "byte " << k;
    }
  }
}

#if READER_TEST_PIPES
// Through a pipe, slices are read in stream order: one before a stream
// already begun cannot be gone back to. At positions, any order reads.
TEST(Reader, ReadsSlicesInAnyOrderInAFileAndInStreamOrderThroughAPipe) {
  const std::string bytes = make(walked());
  for (input how : inputs()) {
    SCOPED_TRACE(how == input::file ? "file" : "pipe");
    open_reader open(bytes, how);
    ASSERT_EQ(quarnel_reader_read_table(open.reader), QUARNEL_OK);
    quarnel_chunk chunk{};
    ASSERT_EQ(quarnel_reader_next_chunk(open.reader, &chunk), QUARNEL_OK);
    char buffer[8];
    size_t got = 0;
    ASSERT_EQ(quarnel_reader_read_slice(open.reader, 2, buffer, sizeof buffer, &got), QUARNEL_OK);
    EXPECT_EQ(buffer[0], static_cast<char>(payload(2, 0)));
    const int status = quarnel_reader_read_slice(open.reader, 0, buffer, sizeof buffer, &got);
    // A file reads at positions where the build can, and is read through,
    // as a pipe is, where it cannot.
#if QUARNEL_READS_AT_POSITIONS
    const bool any_order = how == input::file;
#else
    const bool any_order = false;
#endif
    if (any_order) {
      EXPECT_EQ(status, QUARNEL_OK);
      EXPECT_EQ(got, 5u);
      EXPECT_EQ(buffer[4], static_cast<char>(payload(0, 4)));
    } else {
      EXPECT_EQ(status, QUARNEL_FAULT);
      EXPECT_EQ(quarnel_reader_fault(open.reader)->kind, QUARNEL_FAULT_USAGE);
    }
  }
}
#endif

TEST(Reader, CutsTheReportToTheBufferAsSnprintfDoes) {
  quarnel_reader* reader = quarnel_reader_new();
  ASSERT_EQ(quarnel_reader_read_table(reader), QUARNEL_FAULT);
  const std::string whole_report = report_of(reader);
  char small[5];
  EXPECT_EQ(quarnel_fault_report(quarnel_reader_fault(reader), small, sizeof small),
            static_cast<int>(whole_report.size()));
  EXPECT_EQ(std::string(small), whole_report.substr(0, 4));
  EXPECT_EQ(quarnel_fault_report(quarnel_reader_fault(reader), nullptr, 0),
            static_cast<int>(whole_report.size()));
  quarnel_reader_free(reader);
}

}  // namespace
