// SPDX-License-Identifier: MIT
// The fuzzing harness: runs the splitter's main, compiled into this program
// under the name quarnel_main, on a container taken from the fuzzer's input,
// so that the fuzzer also varies what the plain executable cannot be given
// through a file alone:
//
//   fuzz_harness [--offset] [--files N] INPUT
//
//   --offset   the input's first line, where a newline ends it within the
//              first offset_text_max + 1 bytes, is the offset argument and
//              the rest is the container; without such a line the whole
//              input is the container and no offset is given. The text
//              ends at a NUL byte, as a command-line argument would.
//   --files N  the run may have at most N files open, as its soft and hard
//              limit both, so that raising the soft limit cannot help: where
//              a container has more streams than that leaves room for, the
//              streams that do not fit share one descriptor.
//
// The container is written to INPUT.container, beside the input, so that
// its stream files land in the fuzzer instance's own folder. The harness's
// own faults (its arguments, its input, its limit) end it with status 2
// before the splitter starts; from then on the exit status is the
// splitter's.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <sys/resource.h>

int quarnel_main(int argc, char** argv);

namespace {

// The longest offset text taken from the input: longer than any offset
// that parses, so that leading blanks and zeros are met too, and short
// enough that a container's own first bytes are seldom read as one.
constexpr size_t offset_text_max = 32;

[[noreturn]] void usage() {
  std::fputs("usage: fuzz_harness [--offset] [--files N] INPUT\n", stderr);
  std::exit(2);
}

[[noreturn]] void fail(const char* what) {
  std::perror(what);
  std::exit(2);
}

std::vector<char> read_whole(const char* path) {
  std::FILE* in = std::fopen(path, "rb");
  if (in == nullptr) fail(path);
  std::vector<char> bytes;
  char buffer[1 << 16];
  for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, in)) != 0;)
    bytes.insert(bytes.end(), buffer, buffer + n);
  if (std::ferror(in) != 0) fail(path);
  std::fclose(in);
  return bytes;
}

void write_whole(const std::string& path, const char* bytes, size_t size) {
  std::FILE* out = std::fopen(path.c_str(), "wb");
  if (out == nullptr) fail(path.c_str());
  if ((size != 0 && std::fwrite(bytes, 1, size, out) != size) || std::fclose(out) != 0)
    fail(path.c_str());
}

}  // namespace

int main(int argc, char** argv) {
  bool with_offset = false;
  long files = -1;
  int a = 1;
  for (; a < argc - 1; ++a) {
    if (std::strcmp(argv[a], "--offset") == 0) {
      with_offset = true;
    } else if (std::strcmp(argv[a], "--files") == 0 && a + 1 < argc - 1) {
      char* end = nullptr;
      files = std::strtol(argv[++a], &end, 10);
      if (*end != '\0' || files < 1) usage();
    } else {
      usage();
    }
  }
  if (a != argc - 1) usage();
  const char* input = argv[a];

  const std::vector<char> bytes = read_whole(input);
  size_t start = 0;
  std::string offset;
  bool has_offset = false;
  // An empty vector's data() may be null, which memchr and fwrite must not
  // be given even for no bytes.
  if (with_offset && !bytes.empty()) {
    const size_t scan = bytes.size() < offset_text_max + 1 ? bytes.size() : offset_text_max + 1;
    const void* newline = std::memchr(bytes.data(), '\n', scan);
    if (newline != nullptr) {
      const size_t length = static_cast<size_t>(static_cast<const char*>(newline) - bytes.data());
      offset.assign(bytes.data(), length);
      offset.resize(std::strlen(offset.c_str()));
      start = length + 1;
      has_offset = true;
    }
  }
  std::string container = std::string(input) + ".container";
  write_whole(container, bytes.data() + start, bytes.size() - start);

  if (files > 0) {
    rlimit limit{};
    limit.rlim_cur = limit.rlim_max = static_cast<rlim_t>(files);
    if (setrlimit(RLIMIT_NOFILE, &limit) != 0) fail("setrlimit");
  }

  std::string name = "Quarnel";
  std::vector<char*> args = {name.data(), container.data()};
  if (has_offset) args.push_back(offset.data());
  args.push_back(nullptr);
  return quarnel_main(static_cast<int>(args.size() - 1), args.data());
}
