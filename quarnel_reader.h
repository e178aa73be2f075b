/* SPDX-License-Identifier: MIT */
/* quarnel_reader: reads a Quarnel container for a program of its own, and
 * never ends its caller.
 *
 * Every call returns a status. QUARNEL_OK is success; QUARNEL_END, from
 * quarnel_reader_next_chunk alone, is the chain's end with the container
 * whole; QUARNEL_FAULT is a fault, which the reader keeps, as a value, until
 * it is freed: quarnel_reader_fault gives it. After a fault every call but
 * the getters and quarnel_reader_free returns QUARNEL_FAULT again, with the
 * same fault. The reader never exits, aborts, prints, or keeps a global; it
 * holds at most one chunk's slice sizes and the totals of 999 streams,
 * whatever the table claims, and a buffer of a fixed size.
 *
 * The checks, their order and their texts are Quarnel's: a container the
 * reader walks to QUARNEL_END is one that Quarnel splits, and at a fault the
 * reader's report (quarnel_fault_report) is the one Quarnel gives there,
 * but for the site "file:line:function" that stands before it.
 *
 * A reader's calls, in the order a reader uses them:
 *   quarnel_reader_new
 *   quarnel_reader_open_path or quarnel_reader_open_file
 *   quarnel_reader_read_table, then the stream count and totals
 *   quarnel_reader_next_chunk, until QUARNEL_END or QUARNEL_FAULT; after
 *     each chunk, any of its slices read with quarnel_reader_read_slice,
 *     in stream order; those not read are passed over
 *   quarnel_reader_close, where the close is to be checked
 *   quarnel_reader_free
 *
 * Where the input can seek (a regular file), the reader makes positioned
 * reads: a chunk's header costs one read, and passing over a slice none.
 * Where it cannot (a pipe, a FIFO), every byte is read, those passed over
 * into the reader's own buffer.
 *
 * The interface is C: plain structures and functions, callable from C and
 * C++ alike, with no exception crossing it. One reader is used by one
 * thread at a time; readers share nothing. */
#ifndef QUARNEL_READER_H
#define QUARNEL_READER_H

#include <stddef.h>
#include <stdint.h>
#include <stdio.h>

