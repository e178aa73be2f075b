// SPDX-License-Identifier: MIT
// quarnel_reader: reads a container with Quarnel's checks, in Quarnel's
// order and with its texts, and returns every fault to its caller as a
// value: nothing here exits, aborts, prints, throws or keeps a global.
//
// It stands alone, on the C library only (no C++ runtime: no new, no
// strings, no streams), so that it builds for every target and installs
// apart from Quarnel. Apart from the block marked "platform" just below,
// it uses the standard C library alone.

// ---- Platform: positioned reads --------------------------------------------
//
// Where the input is a regular file, it is read at positions (POSIX pread;
// Windows ReadFile at an offset on the file's handle), so that a chunk
// header costs one read and passing over a slice costs none, and the
// file's length tells a slice cut short. Each step is tested for by CMake
// (quarnel_platform_step). Fallback: every input is read through its FILE
// from front to back, as a pipe is.
#if QUARNEL_HAVE_PREAD && QUARNEL_HAVE_FSTAT
#define READER_POSIX 1
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>
#elif QUARNEL_HAVE_GET_OSFHANDLE
#define READER_WINDOWS 1
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <io.h>
#include <windows.h>
#endif

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>

#if READER_POSIX
static_assert(sizeof(off_t) >= 8, "positions past 2 GiB need a 64-bit off_t");
#endif

namespace {

// Whether the file is a regular file, one that reads at positions; its
// length then.
bool positioned_length([[maybe_unused]] std::FILE* file, [[maybe_unused]] uint64_t& length) {
#if READER_POSIX
  struct stat status {};
  if (fstat(fileno(file), &status) != 0 || !S_ISREG(status.st_mode) || status.st_size < 0)
    return false;
  length = static_cast<uint64_t>(status.st_size);
  return true;
#elif READER_WINDOWS
  const intptr_t os_handle = _get_osfhandle(_fileno(file));
  if (os_handle == -1) return false;
  const HANDLE handle = reinterpret_cast<HANDLE>(os_handle);
  LARGE_INTEGER size{};
  if (GetFileType(handle) != FILE_TYPE_DISK || GetFileSizeEx(handle, &size) == 0 ||
      size.QuadPart < 0)
    return false;
  length = static_cast<uint64_t>(size.QuadPart);
  return true;
#else
  return false;
#endif
}

// Reads up to size bytes at position into buffer, for a file that
// positioned_length found, and returns how many it read: fewer where the
// file ends, with error 0, or where a read failed, with its error number.
size_t read_at([[maybe_unused]] std::FILE* file, [[maybe_unused]] uint64_t position,
               [[maybe_unused]] void* buffer, [[maybe_unused]] size_t size, int& error) {
  error = 0;
  size_t got = 0;
#if READER_POSIX
  const int fd = fileno(file);
  auto* bytes = static_cast<unsigned char*>(buffer);
  while (got < size) {
    const uint64_t at = position + got;
    if (at > static_cast<uint64_t>(INT64_MAX)) break;
    size_t want = size - got;
    if (want > size_t{1} << 30) want = size_t{1} << 30;
    const ssize_t n = pread(fd, bytes + got, want, static_cast<off_t>(at));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      error = errno;
      break;
    }
    if (n == 0) break;
    got += static_cast<size_t>(n);
  }
#elif READER_WINDOWS
  const HANDLE handle = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(file)));
  auto* bytes = static_cast<unsigned char*>(buffer);
  while (got < size) {
    const uint64_t at = position + got;
    size_t want = size - got;
    if (want > size_t{1} << 30) want = size_t{1} << 30;
    OVERLAPPED where{};
    where.Offset = static_cast<DWORD>(at);
    where.OffsetHigh = static_cast<DWORD>(at >> 32);
    DWORD n = 0;
    if (ReadFile(handle, bytes + got, static_cast<DWORD>(want), &n, &where) == 0) {
      if (GetLastError() != ERROR_HANDLE_EOF) error = EIO;
      break;
    }
    if (n == 0) break;
    got += n;
  }
