// SPDX-License-Identifier: MIT
#include "companion.h"

#include "util.h"

#include <cerrno>
#include <cinttypes>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// These two rows have the shape of a table row so that print_option can print them, but
// read_command_line compares their names whole: "--help=x" matches neither and ends as an unknown
// option.
const option_row help_option = {"--help", nullptr, "print this help and exit"};
const option_row version_option = {"--version", nullptr, "print the version and exit"};

// Writes the text on the stream, or reports the failed write.
void print_to(std::FILE* stream, const char* text) {
  if (std::fputs(text, stream) < 0) fatal_sys("fputs");
}

// "usage: NAME [--option VALUE]... OPERANDS" and a line end.
void print_usage(const command_table& command, std::FILE* stream) {
  print_to(stream, "usage: ");
  print_to(stream, command.name);
  for (size_t k = 0; k < command.option_count; ++k) {
    const option_row& option = command.options[k];
    print_to(stream, option.required ? " " : " [");
    print_to(stream, option.name);
    if (option.value != nullptr) {
      print_to(stream, " ");
      print_to(stream, option.value);
    }
    if (!option.required) print_to(stream, "]");
  }
  print_to(stream, " ");
  print_to(stream, command.operands);
  print_to(stream, "\n");
}

// The width of an option's name and value, as --help shows them.
size_t option_width(const option_row& option) {
  // The 1 is the blank between name and value: "--offset" with "OFFSET" is 8 + 1 + 6 = 15 wide.
  return std::strlen(option.name) + (option.value != nullptr ? 1 + std::strlen(option.value) : 0);
}

// "  --option VALUE  help", the help in a column after the widest option.
void print_option(const option_row& option, size_t width) {
  print_to(stdout, "  ");
  print_to(stdout, option.name);
  if (option.value != nullptr) {
    print_to(stdout, " ");
    print_to(stdout, option.value);
  }
  // Pads from this option's own width to two past the widest, so that every help text starts in
  // the same column: at width 15, "--help" gets 11 blanks.
  for (size_t k = option_width(option); k < width + 2; ++k) print_to(stdout, " ");
  print_to(stdout, option.help);
  print_to(stdout, "\n");
}

[[noreturn]] void print_help(const command_table& command) {
  print_usage(command, stdout);
  print_to(stdout, command.about);
  print_to(stdout, "\n");
  // Starting from "--version" covers "--help" too, which is shorter, so neither needs a place in
  // the loop.
  size_t width = option_width(version_option);
  for (size_t k = 0; k < command.option_count; ++k) {
    const size_t w = option_width(command.options[k]);
    if (w > width) width = w;
  }
  for (size_t k = 0; k < command.option_count; ++k) print_option(command.options[k], width);
  print_option(help_option, width);
  print_option(version_option, width);
  print_to(stdout, "\n");
  print_to(stdout, command.closing);
  std::exit(0);
}

// Whether arg is the option, alone or followed by "=VALUE", which is set.
bool is_option(const char* arg, const option_row& option, const char*& value) {
  const size_t length = std::strlen(option.name);
  if (std::strncmp(arg, option.name, length) != 0) return false;
  // The character after the matched prefix decides: "--offsets" begins with "--offset" but goes on
  // with "s", so it is refused below.
  if (arg[length] == '\0') {
    value = nullptr;
    return true;
  }
  if (arg[length] != '=') return false;
  // Points into arg itself. "--offset=" gives an empty string, not null, and so counts as a value
  // given.
  value = arg + length + 1;
  return true;
}

}  // namespace

void usage_error(const command_table& command, const char* reason, const char* argument) {
  std::fprintf(stderr, "%s: %s%s%s\n", command.name, reason, argument != nullptr ? ": " : "",
               argument != nullptr ? argument : "");
  print_usage(command, stderr);
  std::fprintf(stderr, "Try '%s --help' for more.\n", command.name);
  std::exit(2);
}

