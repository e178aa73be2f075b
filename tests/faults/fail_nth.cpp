// SPDX-License-Identifier: MIT
// fail_nth: a library to preload into a program so that its Nth call to one
// of the stdio functions below fails with EIO, the way a failing disk would.
// Calls on standard error are neither counted nor failed: reports must get out.
//
//   QUARNEL_FAIL_AT=N    the Nth counted call fails (from 1); unset or 0: none
//   QUARNEL_FAIL_LOG=F   at exit, "CALLS NAME" is written to F: the number of
//                        calls counted and the name of the one that failed
//                        ("-" if none did)

// This library defines fread and printf itself, which the fortified headers
// also define, inline: clang refuses the second definition. Nothing here
// needs the checks, so it is built without them.
#undef _FORTIFY_SOURCE
#include <dlfcn.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>

namespace {

long fail_at = -1;
long calls = 0;
const char* failed = "-";

// Counts a call and tells whether it is the one to fail.
bool fails(const char* name, std::FILE* stream) {
  if (stream == stderr) return false;
  if (fail_at < 0) {
    const char* at = std::getenv("QUARNEL_FAIL_AT");
    fail_at = at != nullptr ? std::strtol(at, nullptr, 10) : 0;
  }
  if (++calls != fail_at) return false;
  failed = name;
  return true;
}

template <typename F>
F* next(const char* name) {
  return reinterpret_cast<F*>(dlsym(RTLD_NEXT, name));
}

// With 64-bit file offsets glibc's headers rename fopen to fopen64, in the
// program and in the wrapper below alike; the real function is then found
// under that name, not under the 32-bit one.
#if defined(__USE_FILE_OFFSET64)
const char real_fopen[] = "fopen64";
#else
const char real_fopen[] = "fopen";
#endif

// printf and its checking variant alike: counted, and failed in turn. The
// attribute lets the compilers check the callers' formats, and accept this
// one passed on.
__attribute__((format(printf, 1, 0))) int counted_vprintf(const char* format, va_list args) {
  if (fails("printf", stdout)) return errno = EIO, -1;
  return std::vprintf(format, args);
}

// Written by the exit, after the program's last call.
struct Log {
  ~Log() {
    const char* path = std::getenv("QUARNEL_FAIL_LOG");
    if (path == nullptr) return;
    if (std::FILE* f = next<std::FILE*(const char*, const char*)>(real_fopen)(path, "w")) {
      std::fprintf(f, "%ld %s\n", calls, failed);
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
  if (fails("fread", stream)) return errno = EIO, 0;
  return next<size_t(void*, size_t, size_t, std::FILE*)>("fread")(buffer, size, n, stream);
}

size_t fwrite(const void* data, size_t size, size_t n, std::FILE* stream) {
  if (fails("fwrite", stream)) return errno = EIO, 0;
  return next<size_t(const void*, size_t, size_t, std::FILE*)>("fwrite")(data, size, n, stream);
}

// The stream is closed either way, as a close that fails still releases it.
int fclose(std::FILE* stream) {
  const bool fail = fails("fclose", stream);
  const int result = next<int(std::FILE*)>("fclose")(stream);
  if (fail) return errno = EIO, EOF;
  return result;
}

int fflush(std::FILE* stream) {
  if (fails("fflush", stream)) return errno = EIO, EOF;
  return next<int(std::FILE*)>("fflush")(stream);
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
  if (fails("fread", stream)) return errno = EIO, 0;
  return next<size_t(void*, size_t, size_t, size_t, std::FILE*)>("__fread_chk")(
      buffer, buffer_size, size, n, stream);
}

}  // extern "C"
