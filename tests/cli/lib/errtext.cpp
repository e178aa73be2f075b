// SPDX-License-Identifier: MIT
// errtext: prints, one per line, the name of each error number that the
// tool's reports can carry and the text the C library gives it, separated
// by a tab. The command-line harness reads them to show each report's
// system text as the name of its error number, so that one expected
// transcript holds on every platform.
#include <cerrno>
#include <cstdio>
#include <cstring>

int main() {
  const struct {
    const char* name;
    int number;
  } errors[] = {
      {"EACCES", EACCES}, {"EBADF", EBADF},   {"EFBIG", EFBIG},   {"EINVAL", EINVAL},
      {"EIO", EIO},       {"EISDIR", EISDIR}, {"EMFILE", EMFILE}, {"ENFILE", ENFILE},
      {"ENOENT", ENOENT}, {"ENOMEM", ENOMEM}, {"ENOSPC", ENOSPC}, {"ERANGE", ERANGE},
      {"ESPIPE", ESPIPE},
  };
  for (const auto& e : errors) std::printf("%s\t%s\n", e.name, std::strerror(e.number));
  return 0;
}