#else
  error = EIO;
#endif
  return got;
}

// The file's position, in 64 bits where the platform has a 64-bit tell;
// false where it has none (a pipe). tell_call names the call, for the
// report of one that fails.
#if READER_POSIX
const char tell_call[] = "ftello";
#elif READER_WINDOWS
const char tell_call[] = "_ftelli64";
#else
const char tell_call[] = "ftell";
#endif

bool tell_position(std::FILE* file, uint64_t& position) {
#if READER_POSIX
  const off_t at = ftello(file);
#elif READER_WINDOWS
  const long long at = _ftelli64(file);
#else
  const long at = std::ftell(file);
#endif
  if (at < 0) return false;
  position = static_cast<uint64_t>(at);
  return true;
}

// Whether a tell that failed with the error number means only that the
// input cannot tell a position: a pipe (ESPIPE; Microsoft's runtime gives
// EINVAL there), or a position past a long's range (EOVERFLOW). The input
// is then read through; any other failure is a fault.
bool cannot_tell(int error) {
#if defined(_WIN32)
  if (error == EINVAL) return true;
#endif
  return error == ESPIPE || error == EOVERFLOW;
}

}  // namespace

// ---- End of platform code ---------------------------------------------------

#include "quarnel_reader.h"

#include "container.h"

#include <cstdlib>
#include <cstring>
#include <new>

namespace {

// Tables are read, and slices passed over where the input is read through,
// in pieces of this size; a chunk header of 999 streams fits.
constexpr size_t buffer_size = size_t{64} << 10;
static_assert(buffer_size >= 8 + 4 * max_streams, "a chunk header fits the buffer");

// One stream: its total, and what the chunks carry.
struct stream_record {
  // The total announced by the stream size table.
  uint32_t total = 0;
  // The slice the current chunk carries, and how much of it was read.
  uint32_t slice_size = 0;
  uint32_t slice_read = 0;
  uint64_t slice_position = 0;
  // The slices' bytes so far; they must not wrap at 4 GiB.
  uint64_t carried = 0;
};

enum class stage { fresh, opened, table_read, in_chain, ended, closed };

uint32_t read_32_be(const unsigned char* p) {
  return static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 |
         static_cast<uint32_t>(p[2]) << 8 | static_cast<uint32_t>(p[3]);
}

}  // namespace

struct quarnel_reader {
  stage at = stage::fresh;
  std::FILE* file = nullptr;
  bool owns_file = false;
  // Whether the input reads at positions, and whether its length is known:
  // always where it reads at positions, and where it is read through, when
  // the standard seek to its end tells it.
  bool positioned = false;
  bool length_known = false;
  uint64_t length = 0;
  uint64_t start = 0;
  // The input position of the next byte the checks take: where the input is
  // read through, the FILE's position.
  uint64_t position = 0;
  // Where the input reads at positions, the table's bytes come through the
  // buffer: it holds buffered bytes from buffered_at.
  uint64_t buffered_at = 0;
  size_t buffered = 0;
  uint32_t header_count = 0;
  // Whether the table is read, and its counts checked.
  bool table_done = false;
  // The size announced for the chunk to read next; 0 ends the chain.
  uint32_t chunk_size = 0;
  stream_table<stream_record> table;
  uint64_t total_bytes = 0;
  uint64_t chunks = 0;
  // The first byte after the current chunk.
  uint64_t chunk_end = 0;
  uint64_t end = 0;
  quarnel_fault fault{};
  unsigned char buffer[buffer_size];
};

