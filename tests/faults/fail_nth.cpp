// SPDX-License-Identifier: MIT
// fail_nth: a library to preload into a program so that its Nth call to one
// of the stdio functions below, or to the positioned read pread (logged as
// "pread" under either of its names, pread and pread64), fails with EIO
// (ftello and fseeko are logged so under their 64-bit names too),
// the way a failing disk would,
// or so that its Nth heap call is refused, the way a full memory would.
// Calls on standard error are neither counted nor failed: reports must get out.
//
//   QUARNEL_FAIL_AT=N       the Nth counted stdio call fails (from 1); unset
//                           or 0: none
//   QUARNEL_STOP_AT=N       before the Nth counted stdio call is made, the
//                           process stops itself (SIGSTOP), as a slow disk
//                           would hold it there, so that a case can change
//                           a file or send a signal at that very point; once
//                           continued (SIGCONT), the call goes on; unset or
//                           0: none
//   QUARNEL_FAIL_HEAP_AT=N  the Nth counted heap call is refused (from 1):
//                           it returns null (posix_memalign: ENOMEM) with
//                           errno ENOMEM; unset or 0: none
//   QUARNEL_FAIL_LOG=F      at exit, two lines are written to F:
//                             CALLS NAME        the stdio calls counted and
//                                               the name of the one that
//                                               failed ("-" if none did)
//                             CALLS NAME EARLY  the same for the heap calls,
//                                               and the number of heap calls
//                                               made before main
//
// The two counters are separate: each numbers its own calls, and both can
// be set in one run.
//
// The heap calls are malloc, calloc, realloc (a realloc to size 0 releases
// and is not counted), aligned_alloc, memalign, posix_memalign, valloc and
// pvalloc, whoever makes them: the program, and the C library inside fopen
// and the rest, since the GNU C library calls these through the symbols this
// library takes over. Its aligned_alloc, memalign, posix_memalign, valloc and
// pvalloc do not go through malloc, so each is taken over on its own. C++'s
// operator new reaches malloc through libstdc++, but not under
// AddressSanitizer, whose runtime replaces operator new with its own
// allocator; the program makes no such call.
//
// The heap calls are counted from the start of main to the exit. Those made
// before main are the loader's, the C runtime's, libstdc++'s (its pool for
// exceptions thrown when memory is short) and, in a sanitized build, the
// sanitizer runtime's: none is the program's, how many there are differs
// from one build and C library to the next, and most of them cannot fail
// without the process failing to start. They are passed through unrefused
// and only their number is logged.

// This library defines fread and printf itself, which the fortified headers
// also define, inline: clang refuses the second definition. Nothing here
// needs the checks, so it is built without them.
#undef _FORTIFY_SOURCE
#include <dlfcn.h>

#include <sys/types.h>
#include <cerrno>
#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

// Stops the process until it is continued (stop_here.cpp: signal.h, which
// the GNU C library's headers make include unistd.h, stays out of here).
void stop_here();

namespace {

long fail_at = -1;
long stop_at = -1;
long calls = 0;
const char* failed = "-";

long setting(const char* name) {
  const char* at = std::getenv(name);
  return at != nullptr ? std::strtol(at, nullptr, 10) : 0;
}

// Counts a call and tells whether it is the one to fail; stops the process
// first where it is the one to stop at.
bool fails(const char* name, std::FILE* stream) {
  if (stream == stderr) return false;
  if (fail_at < 0) {
    fail_at = setting("QUARNEL_FAIL_AT");
    stop_at = setting("QUARNEL_STOP_AT");
  }
  if (++calls == stop_at) stop_here();
  if (calls != fail_at) return false;
  failed = name;
  return true;
}

// The heap counter's state. Everything here is set before the program
// starts, with no initialiser to run: the loader and the C library allocate
// before this library's initialisers have run. Like the stdio counter, it
// is kept without locks: the tool has one thread.
enum class heap_phase { before_main, counting, after_log };
struct heap_counter {
  heap_phase phase = heap_phase::before_main;
  // Set while this library looks up a function: what that costs is its own.
  bool muted = false;
  long fail_at = 0;
  long calls = 0;
  long early = 0;
  const char* failed = "-";
};
heap_counter heap;

// The next definition of the function after this library's, the real one.
// The lookup's own heap calls, if any, are not the program's: not counted.
template <typename F>
F* next(const char* name) {
  const bool muted = heap.muted;
  heap.muted = true;
  void* function = dlsym(RTLD_NEXT, name);
  heap.muted = muted;
  return reinterpret_cast<F*>(function);
}

// With 64-bit file offsets glibc's headers rename fopen to fopen64, in the
// program and in the wrapper below alike; the real function is then found
// under that name, not under the 32-bit one.
#if defined(__USE_FILE_OFFSET64)
const char real_fopen[] = "fopen64";
#else
const char real_fopen[] = "fopen";
#endif

// A read or a write that fails sets the stream's error indicator, as the C
// library's own does, so that a program that asks ferror after a short
// read sees the failure, not an end of file. The GNU C library shows the
// indicator in its FILE; elsewhere it is left as it is.
void mark_error([[maybe_unused]] std::FILE* stream) {
#if defined(_IO_ERR_SEEN)
  stream->_flags |= _IO_ERR_SEEN;
#endif
}

// printf and its checking variant alike: counted, and failed in turn. The
// attribute lets the compilers check the callers' formats, and accept this
// one passed on.
__attribute__((format(printf, 1, 0))) int counted_vprintf(const char* format, va_list args) {
  if (fails("printf", stdout)) return errno = EIO, -1;
  return std::vprintf(format, args);
}

// Written by the exit, after the program's last call.
// The log's own heap calls are neither counted nor refused.
struct Log {
  ~Log() {
    heap.phase = heap_phase::after_log;
    const char* path = std::getenv("QUARNEL_FAIL_LOG");
    if (path == nullptr) return;
    if (std::FILE* f = next<std::FILE*(const char*, const char*)>(real_fopen)(path, "w")) {
      std::fprintf(f, "%ld %s\n", calls, failed);
      std::fprintf(f, "%ld %s %ld\n", heap.calls, heap.failed, heap.early);
      next<int(std::FILE*)>("fclose")(f);
    }
  }
} log_at_exit;

}  // namespace

