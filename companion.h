// SPDX-License-Identifier: MIT
// What the companions (quarnel-check, quarnel-extract) share: their command
// line, each one's options described in one table from which
// read_command_line reads them and prints the usage, --help and --version;
// and the faults of their own that they report as the reader's.
//
// The command line either succeeds or exits: --help and --version print on
// standard output and exit with status 0 (1 where the print fails,
// reported), and a usage error prints its reason, the usage line and a
// pointer to --help on standard error and exits with status 2.
#ifndef QUARNEL_COMPANION_H
#define QUARNEL_COMPANION_H

#include "quarnel_reader.h"

#include <cstddef>
#include <cstdint>

// One option: its name with its dashes ("--json", "-o"), the name of the
// value it takes ("OFFSET"), null for one that takes none, its line of
// help, and whether the command cannot go without it (the usage line then
// shows it without brackets).
struct option_row {
  const char* name;
  const char* value;
  const char* help;
  bool required = false;
};

constexpr size_t max_options = 8;

struct command_table {
  const char* name;
  const char* version;
  // The operands as the usage line shows them: "CONTAINER [OFFSET]".
  const char* operands;
  // The paragraph --help prints after the usage line, and the one it ends
  // with, each of whole lines.
  const char* about;
  const char* closing;
  // Up to max_options options; --help and --version are every command's
  // and are not listed.
  const option_row* options;
  size_t option_count;
};

// What the command line gave: for each option of the table, in its order,
// its value, "" for one that takes none, or null where it was not given
// (the last one given counts); then the operands, in their order.
struct command_line {
  const char* values[max_options] = {};
  char** operands = nullptr;
  int operand_count = 0;
};

// Reads the arguments. An option of the table, long ("--offset") or short
// ("-o"), may stand anywhere before "--", its value as the next argument
// or after "=" ("--offset=64"); any other argument that starts with "--"
// is refused. Everything else, "-1" and "-" too, is an operand. The
// operands point into argv.
command_line read_command_line(const command_table& command, int argc, char** argv);

// A usage error: "NAME: reason: argument", or "NAME: reason" without one,
// then the usage line and "Try 'NAME --help' for more.", and exit status 2.
[[noreturn]] void usage_error(const command_table& command, const char* reason,
                              const char* argument);

// ---- Faults of the run's own

// A fault in one of Quarnel's report forms, of kind QUARNEL_FAULT_USAGE,
// with the error number's text where error_number is not 0.
quarnel_fault own_fault(quarnel_fault_form form, const char* word, int error_number);

// The report of a fault as Quarnel writes it, under the site given
// ("file:line:function" and the fault's text after it), cut to fit size.
void fault_report(char* report, size_t size, const char* file, int line, const char* function,
                  const quarnel_fault* fault);
// Writes that report on standard error, after Quarnel's diagnostic line
// where the fault is a chunk size that does not add up.
void print_fault_report(const char* report, const quarnel_fault* fault);

// Reads the offset as Quarnel's read_long does, with its reports: a value
// outside the 32-bit range is strtol's range error, and a text that is not
// all of a number is malformed. False, with the fault, where it does not
// read: Quarnel reads its offset once the input is open, but the reader
// opens and seeks in one call, so the caller reports it then.
bool read_offset(const char* text, int32_t& offset, quarnel_fault& fault);

#endif