namespace {

// ---- Faults

// Records the fault and returns QUARNEL_FAULT. The word is cut to fit.
int fail(quarnel_reader* reader, quarnel_fault_kind kind, quarnel_fault_form form, const char* word,
         int error, bool has_position, uint64_t position) {
  quarnel_fault& fault = reader->fault;
  fault = quarnel_fault{};
  fault.kind = kind;
  fault.form = form;
  std::snprintf(fault.word, sizeof fault.word, "%s", word);
  if (form == QUARNEL_FORM_IO && error == 0) {
    std::snprintf(fault.text, sizeof fault.text, "unexpected EOF");
  } else if (form != QUARNEL_FORM_MESSAGE) {
    std::snprintf(fault.text, sizeof fault.text, "%s", std::strerror(error));
  }
  fault.error_number = error;
  fault.has_position = has_position ? 1 : 0;
  fault.position = position;
  fault.stream = UINT32_MAX;
  return QUARNEL_FAULT;
}

// A rule of the data broken, with the input at position.
int fail_rule(quarnel_reader* reader, quarnel_fault_kind kind, const char* message,
              uint64_t position) {
  return fail(reader, kind, QUARNEL_FORM_MESSAGE, message, 0, true, position);
}

// A read that came up short at position: the input's end (error 0) or a
// failed read.
int fail_read(quarnel_reader* reader, const char* word, int error, uint64_t position) {
  return fail(reader, QUARNEL_FAULT_READ, QUARNEL_FORM_IO, word, error, true, position);
}

int fail_usage(quarnel_reader* reader, const char* message) {
  return fail(reader, QUARNEL_FAULT_USAGE, QUARNEL_FORM_MESSAGE, message, 0, false, 0);
}

// Whether the reader may take a call of the given stage: a null reader
// cannot, and one that has a fault gives it again.
int refuse(quarnel_reader* reader, bool allowed, const char* message) {
  if (reader->fault.kind != QUARNEL_FAULT_NONE) return QUARNEL_FAULT;
  if (!allowed) return fail_usage(reader, message);
  return QUARNEL_OK;
}

// ---- Reading through the FILE

// Reads size bytes from the FILE, where the input is read through, and
// returns how many: fewer at its end, with error 0, or where the read
// failed, with the error number.
size_t read_through(quarnel_reader* reader, void* buffer, size_t size, int& error) {
  error = 0;
  errno = 0;
  const size_t got = std::fread(buffer, 1, size, reader->file);
  if (got < size && !std::feof(reader->file)) error = errno != 0 ? errno : EIO;
  return got;
}

// Reads the size bytes at the reader's position into buffer, at a position
// or through the FILE, and moves the position past them; returns how many
// it read, as read_at does.
size_t read_here(quarnel_reader* reader, void* buffer, size_t size, int& error) {
  const size_t got = reader->positioned
                         ? read_at(reader->file, reader->position, buffer, size, error)
                         : read_through(reader, buffer, size, error);
  reader->position += got;
  return got;
}

// Passes over the input up to position, which is not before the reader's:
// read through, into the reader's buffer, or, at positions, found inside
// the input's length. At the end of the input it is the report of
// Quarnel's copy.
int pass_over(quarnel_reader* reader, uint64_t position) {
  if (reader->positioned) {
    if (position > reader->length) {
      reader->position = reader->length;
      return fail_read(reader, "fread", 0, reader->length);
    }
    reader->position = position;
    return QUARNEL_OK;
  }
  while (reader->position < position) {
    const uint64_t left = position - reader->position;
    const size_t want = left < buffer_size ? static_cast<size_t>(left) : buffer_size;
    int error = 0;
    if (read_here(reader, reader->buffer, want, error) != want)
      return fail_read(reader, "fread", error, reader->position);
  }
  return QUARNEL_OK;
}

// ---- The table's bytes

// Takes the next size bytes (64 at most) of the header and table: at
// positions, out of the buffer, refilled with one read where it runs out;
// through the FILE, with one read of those bytes, as Quarnel's readers
// make it. A short read is reported under word.
int take(quarnel_reader* reader, unsigned char* out, size_t size, const char* word) {
  int error = 0;
  if (!reader->positioned) {
    if (read_here(reader, out, size, error) != size)
      return fail_read(reader, word, error, reader->position);
    return QUARNEL_OK;
  }
  const uint64_t offset = reader->position - reader->buffered_at;
  if (reader->buffered < size || offset > reader->buffered - size) {
    // No more than the file holds, so that no read is made past its end
    // but where the bytes asked for run past it.
    size_t want = buffer_size;
    const uint64_t left = reader->length > reader->position ? reader->length - reader->position : 0;
    if (left < want) want = left > size ? static_cast<size_t>(left) : size;
    reader->buffered_at = reader->position;
    reader->buffered = read_at(reader->file, reader->position, reader->buffer, want, error);
    if (reader->buffered < size) {
      reader->position += reader->buffered;
      return fail_read(reader, word, error, reader->position);
    }
  }
  std::memcpy(out, reader->buffer + (reader->position - reader->buffered_at), size);
  reader->position += size;
  return QUARNEL_OK;
}

// The next word of the table, or a fault.
int take_word(quarnel_reader* reader, uint32_t& word) {
  unsigned char bytes[4];
  if (take(reader, bytes, sizeof bytes, "fread") != QUARNEL_OK) return QUARNEL_FAULT;
  word = read_32_be(bytes);
  return QUARNEL_OK;
}

// ---- Opening

// Positions the input at the offset, where one is given, as Quarnel's seek
// does, and finds whether it reads at positions.
int start_input(quarnel_reader* reader, std::FILE* file, bool owns, int has_offset,
                int32_t offset) {
  reader->file = file;
  reader->owns_file = owns;
  reader->at = stage::opened;
  if (has_offset) {
    if (std::fseek(file, offset, SEEK_SET) != 0)
      return fail(reader, QUARNEL_FAULT_SEEK, QUARNEL_FORM_SYSTEM, "fseek", errno, false, 0);
    reader->start = static_cast<uint64_t>(offset);
  } else if (!owns) {
    errno = 0;
    if (!tell_position(file, reader->start)) {
      if (!cannot_tell(errno))
        return fail(reader, QUARNEL_FAULT_SEEK, QUARNEL_FORM_SYSTEM, tell_call, errno, false, 0);
      reader->start = 0;
    }
  }
  reader->positioned = positioned_length(file, reader->length);
  reader->position = reader->start;
  reader->length_known = reader->positioned;
  if (reader->positioned) return QUARNEL_OK;
  // Read through: a file that seeks tells its length by a seek to its end
  // and back, in the range of a long; a pipe does not.
  errno = 0;
  const long here = std::ftell(file);
  if (here < 0) {
    if (!cannot_tell(errno))
      return fail(reader, QUARNEL_FAULT_SEEK, QUARNEL_FORM_SYSTEM, "ftell", errno, false, 0);
    std::clearerr(file);
    return QUARNEL_OK;
  }
  // A file that tells its position seeks: a seek that fails there is a
  // fault, not a pipe.
  if (std::fseek(file, 0, SEEK_END) != 0)
    return fail(reader, QUARNEL_FAULT_SEEK, QUARNEL_FORM_SYSTEM, "fseek", errno, false, 0);
  errno = 0;
  const long end = std::ftell(file);
  const int tell_error = errno;
  if (end < 0 && !cannot_tell(tell_error))
    return fail(reader, QUARNEL_FAULT_SEEK, QUARNEL_FORM_SYSTEM, "ftell", tell_error, false, 0);
  if (std::fseek(file, here, SEEK_SET) != 0)
    return fail(reader, QUARNEL_FAULT_SEEK, QUARNEL_FORM_SYSTEM, "fseek", errno, false, 0);
  if (end >= 0) {
    reader->length_known = true;
    reader->length = static_cast<uint64_t>(end);
  }
  return QUARNEL_OK;
}

}  // namespace