extern "C" {

std::FILE* fopen(const char* path, const char* mode) {
  if (fails("fopen", nullptr)) return errno = EIO, nullptr;
  return next<std::FILE*(const char*, const char*)>(real_fopen)(path, mode);
}

int fseek(std::FILE* stream, long offset, int whence) {
  if (fails("fseek", stream)) return errno = EIO, -1;
  return next<int(std::FILE*, long, int)>("fseek")(stream, offset, whence);
}

size_t fread(void* buffer, size_t size, size_t n, std::FILE* stream) {
  if (fails("fread", stream)) return mark_error(stream), errno = EIO, 0;
  return next<size_t(void*, size_t, size_t, std::FILE*)>("fread")(buffer, size, n, stream);
}

size_t fwrite(const void* data, size_t size, size_t n, std::FILE* stream) {
  if (fails("fwrite", stream)) return mark_error(stream), errno = EIO, 0;
  return next<size_t(const void*, size_t, size_t, std::FILE*)>("fwrite")(data, size, n, stream);
}

// The stream is closed either way, as a close that fails still releases it.
int fclose(std::FILE* stream) {
  const bool fail = fails("fclose", stream);
  const int result = next<int(std::FILE*)>("fclose")(stream);
  if (fail) return errno = EIO, EOF;
  return result;
}

// The positioned reads, under both names: with 64-bit file offsets a 32-bit
// program calls pread64, whose offset is 64 bits where pread's is a long.
// unistd.h is left out, since it renames one to the other.
ssize_t pread(int fd, void* buffer, size_t size, long offset) {
  if (fails("pread", nullptr)) return errno = EIO, -1;
  return next<ssize_t(int, void*, size_t, long)>("pread")(fd, buffer, size, offset);
}

ssize_t pread64(int fd, void* buffer, size_t size, int64_t offset) {
  if (fails("pread", nullptr)) return errno = EIO, -1;
  return next<ssize_t(int, void*, size_t, int64_t)>("pread64")(fd, buffer, size, offset);
}

// The tells and the seeks to 64-bit positions, under both names each: with
// 64-bit file offsets the headers rename ftello and fseeko to ftello64 and
// fseeko64, so each is defined under its symbol's name, past the renaming.
// A failed tell returns -1, as the C library's does.
long ftell(std::FILE* stream) {
  if (fails("ftell", stream)) return errno = EIO, -1L;
  return next<long(std::FILE*)>("ftell")(stream);
}

int64_t counted_ftello(std::FILE* stream) __asm__("ftello");
int64_t counted_ftello(std::FILE* stream) {
  if (fails("ftello", stream)) return errno = EIO, -1;
  return next<int64_t(std::FILE*)>("ftello")(stream);
}

int64_t counted_ftello64(std::FILE* stream) __asm__("ftello64");
int64_t counted_ftello64(std::FILE* stream) {
  if (fails("ftello", stream)) return errno = EIO, -1;
  return next<int64_t(std::FILE*)>("ftello64")(stream);
}

int counted_fseeko(std::FILE* stream, int64_t offset, int whence) __asm__("fseeko");
int counted_fseeko(std::FILE* stream, int64_t offset, int whence) {
  if (fails("fseeko", stream)) return errno = EIO, -1;
  return next<int(std::FILE*, int64_t, int)>("fseeko")(stream, offset, whence);
}

int counted_fseeko64(std::FILE* stream, int64_t offset, int whence) __asm__("fseeko64");
int counted_fseeko64(std::FILE* stream, int64_t offset, int whence) {
  if (fails("fseeko", stream)) return errno = EIO, -1;
  return next<int(std::FILE*, int64_t, int)>("fseeko64")(stream, offset, whence);
}

// The one-byte read a program makes to find a file's end where it expects
// it.
int fgetc(std::FILE* stream) {
  if (fails("fgetc", stream)) return mark_error(stream), errno = EIO, EOF;
  return next<int(std::FILE*)>("fgetc")(stream);
}

// The rename that puts a finished file in its place; failed with EIO, as
// a disk that fails under it would.
int rename(const char* from, const char* to) noexcept {
  if (fails("rename", nullptr)) return errno = EIO, -1;
  return next<int(const char*, const char*)>("rename")(from, to);
}

int fflush(std::FILE* stream) {
  if (fails("fflush", stream)) return errno = EIO, EOF;
  return next<int(std::FILE*)>("fflush")(stream);
}

int fputs(const char* text, std::FILE* stream) {
  if (fails("fputs", stream)) return errno = EIO, EOF;
  return next<int(const char*, std::FILE*)>("fputs")(text, stream);
}

int puts(const char* text) {
  if (fails("puts", stdout)) return errno = EIO, EOF;
  return next<int(const char*)>("puts")(text);
}

int printf(const char* format, ...) {
  va_list args;
  va_start(args, format);
  const int result = counted_vprintf(format, args);
  va_end(args);
  return result;
}

// Built with _FORTIFY_SOURCE, a program calls these checking variants
// instead of printf, and of fread where the buffer's size is known but the
// length is not; each counts and fails as the plain call does.
__attribute__((format(printf, 2, 3))) int __printf_chk(int flag, const char* format, ...) {
  (void)flag;
  va_list args;
  va_start(args, format);
  const int result = counted_vprintf(format, args);
  va_end(args);
  return result;
}

size_t __fread_chk(void* buffer, size_t buffer_size, size_t size, size_t n, std::FILE* stream) {
  if (fails("fread", stream)) return mark_error(stream), errno = EIO, 0;
  return next<size_t(void*, size_t, size_t, size_t, std::FILE*)>("__fread_chk")(buffer, buffer_size,
                                                                                size, n, stream);
}

}  // extern "C"

