// SPDX-License-Identifier: MIT
// The container's format, shared by Quarnel, which splits a container, and
// quarnel-check, which checks one (doc/container.md describes it for users).
//
// Container (all integers unsigned 32-bit big-endian):
//   64-byte header, stream count N at byte 48
//   first chunk size
//   stream size table: N non-zero totals, a zero terminator, 15 zero words
//   chunks: type 3, next chunk size, N slice sizes, then the N slices
//
// Nothing here reports a fault: each program makes its checks, and their
// reports, in its own main.
#ifndef QUARNEL_CONTAINER_H
#define QUARNEL_CONTAINER_H

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <type_traits>

constexpr uint32_t max_streams = 999;
constexpr uint32_t data_chunk_type = 3;
constexpr size_t header_size = 64;
constexpr size_t stream_count_at = 48;
constexpr int zero_words_after_table = 15;

// The streams, one Record each, as the stream size table announces them.
// The table is read to its terminator however long it is, but no more
// records are kept than a valid container can have: past that, the count
// checks fail whatever the rest holds. `entries` counts every entry read,
// kept or not. A Record has a uint32_t `total` and `slice_size`.
template <class Record>
struct stream_table {
  Record* streams = nullptr;
  uint32_t count = 0;
  uint32_t room = 0;
  uint64_t entries = 0;
};

// Counts one table entry and keeps a record for it, all its other fields
// as a Record{} has them, if a valid container could have it. Returns
// false if the table could not grow.
template <class Record>
inline bool keep_total(stream_table<Record>& table, uint32_t total) {
  static_assert(std::is_trivially_copyable_v<Record>, "the table grows with realloc");
  ++table.entries;
  if (table.count == max_streams) return true;
  if (table.count == table.room) {
    uint32_t room = table.room == 0 ? 16 : table.room * 2;
    if (room > max_streams) room = max_streams;
    void* grown = std::realloc(table.streams, room * sizeof *table.streams);
    if (grown == nullptr) return false;
    table.streams = static_cast<Record*>(grown);
    table.room = room;
  }
  Record& record = table.streams[table.count++];
  record = Record{};
  record.total = total;
  return true;
}

// Sets the slice size of stream i to size_at(i), for every stream in order,
// and returns the sizes' sum in 32-bit arithmetic, the arithmetic of the
// chunk's announced size.
template <class Record, class SizeAt>
inline uint32_t set_slice_sizes(stream_table<Record>& table, SizeAt size_at) {
  uint32_t sum = 0;
  for (uint32_t i = 0; i < table.count; ++i) {
    table.streams[i].slice_size = size_at(i);
    sum += table.streams[i].slice_size;
  }
  return sum;
}

// Stream i's file name, for i below max_streams: the input path, an
// underscore and i in three digits. Returns null if the memory is refused.
inline char* stream_file_name(const char* in_path, uint32_t i) {
  const size_t name_size = std::strlen(in_path) + 5;
  char* name = static_cast<char*>(std::malloc(name_size));
  if (name != nullptr) std::snprintf(name, name_size, "%s_%03u", in_path, i);
  return name;
}

#endif
