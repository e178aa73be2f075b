// SPDX-License-Identifier: MIT
// Tests of the stream size table that Quarnel and quarnel-check share.
#include "container.h"

#include <gtest/gtest.h>

namespace {

// A record whose default slice size is no value that fresh memory holds
// by chance, so that a record kept without being reset shows.
struct record {
  uint32_t total = 0;
  uint32_t slice_size = 0x5a5a5a5a;
};

}  // namespace

// Past max_streams entries every entry is still counted, for the count
// checks, but no record is kept and no room is made for one.
TEST(Table, KeepsAtMostMaxStreamsRecordsAndCountsEveryEntry) {
  stream_table<record> table;
  const uint32_t entries = 3 * max_streams;
  for (uint32_t i = 1; i <= entries; ++i) {
    ASSERT_TRUE(keep_total(table, i));
    const uint32_t kept = i < max_streams ? i : max_streams;
    ASSERT_EQ(table.entries, i);
    ASSERT_EQ(table.count, kept);
    ASSERT_GE(table.room, kept);
    ASSERT_LE(table.room, max_streams);
  }
  for (uint32_t i = 0; i < max_streams; ++i) {
    SCOPED_TRACE(i);
    ASSERT_EQ(table.streams[i].total, i + 1);
    ASSERT_EQ(table.streams[i].slice_size, record{}.slice_size);
  }
  std::free(table.streams);
}
