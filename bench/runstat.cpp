// SPDX-License-Identifier: MIT
// runstat: runs a command and prints its wall time in seconds and its peak
// resident memory in KiB, "seconds kib", on standard error. A small program
// of its own, so that the peak it reports is not inflated by a large parent
// that forked it. usage: runstat [-o FILE] [-e FILE] command [args...]
// -o gives the command FILE as its standard output, -e as its standard error
// (made, or emptied if it is a file; a terminal given to -e is never made the
// command's controlling terminal). Both are set up in the child only:
// runstat's own line still goes to the standard error runstat was given.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>

namespace {

// Opens path with flags as descriptor target, in the child; on failure the
// child ends with status 126, as a shell does when it cannot run a command.
void redirect(const char* path, int flags, int target) {
  const int fd = open(path, flags, 0644);
  if (fd < 0 || dup2(fd, target) < 0) _exit(126);
  if (fd != target) close(fd);
}

}  // namespace

int main(int argc, char** argv) {
  int first = 1;
  const char* out = nullptr;
  const char* err = nullptr;
  while (first + 1 < argc) {
    if (std::strcmp(argv[first], "-o") == 0) {
      out = argv[first + 1];
    } else if (std::strcmp(argv[first], "-e") == 0) {
      err = argv[first + 1];
    } else {
      break;
    }
    first += 2;
  }
  if (first >= argc) {
    std::fputs("usage: runstat [-o FILE] [-e FILE] command [args...]\n", stderr);
    return 2;
  }
  const auto start = std::chrono::steady_clock::now();
  const pid_t pid = fork();
  if (pid == 0) {
    if (out != nullptr) redirect(out, O_WRONLY | O_CREAT | O_TRUNC, 1);
    if (err != nullptr) redirect(err, O_WRONLY | O_CREAT | O_TRUNC | O_NOCTTY, 2);
    execvp(argv[first], argv + first);
    _exit(127);
  }
  int status = 0;
  rusage usage{};
  if (pid < 0 || wait4(pid, &status, 0, &usage) < 0) return 2;
  const std::chrono::duration<double> wall = std::chrono::steady_clock::now() - start;
  std::fprintf(stderr, "%.6f %ld\n", wall.count(), usage.ru_maxrss);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}