// ---- The calls

extern "C" {

quarnel_reader* quarnel_reader_new(void) {
  void* memory = std::malloc(sizeof(quarnel_reader));
  if (memory == nullptr) return nullptr;
  return ::new (memory) quarnel_reader;
}

void quarnel_reader_free(quarnel_reader* reader) {
  if (reader == nullptr) return;
  if (reader->owns_file && reader->file != nullptr) std::fclose(reader->file);
  std::free(reader->table.streams);
  std::free(reader);
}

int quarnel_reader_open_path(quarnel_reader* reader, const char* path, int has_offset,
                             int32_t offset) {
  if (reader == nullptr) return QUARNEL_FAULT;
  if (refuse(reader, reader->at == stage::fresh, "open: the reader is open already") != QUARNEL_OK)
    return QUARNEL_FAULT;
  if (path == nullptr) return fail_usage(reader, "open: no path given");
  std::FILE* file = std::fopen(path, "rb");
  if (file == nullptr)
    return fail(reader, QUARNEL_FAULT_OPEN, QUARNEL_FORM_SYSTEM, "fopen input", errno, false, 0);
  return start_input(reader, file, true, has_offset, offset);
}

int quarnel_reader_open_file(quarnel_reader* reader, std::FILE* file, int has_offset,
                             int32_t offset) {
  if (reader == nullptr) return QUARNEL_FAULT;
  if (refuse(reader, reader->at == stage::fresh, "open: the reader is open already") != QUARNEL_OK)
    return QUARNEL_FAULT;
  if (file == nullptr) return fail_usage(reader, "open: no file given");
  return start_input(reader, file, false, has_offset, offset);
}

int quarnel_reader_close(quarnel_reader* reader) {
  if (reader == nullptr) return QUARNEL_FAULT;
  std::FILE* file = reader->file;
  const bool owns = reader->owns_file;
  reader->file = nullptr;
  reader->owns_file = false;
  if (reader->at != stage::fresh) reader->at = stage::closed;
  if (owns && file != nullptr && std::fclose(file) != 0 && reader->fault.kind == QUARNEL_FAULT_NONE)
    return fail(reader, QUARNEL_FAULT_CLOSE, QUARNEL_FORM_SYSTEM, "fclose", errno, false, 0);
  return reader->fault.kind == QUARNEL_FAULT_NONE ? QUARNEL_OK : QUARNEL_FAULT;
}

int quarnel_reader_read_table(quarnel_reader* reader) {
  if (reader == nullptr) return QUARNEL_FAULT;
  if (refuse(reader, reader->at == stage::opened, "read_table: not just after an open") !=
      QUARNEL_OK)
    return QUARNEL_FAULT;

  // ---- Header and first chunk size
  unsigned char header[header_size];
  if (take(reader, header, sizeof header, "fread header") != QUARNEL_OK) return QUARNEL_FAULT;
  reader->header_count = read_32_be(header + stream_count_at);
  if (take_word(reader, reader->chunk_size) != QUARNEL_OK) return QUARNEL_FAULT;

  // ---- Stream size table, up to its zero terminator
  stream_table<stream_record>& table = reader->table;
  for (uint32_t word;;) {
    if (take_word(reader, word) != QUARNEL_OK) return QUARNEL_FAULT;
    if (word == 0) break;
    if (!keep_total(table, word))
      return fail(reader, QUARNEL_FAULT_MEMORY, QUARNEL_FORM_MESSAGE, "realloc", 0, true,
                  reader->position);
  }

  // ---- The 15 zero words after the terminator
  for (int i = 0; i < zero_words_after_table; ++i) {
    uint32_t word = 0;
    if (take_word(reader, word) != QUARNEL_OK) return QUARNEL_FAULT;
    if (word != 0)
      return fail_rule(reader, QUARNEL_FAULT_PADDING, "expected 0 padding after...",
                       reader->position);
  }

  // ---- Count checks
  // Past them, the table holds exactly header_count records.
  if (reader->header_count != table.entries)
    return fail_rule(reader, QUARNEL_FAULT_COUNT, "stream count mismatch", reader->position);
  if (reader->header_count > max_streams)
    return fail_rule(reader, QUARNEL_FAULT_LIMIT, "arbitrary limit of max 999 streams",
                     reader->position);
  for (uint32_t i = 0; i < table.count; ++i) reader->total_bytes += table.streams[i].total;
  // The chunks read at their own positions from here on.
  reader->buffered = 0;
  reader->chunk_end = reader->position;
  reader->table_done = true;
  reader->at = stage::table_read;
  return QUARNEL_OK;
}

uint32_t quarnel_reader_header_count(const quarnel_reader* reader) {
  return reader != nullptr ? reader->header_count : 0;
}

uint32_t quarnel_reader_stream_count(const quarnel_reader* reader) {
  return reader != nullptr && reader->table_done ? reader->table.count : 0;
}

uint32_t quarnel_reader_stream_total(const quarnel_reader* reader, uint32_t stream) {
  if (stream >= quarnel_reader_stream_count(reader)) return 0;
  return reader->table.streams[stream].total;
}

uint64_t quarnel_reader_total_bytes(const quarnel_reader* reader) {
  return reader != nullptr && reader->table_done ? reader->total_bytes : 0;
}

uint64_t quarnel_reader_start(const quarnel_reader* reader) {
  return reader != nullptr ? reader->start : 0;
}

int quarnel_reader_next_chunk(quarnel_reader* reader, quarnel_chunk* chunk) {
  if (reader == nullptr) return QUARNEL_FAULT;
  if (reader->fault.kind == QUARNEL_FAULT_NONE && reader->at == stage::ended) return QUARNEL_END;
  if (refuse(reader, reader->at == stage::table_read || reader->at == stage::in_chain,
             "next_chunk: the table is not read") != QUARNEL_OK)
    return QUARNEL_FAULT;
  if (chunk == nullptr) return fail_usage(reader, "next_chunk: no chunk given");
  stream_table<stream_record>& table = reader->table;
  const uint32_t count = table.count;

  // ---- What is left of the chunk before
  if (pass_over(reader, reader->chunk_end) != QUARNEL_OK) return QUARNEL_FAULT;
  for (uint32_t i = 0; i < count; ++i) table.streams[i].slice_size = 0;

  // ---- The chain's end: every stream's slices add up to its total
  if (reader->chunk_size == 0) {
    for (uint32_t i = 0; i < count; ++i) {
      if (table.streams[i].carried != table.streams[i].total) {
        fail_rule(reader, QUARNEL_FAULT_STREAM_LENGTH, "didn't read exactly whole stream",
                  reader->position);
        reader->fault.stream = i;
        return QUARNEL_FAULT;
      }
    }
    reader->end = reader->position;
    reader->at = stage::ended;
    return QUARNEL_END;
  }

  // ---- The chunk header, with one read: type, next size, slice sizes
  // Its words are checked in the order Quarnel reads them, each where the
  // read reached it: the type once the next size is read too, then the
  // slice sizes.
  const uint64_t at = reader->position;
  const size_t header_bytes = 8 + size_t{4} * count;
  int error = 0;
  const size_t got = read_here(reader, reader->buffer, header_bytes, error);
  if (got < 8) return fail_read(reader, "fread", error, at + got);
  if (read_32_be(reader->buffer) != data_chunk_type)
    return fail_rule(reader, QUARNEL_FAULT_CHUNK_TYPE, "expected 0x03 chunk", at + 8);
  if (got < header_bytes) return fail_read(reader, "fread", error, at + got);
  const uint32_t next_size = read_32_be(reader->buffer + 4);
  const uint32_t sum = set_slice_sizes(
      table, [reader](uint32_t i) { return read_32_be(reader->buffer + 8 + 4 * size_t{i}); });
  const uint64_t slices_at = at + header_bytes;
  if (reader->chunk_size != 4 * count + 8 + sum) {
    fail_rule(reader, QUARNEL_FAULT_CHUNK_SIZE, "size doesn't match calculated", slices_at);
    reader->fault.announced_size = reader->chunk_size;
    return QUARNEL_FAULT;
  }

  // ---- The slices, one after the other
  uint64_t slice_at = slices_at;
  for (uint32_t i = 0; i < count; ++i) {
    stream_record& stream = table.streams[i];
    stream.slice_position = slice_at;
    stream.slice_read = 0;
    stream.carried += stream.slice_size;
    slice_at += stream.slice_size;
  }
  chunk->index = reader->chunks++;
  chunk->position = at;
  chunk->slices_position = slices_at;
  chunk->size = reader->chunk_size;
  chunk->next_size = next_size;
  chunk->slice_bytes = slice_at - slices_at;
  reader->chunk_end = slice_at;
  reader->chunk_size = next_size;
  reader->at = stage::in_chain;
  return QUARNEL_OK;
}

uint32_t quarnel_reader_slice_size(const quarnel_reader* reader, uint32_t stream) {
  if (reader == nullptr || reader->at != stage::in_chain || stream >= reader->table.count) return 0;
  return reader->table.streams[stream].slice_size;
}

uint64_t quarnel_reader_slice_position(const quarnel_reader* reader, uint32_t stream) {
  if (reader == nullptr || reader->at != stage::in_chain || stream >= reader->table.count) return 0;
  return reader->table.streams[stream].slice_position;
}

int quarnel_reader_read_slice(quarnel_reader* reader, uint32_t stream, void* buffer, size_t size,
                              size_t* got) {
  if (reader == nullptr) return QUARNEL_FAULT;
  if (got != nullptr) *got = 0;
  if (refuse(reader, reader->at == stage::in_chain, "read_slice: no chunk is current") !=
      QUARNEL_OK)
    return QUARNEL_FAULT;
  if (got == nullptr || (buffer == nullptr && size != 0))
    return fail_usage(reader, "read_slice: no buffer given");
  if (stream >= reader->table.count) return fail_usage(reader, "read_slice: no such stream");
  stream_record& record = reader->table.streams[stream];
  const uint32_t left = record.slice_size - record.slice_read;
  const size_t want = size < left ? size : left;
  if (want == 0) return QUARNEL_OK;
  const uint64_t from = record.slice_position + record.slice_read;
  int error = 0;
  size_t read = 0;
  if (reader->positioned) {
    read = read_at(reader->file, from, buffer, want, error);
    if (read != want) {
      reader->position = from + read;
      *got = read;
      return fail_read(reader, "fread", error, from + read);
    }
  } else {
    if (reader->position > from)
      return fail_usage(reader, "read_slice: a stream before one already read");
    if (pass_over(reader, from) != QUARNEL_OK) return QUARNEL_FAULT;
    read = read_here(reader, buffer, want, error);
    if (read != want) {
      *got = read;
      return fail_read(reader, "fread", error, reader->position);
    }
  }
  record.slice_read += static_cast<uint32_t>(read);
  *got = read;
  return QUARNEL_OK;
}

uint64_t quarnel_reader_end(const quarnel_reader* reader) {
  // Set once the chain has ended, and kept after the close.
  return reader != nullptr ? reader->end : 0;
}

int quarnel_reader_input_length(const quarnel_reader* reader, uint64_t* length) {
  if (reader == nullptr || !reader->length_known) return 0;
  if (length != nullptr) *length = reader->length;
  return 1;
}

const quarnel_fault* quarnel_reader_fault(const quarnel_reader* reader) {
  static const quarnel_fault no_reader = {
      QUARNEL_FAULT_USAGE, QUARNEL_FORM_MESSAGE, "no reader", "", 0, 0, 0, 0, UINT32_MAX};
  return reader != nullptr ? &reader->fault : &no_reader;
}

int quarnel_fault_report(const quarnel_fault* fault, char* buffer, size_t size) {
  if (fault == nullptr || fault->kind == QUARNEL_FAULT_NONE) {
    if (size != 0) buffer[0] = '\0';
    return 0;
  }
  if (fault->form == QUARNEL_FORM_MESSAGE) return std::snprintf(buffer, size, ": %s", fault->word);
  if (fault->form == QUARNEL_FORM_IO && fault->error_number != 0)
    return std::snprintf(buffer, size, ":%s: %s: %s", fault->word, fault->word, fault->text);
  return std::snprintf(buffer, size, ":%s: %s", fault->word, fault->text);
}

}  // extern "C"
