// SPDX-License-Identifier: MIT
// errtext: prints, one per line, the name of each error number that the
// tool's reports can carry and the text the C library gives it, separated
// by a tab. The command-line harness reads them to show each report's
// system text as the name of its error number, so that one expected
// transcript holds on every platform.
// errtext --all prints after them, as "-", a tab and the text, every other
// text the C library has for the error numbers 1 to 4095, leaving out its
// texts for numbers it does not know ("Unknown error 4000", or one text for
// all of them). The harness fails a case whose output holds one of those
// where a report's system text stands, since it would go into the
// transcript as it is.
#include <cerrno>
#include <cstdio>
#include <cstring>

int main(int argc, char** argv) {
  const struct {
    const char* name;
    int number;
  } errors[] = {
      {"EACCES", EACCES}, {"EBADF", EBADF},   {"EFBIG", EFBIG},   {"EINVAL", EINVAL},
      {"EIO", EIO},       {"EISDIR", EISDIR}, {"EMFILE", EMFILE}, {"ENFILE", ENFILE},
      {"ENOENT", ENOENT}, {"ENOMEM", ENOMEM}, {"ENOSPC", ENOSPC}, {"ERANGE", ERANGE},
      {"EPIPE", EPIPE},   {"ESPIPE", ESPIPE},
  };
  for (const auto& e : errors) std::printf("%s\t%s\n", e.name, std::strerror(e.number));
  if (argc < 2 || std::strcmp(argv[1], "--all") != 0) return 0;
  // The texts of 0 and of a number far beyond any error number: where the
  // library has one text for every number it does not know, it is one of
  // these. strerror may reuse its buffer, so they are copied.
  char none[256], unknown[256];
  std::snprintf(none, sizeof none, "%s", std::strerror(0));
  std::snprintf(unknown, sizeof unknown, "%s", std::strerror(99999));
  for (int number = 1; number < 4096; ++number) {
    const char* text = std::strerror(number);
    if (text == nullptr || *text == '\0' || std::strcmp(text, none) == 0 ||
        std::strcmp(text, unknown) == 0 || std::strncmp(text, "Unknown error", 13) == 0)
      continue;
    bool named = false;
    for (const auto& e : errors) named = named || e.number == number;
    if (!named) std::printf("-\t%s\n", text);
  }
  return 0;
}
