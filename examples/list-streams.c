/* SPDX-License-Identifier: MIT */
/* list-streams: lists a Quarnel container's streams through the reader
 * library, an example of its calls in the order a program makes them.
 *
 *   list-streams FILE [STREAM]
 *
 * prints the stream count and each stream's total, then walks the chunks,
 * one line each, reading the slices (all of them, or only STREAM's) and
 * passing over the others, and at the end gives for each stream read its
 * bytes and their FNV-1a hash. At a fault it says where the container is
 * damaged, with Quarnel's report, and exits with status 1; a usage error
 * exits with status 2.
 *
 * Build it against an installed library with pkg-config:
 *   cc list-streams.c $(pkg-config --cflags --libs quarnel-reader) -o list-streams
 * or with CMake, from this folder's CMakeLists.txt. */
#include <quarnel_reader.h>

#include <errno.h>
#include <inttypes.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static const char* program = "list-streams";

/* Says what went wrong, in this program's words, with the reader's report,
 * and gives the exit status 1. */
static int damaged(const char* path, const quarnel_reader* reader) {
  const struct quarnel_fault* fault = quarnel_reader_fault(reader);
  char report[256];
  const char* text = report;
  /* What was listed comes before the fault, where both go to one place. */
  fflush(stdout);
  quarnel_fault_report(fault, report, sizeof report);
  /* The report follows Quarnel's site, after a colon and maybe a blank. */
  while (*text == ':' || *text == ' ') text++;
  if (fault->kind == QUARNEL_FAULT_USAGE) {
    fprintf(stderr, "%s: the reader refused a call: %s\n", program, text);
  } else if (!fault->has_position) {
    fprintf(stderr, "%s: %s: %s\n", program, path, text);
  } else {
    fprintf(stderr, "%s: %s is damaged at byte %" PRIu64 ": %s\n", program, path, fault->position,
            text);
    if (fault->kind == QUARNEL_FAULT_CHUNK_SIZE)
      fprintf(stderr, "%s: the chunk was announced as %" PRIu32 " bytes\n", program,
              fault->announced_size);
    if (fault->kind == QUARNEL_FAULT_STREAM_LENGTH)
      fprintf(stderr, "%s: stream %" PRIu32 " is the first that does not add up\n", program,
              fault->stream);
  }
  return 1;
}

int main(int argc, char** argv) {
  quarnel_reader* reader;
  struct quarnel_chunk chunk;
  uint32_t streams, stream, only = 0;
  int read_all = 1, status;
  uint64_t read = 0, passed = 0, chunks = 0;
  /* The bytes read of each stream and their hash, for up to 999 streams. */
  static uint64_t stream_read[999];
  static uint32_t hash[999];
  unsigned char buffer[4096];

  if (argc != 2 && argc != 3) {
    fprintf(stderr, "usage: %s FILE [STREAM]\n", program);
    return 2;
  }
  if (argc == 3) {
    char* end;
    unsigned long n;
    errno = 0;
    n = strtoul(argv[2], &end, 10);
    if (*argv[2] < '0' || *argv[2] > '9' || *end != '\0' || errno != 0 || n > 998) {
      fprintf(stderr, "%s: '%s' is no stream number (0 to 998)\n", program, argv[2]);
      return 2;
    }
    only = (uint32_t)n;
    read_all = 0;
  }

  reader = quarnel_reader_new();
  if (reader == NULL) {
    fprintf(stderr, "%s: out of memory\n", program);
    return 1;
  }
  if (quarnel_reader_open_path(reader, argv[1], 0, 0) != QUARNEL_OK ||
      quarnel_reader_read_table(reader) != QUARNEL_OK) {
    status = damaged(argv[1], reader);
    quarnel_reader_free(reader);
    return status;
  }
  streams = quarnel_reader_stream_count(reader);
  printf("%s: %" PRIu32 " streams, %" PRIu64 " bytes\n", argv[1], streams,
         quarnel_reader_total_bytes(reader));
  for (stream = 0; stream < streams; stream++) {
    printf("  stream %" PRIu32 ": %" PRIu32 " bytes\n", stream,
           quarnel_reader_stream_total(reader, stream));
    hash[stream] = 2166136261u;
  }
  if (!read_all && only >= streams) {
    fflush(stdout);
    fprintf(stderr, "%s: %s has no stream %" PRIu32 "\n", program, argv[1], only);
    quarnel_reader_free(reader);
    return 2;
  }

  /* Each chunk in turn: its slices read in stream order, those not asked
   * for passed over (the reader skips them at the next chunk). */
  while ((status = quarnel_reader_next_chunk(reader, &chunk)) == QUARNEL_OK) {
    printf("chunk %" PRIu64 " at byte %" PRIu64 ", slices:", chunk.index, chunk.position);
    for (stream = 0; stream < streams; stream++) {
      uint32_t size = quarnel_reader_slice_size(reader, stream);
      printf(" %" PRIu32, size);
      if (!read_all && stream != only) {
        passed += size;
        continue;
      }
      for (;;) {
        size_t got, i;
        if (quarnel_reader_read_slice(reader, stream, buffer, sizeof buffer, &got) != QUARNEL_OK) {
          printf("\n");
          status = damaged(argv[1], reader);
          quarnel_reader_free(reader);
          return status;
        }
        if (got == 0) break;
        for (i = 0; i < got; i++) hash[stream] = (hash[stream] ^ buffer[i]) * 16777619u;
        stream_read[stream] += got;
        read += got;
      }
    }
    printf("\n");
    chunks++;
  }
  if (status != QUARNEL_END) {
    status = damaged(argv[1], reader);
    quarnel_reader_free(reader);
    return status;
  }
  printf("%" PRIu64 " chunks, %" PRIu64 " bytes of container; %" PRIu64 " bytes read, %" PRIu64
         " passed over\n",
         chunks, quarnel_reader_end(reader) - quarnel_reader_start(reader), read, passed);
  for (stream = 0; stream < streams; stream++)
    if (read_all || stream == only)
      printf("  stream %" PRIu32 ": %" PRIu64 " bytes read, FNV-1a %08" PRIx32 "\n", stream,
             stream_read[stream], hash[stream]);
  quarnel_reader_free(reader);
  return 0;
}