// One pass sorts the arguments into values and operands. Operands are written over argv in place,
// which is sound because at most one is stored per argument read, so the write position cannot
// overtake i. For "a --offset 64 b", argv[1] and argv[2] end as a and b, and the count is 2.
command_line read_command_line(const command_table& command, int argc, char** argv) {
  command_line line;
  line.operands = argv + argc;
  // The operands are gathered at the front of what argv holds past its
  // name, in their order; options are dropped.
  char** operands = argv + 1;
  // Cleared by the first "--"; a second one is then an ordinary operand.
  bool options = true;
  for (int i = 1; i < argc; ++i) {
    char* arg = argv[i];
    if (options && std::strcmp(arg, "--") == 0) {
      options = false;
      continue;
    }
    // An argument is an option where it starts with "--", or is a short
    // option of the table ("-o"); any other, "-" and "-1" too, is an
    // operand.
    const char* value = nullptr;
    size_t k = 0;
    while (options && k < command.option_count && !is_option(arg, command.options[k], value)) ++k;
    // The test of options comes first because k stays 0 after "--", which would otherwise look
    // like a match with the table's first option.
    if (!options || (std::strncmp(arg, "--", 2) != 0 && k == command.option_count)) {
      *operands++ = arg;
      continue;
    }
    // Acts as soon as it is met, before the check for required options, so --help works without
    // them.
    if (std::strcmp(arg, help_option.name) == 0) print_help(command);
    if (std::strcmp(arg, version_option.name) == 0) {
      print_to(stdout, command.name);
      print_to(stdout, " ");
      print_to(stdout, command.version);
      print_to(stdout, "\n");
      std::exit(0);
    }
    // usage_error does not return, so below this line k is a valid index into the table.
    if (k == command.option_count) usage_error(command, "unknown option", arg);
    const option_row& option = command.options[k];
    if (option.value == nullptr) {
      if (value != nullptr) usage_error(command, "the option takes no value", arg);
      line.values[k] = "";
      continue;
    }
    if (value == nullptr) {
      if (i + 1 == argc) usage_error(command, "the option needs a value", arg);
      // The next argument is taken whatever it looks like, even "--" or "--help", and the
      // increment keeps the loop from reading it again.
      value = argv[++i];
    }
    line.values[k] = value;
  }
  // Checked after the whole line is read, so that options may come in any order.
  for (size_t k = 0; k < command.option_count; ++k) {
    if (command.options[k].required && line.values[k] == nullptr)
      usage_error(command, "missing option", command.options[k].name);
  }
  line.operands = argv + 1;
  line.operand_count = static_cast<int>(operands - (argv + 1));
  return line;
}

quarnel_fault own_fault(quarnel_fault_form form, const char* word, int error_number) {
  quarnel_fault fault{};
  fault.kind = QUARNEL_FAULT_USAGE;
  fault.form = form;
  std::snprintf(fault.word, sizeof fault.word, "%s", word);
  if (error_number != 0) {
    std::snprintf(fault.text, sizeof fault.text, "%s", std::strerror(error_number));
  }
  fault.error_number = error_number;
  // No stream has this index, since a container holds at most 999, so the fault cannot seem to
  // point at one.
  fault.stream = UINT32_MAX;
  return fault;
}

void fault_report(char* report, size_t size, const char* file, int line, const char* function,
                  const quarnel_fault* fault) {
  // The text is formed first, because it brings its own separator to follow the function's name.
  char tail[256];
  quarnel_fault_report(fault, tail, sizeof tail);
  std::snprintf(report, size, "%s:%d:%s%s", file, line, function, tail);
}

void print_fault_report(const char* report, const quarnel_fault* fault) {
  if (fault->kind == QUARNEL_FAULT_CHUNK_SIZE) {
    std::fprintf(stderr, "offset = %" PRIx64 " size (from previous) = %x\n", fault->position,
                 fault->announced_size);
  }
  std::fprintf(stderr, "%s\n", report);
}

bool read_offset(const char* text, int32_t& offset, quarnel_fault& fault) {
  // strtol leaves errno alone on success, so an older ERANGE would otherwise be taken for its own.
  errno = 0;
  char* end = nullptr;
  // Base 0 lets the prefix choose: "64", "0x40" and "0100" all read as 64.
  const long value = std::strtol(text, &end, 0);
  // The comparisons matter where long has 64 bits: there strtol accepts 2147483648 without an
  // error. Range comes before form, so an oversized number with trailing letters is reported as
  // out of range.
  if (errno == ERANGE || value < INT32_MIN || value > INT32_MAX) {
    fault = own_fault(QUARNEL_FORM_SYSTEM, "strtol", ERANGE);
    return false;
  }
  if (*end != '\0') {
    fault = own_fault(QUARNEL_FORM_MESSAGE, "bad number format", 0);
    return false;
  }
  offset = static_cast<int32_t>(value);
  return true;
}