#ifdef __cplusplus
extern "C" {
#endif

enum quarnel_status { QUARNEL_OK = 0, QUARNEL_END = 1, QUARNEL_FAULT = -1 };

/* What went wrong. Each kind is one of Quarnel's reports. */
enum quarnel_fault_kind {
  QUARNEL_FAULT_NONE = 0,
  /* The input cannot be opened ("fopen input"), or positioned at the
   * container's start ("fseek"), or a file that seeks cannot tell its
   * position or length ("ftell"). */
  QUARNEL_FAULT_OPEN,
  QUARNEL_FAULT_SEEK,
  /* A read came up short: the input ended ("unexpected EOF"), or the read
   * failed with an error number. The word is "fread header" in the 64-byte
   * header, "fread" anywhere else. */
  QUARNEL_FAULT_READ,
  /* Rules of the data, in the order Quarnel meets them. */
  QUARNEL_FAULT_PADDING,       /* "expected 0 padding after..." */
  QUARNEL_FAULT_COUNT,         /* "stream count mismatch" */
  QUARNEL_FAULT_LIMIT,         /* "arbitrary limit of max 999 streams" */
  QUARNEL_FAULT_CHUNK_TYPE,    /* "expected 0x03 chunk" */
  QUARNEL_FAULT_CHUNK_SIZE,    /* "size doesn't match calculated" */
  QUARNEL_FAULT_STREAM_LENGTH, /* "didn't read exactly whole stream" */
  /* Memory refused ("malloc", "realloc"). */
  QUARNEL_FAULT_MEMORY,
  /* A call the reader cannot take in its state, or with its arguments: a
   * null argument, a call out of order, a stream that is not there, a slice
   * read out of stream order where the input cannot seek. Not a fault of
   * the container; its message says what was wrong. */
  QUARNEL_FAULT_USAGE,
  /* The input the reader opened did not close ("fclose"), as Quarnel
   * checks its close of the input. */
  QUARNEL_FAULT_CLOSE
};

/* How the report is written after its site, as Quarnel's three forms:
 *   MESSAGE  ": message"
 *   SYSTEM   ":word: error text"
 *   IO       ":word: unexpected EOF", or ":word: word: error text" */
enum quarnel_fault_form { QUARNEL_FORM_MESSAGE = 0, QUARNEL_FORM_SYSTEM, QUARNEL_FORM_IO };

struct quarnel_fault {
  enum quarnel_fault_kind kind;
  enum quarnel_fault_form form;
  /* The operation word ("fread", "fopen input") or the message ("stream
   * count mismatch"). */
  char word[64];
  /* The C library's text for the error number, "unexpected EOF" where the
   * input ended, or empty for a message. */
  char text[128];
  /* The error number, or 0 where none explains the fault. */
  int error_number;
  /* Whether position is known, and the absolute position in the input (from
   * the start of the file, not of the container) right after the last byte
   * the check read or passed over; for an input that ended, where it ended.
   * Not known for an open or a seek to the start that failed. */
  int has_position;
  uint64_t position;
  /* For QUARNEL_FAULT_CHUNK_SIZE, the size the chunk was announced with;
   * position is then the first byte after its slice size table, as
   * Quarnel's diagnostic line "offset = %lx size (from previous) = %x"
   * gives them. Otherwise 0. */
  uint32_t announced_size;
  /* For QUARNEL_FAULT_STREAM_LENGTH, the first stream whose slices do not
   * add up to its total; otherwise UINT32_MAX. */
  uint32_t stream;
};

/* One chunk of the chain, as quarnel_reader_next_chunk gives it. */
struct quarnel_chunk {
  /* From 0, in the chain's order. */
  uint64_t index;
  /* Absolute positions in the input: the chunk's first byte, and its first
   * slice's. */
  uint64_t position;
  uint64_t slices_position;
  /* The size it was announced with, which adds up (modulo 2^32, as the
   * field is 32 bits), and the size announced for the next one, 0 for the
   * last. */
  uint32_t size;
  uint32_t next_size;
  /* The sum of its slice sizes, in 64 bits. */
  uint64_t slice_bytes;
};

typedef struct quarnel_reader quarnel_reader;

/* A new reader, or null where the memory is refused. */
quarnel_reader* quarnel_reader_new(void);
/* Releases the reader, and closes the input it opened; an input given to
 * quarnel_reader_open_file stays open. Null is taken and does nothing. */
void quarnel_reader_free(quarnel_reader* reader);

/* Opens the file at path for binary reading, and positions it at offset
 * where has_offset is set. The offset is read as Quarnel reads it, a
 * signed 32-bit position: a negative one fails as Quarnel's seek fails. An
 * input that cannot seek takes no offset. */
int quarnel_reader_open_path(quarnel_reader* reader, const char* path, int has_offset,
                             int32_t offset);
/* Reads the open file from its position offset from the start where
 * has_offset is set, and otherwise from its current position. The caller
 * keeps the file, and must not use it until the reader is freed. */
int quarnel_reader_open_file(quarnel_reader* reader, FILE* file, int has_offset, int32_t offset);

/* Closes the input it opened, as quarnel_reader_free does, and reports a
 * close that failed, as Quarnel's report of its input's close: QUARNEL_OK,
 * or QUARNEL_FAULT with the fault of the close, or the fault from before
 * where there was one. An input given to quarnel_reader_open_file stays
 * open, and the caller may use it again. Afterwards only the getters and
 * quarnel_reader_free may follow. */
int quarnel_reader_close(quarnel_reader* reader);

/* Reads the 64-byte header, the first chunk size, the stream size table to
 * its terminator, the 15 zero words after it, and makes the count checks. */
int quarnel_reader_read_table(quarnel_reader* reader);
/* The header's stream count, once the header is read (0 before). */
uint32_t quarnel_reader_header_count(const quarnel_reader* reader);
/* Once the table is read: the number of streams, each one's total, and the
 * sum of the totals; 0 for a stream that is not there. */
uint32_t quarnel_reader_stream_count(const quarnel_reader* reader);
uint32_t quarnel_reader_stream_total(const quarnel_reader* reader, uint32_t stream);
uint64_t quarnel_reader_total_bytes(const quarnel_reader* reader);
/* Where the container starts in the input. */
uint64_t quarnel_reader_start(const quarnel_reader* reader);

/* Passes over what is left of the chunk before, if any, reads the next
 * chunk's header and checks it. QUARNEL_OK with *chunk filled in;
 * QUARNEL_END after the last chunk, once every stream's slices have been
 * found to add up to its total; QUARNEL_FAULT otherwise. */
int quarnel_reader_next_chunk(quarnel_reader* reader, struct quarnel_chunk* chunk);
/* In the chunk given last: the size of a stream's slice, and the absolute
 * position of its first byte; 0 for a stream that is not there. */
uint32_t quarnel_reader_slice_size(const quarnel_reader* reader, uint32_t stream);
uint64_t quarnel_reader_slice_position(const quarnel_reader* reader, uint32_t stream);
/* Reads the next bytes of a stream's slice in the current chunk into
 * buffer, at most size of them, and sets *got to how many: 0 once the
 * slice is all read. Where the input ends or a read fails first, the fault
 * is returned, and *got tells how many of the bytes asked for did arrive
 * in buffer before it, so that a caller can keep them. Where the input
 * cannot seek, slices are read in stream order, those before the stream
 * passed over; a stream before one already begun is a usage fault. */
int quarnel_reader_read_slice(quarnel_reader* reader, uint32_t stream, void* buffer, size_t size,
                              size_t* got);

/* The input position after the chain's last chunk, once next_chunk has
 * given QUARNEL_END; the container's length is that less its start. */
uint64_t quarnel_reader_end(const quarnel_reader* reader);
/* Whether the input's length is known (it can seek: a file, but not a pipe
 * or a FIFO), and that length. */
int quarnel_reader_input_length(const quarnel_reader* reader, uint64_t* length);

/* The fault, once a call has returned QUARNEL_FAULT; kind QUARNEL_FAULT_NONE
 * before. Never null for a reader that is not null. */
const struct quarnel_fault* quarnel_reader_fault(const quarnel_reader* reader);
/* Writes the fault's report as Quarnel writes it after its site
 * "file:line:function", the colon after the site included and no line end
 * (": stream count mismatch", ":fread: unexpected EOF"), into buffer of the
 * given size, cut to fit and always ended with a zero byte where size is
 * not 0; returns the length it would have uncut, as snprintf does. For a
 * QUARNEL_FAULT_CHUNK_SIZE, the diagnostic line that Quarnel writes before
 * the report is the caller's to write, from position and announced_size. */
int quarnel_fault_report(const struct quarnel_fault* fault, char* buffer, size_t size);

#ifdef __cplusplus
}
#endif

#endif