// ---- The heap ------------------------------------------------------------------

namespace {

// The real heap functions, found on the first heap call of the process.
void* (*real_malloc)(size_t);
void* (*real_calloc)(size_t, size_t);
void* (*real_realloc)(void*, size_t);
void (*real_free)(void*);
void* (*real_aligned_alloc)(size_t, size_t);
void* (*real_memalign)(size_t, size_t);
int (*real_posix_memalign)(void**, size_t, size_t);
void* (*real_valloc)(size_t);
void* (*real_pvalloc)(size_t);
bool resolving = false;

// The arena: while the real functions are being looked up, dlsym may itself
// allocate, and what it asks for is carved from here. Its blocks are never
// released (free ignores them); each has its size just before it, so that
// realloc can move it to the real heap.
constexpr size_t arena_header = alignof(std::max_align_t);
static_assert(arena_header >= sizeof(size_t), "a block's size fits before it");
alignas(std::max_align_t) unsigned char arena[64 << 10];
size_t arena_used = 0;

// A block of the arena aligned to the power of two alignment, or null with
// errno ENOMEM when the arena is full.
void* from_arena(size_t size, size_t alignment) {
  if (alignment < arena_header) alignment = arena_header;
  if (alignment > sizeof arena || size > sizeof arena) return errno = ENOMEM, nullptr;
  const size_t start = (arena_used + arena_header + alignment - 1) & ~(alignment - 1);
  // Even a block of size 0 lies inside the arena, so that free knows it.
  if (start >= sizeof arena - size) return errno = ENOMEM, nullptr;
  std::memcpy(arena + start - sizeof size, &size, sizeof size);
  arena_used = start + size;
  return arena + start;
}

bool in_arena(const void* block) {
  const auto at = reinterpret_cast<uintptr_t>(block);
  const auto begin = reinterpret_cast<uintptr_t>(arena);
  return at >= begin && at < begin + sizeof arena;
}

size_t arena_size(const void* block) {
  size_t size = 0;
  std::memcpy(&size, static_cast<const unsigned char*>(block) - sizeof size, sizeof size);
  return size;
}

template <typename F>
void look_up(F*& real, const char* name) {
  real = reinterpret_cast<F*>(dlsym(RTLD_NEXT, name));
}

// Whether the real functions are known, looking them up on the first call.
// False while they are being looked up: the caller then serves the arena.
bool resolved() {
  if (real_free != nullptr) return true;
  if (resolving) return false;
  resolving = true;
  look_up(real_malloc, "malloc");
  look_up(real_calloc, "calloc");
  look_up(real_realloc, "realloc");
  look_up(real_aligned_alloc, "aligned_alloc");
  look_up(real_memalign, "memalign");
  look_up(real_posix_memalign, "posix_memalign");
  look_up(real_valloc, "valloc");
  look_up(real_pvalloc, "pvalloc");
  // Last: it marks the lookup done.
  look_up(real_free, "free");
  resolving = false;
  return real_free != nullptr;
}

// Counts a heap call and tells whether it is the one to refuse.
bool refused(const char* name) {
  if (heap.muted) return false;
  if (heap.phase == heap_phase::before_main) {
    ++heap.early;
    return false;
  }
  if (heap.phase != heap_phase::counting || ++heap.calls != heap.fail_at) return false;
  heap.failed = name;
  return true;
}

// Runs the program's main with the heap calls counted from its start.
using main_function = int(int, char**, char**);
main_function* real_main;

int counted_main(int argc, char** argv, char** envp) {
  const char* at = std::getenv("QUARNEL_FAIL_HEAP_AT");
  heap.fail_at = at != nullptr ? std::strtol(at, nullptr, 10) : 0;
  heap.phase = heap_phase::counting;
  return real_main(argc, argv, envp);
}

}  // namespace

extern "C" {

void* malloc(size_t size) noexcept {
  if (!resolved()) return from_arena(size, 1);
  if (refused("malloc")) return errno = ENOMEM, nullptr;
  return real_malloc(size);
}

void* calloc(size_t n, size_t size) noexcept {
  if (!resolved()) {
    // The arena is zero and never reused.
    if (size != 0 && n > SIZE_MAX / size) return errno = ENOMEM, nullptr;
    return from_arena(n * size, 1);
  }
  if (refused("calloc")) return errno = ENOMEM, nullptr;
  return real_calloc(n, size);
}

// A block of the arena moves to the real heap; the arena keeps its copy.
void* realloc(void* block, size_t size) noexcept {
  const bool real = resolved();
  // Size 0 releases the block and returns null, as the C library does.
  if (block != nullptr && size == 0) {
    if (in_arena(block)) return nullptr;
    return real ? real_realloc(block, 0) : nullptr;
  }
  if (real && refused("realloc")) return errno = ENOMEM, nullptr;
  if (block == nullptr || in_arena(block)) {
    void* moved = real ? real_malloc(size) : from_arena(size, 1);
    if (moved != nullptr && block != nullptr) {
      const size_t old_size = arena_size(block);
      std::memcpy(moved, block, old_size < size ? old_size : size);
    }
    return moved;
  }
  if (!real) return errno = ENOMEM, nullptr;
  return real_realloc(block, size);
}

void free(void* block) noexcept {
  if (block == nullptr || in_arena(block)) return;
  if (resolved()) real_free(block);
}

void* aligned_alloc(size_t alignment, size_t size) noexcept {
  if (!resolved()) return from_arena(size, alignment);
  if (refused("aligned_alloc")) return errno = ENOMEM, nullptr;
  return real_aligned_alloc(alignment, size);
}

void* memalign(size_t alignment, size_t size) noexcept {
  if (!resolved()) return from_arena(size, alignment);
  if (refused("memalign")) return errno = ENOMEM, nullptr;
  return real_memalign(alignment, size);
}

int posix_memalign(void** block, size_t alignment, size_t size) noexcept {
  if (!resolved()) {
    void* got = from_arena(size, alignment);
    if (got == nullptr) return ENOMEM;
    *block = got;
    return 0;
  }
  if (refused("posix_memalign")) return errno = ENOMEM, ENOMEM;
  return real_posix_memalign(block, alignment, size);
}

void* valloc(size_t size) noexcept {
  if (!resolved()) return from_arena(size, 4096);
  if (refused("valloc")) return errno = ENOMEM, nullptr;
  return real_valloc(size);
}

void* pvalloc(size_t size) noexcept {
  if (!resolved()) return from_arena(size, 4096);
  if (refused("pvalloc")) return errno = ENOMEM, nullptr;
  return real_pvalloc(size);
}

// The C runtime's start, which calls main: main is wrapped so that the heap
// calls are counted from its first line on.
int __libc_start_main(main_function* program_main, int argc, char** argv, void (*init)(),
                      void (*fini)(), void (*rtld_fini)(), void* stack_end) {
  real_main = program_main;
  return next<int(main_function*, int, char**, void (*)(), void (*)(), void (*)(), void*)>(
      "__libc_start_main")(counted_main, argc, argv, init, fini, rtld_fini, stack_end);
}

}  // extern "C"
