// SPDX-License-Identifier: MIT
// The companions' command line, read from a table of options.
#include "companion.h"

#include <gtest/gtest.h>

#include <cstdio>

#include <string>
#include <vector>

namespace {

const option_row options[] = {
    {"--offset", "OFFSET", "where it starts"},
    {"--force", nullptr, "replace it"},
    {"-o", "CONTAINER", "where it goes", true},
};

const command_table command = {
    "quarnel-test", "9.9", "FILE...", "About.\n", "Closing.\n", options, 3,
};

// The arguments, as main gets them, in storage that lives as long as the
// reading: the operands point into it.
struct arguments {
  std::vector<std::string> texts;
  std::vector<char*> argv;
  explicit arguments(std::vector<std::string> given) : texts(std::move(given)) {
    texts.insert(texts.begin(), "quarnel-test");
    for (std::string& text : texts) argv.push_back(&text[0]);
    argv.push_back(nullptr);
  }
  command_line read() {
    return read_command_line(command, static_cast<int>(texts.size()), argv.data());
  }
};

TEST(CommandLine, ReadsOptionsAnywhereBeforeTheEndOfOptionsAndKeepsOperandsInOrder) {
  struct row {
    std::vector<std::string> args;
    const char* offset;
    const char* force;
    const char* out;
    std::vector<std::string> operands;
  };
  const row rows[] = {
      {{"-o", "c", "a", "b"}, nullptr, nullptr, "c", {"a", "b"}},
      {{"a", "-o", "c", "b", "--force"}, nullptr, "", "c", {"a", "b"}},
      {{"--offset=0x40", "-o=c", "a"}, "0x40", nullptr, "c", {"a"}},
      {{"--offset", "-1", "-o", "-", "-"}, "-1", nullptr, "-", {"-"}},
      // The last one given counts.
      {{"--offset", "1", "--offset", "2", "-o", "c"}, "2", nullptr, "c", {}},
      // Past "--" everything is an operand, options and "--" too.
      {{"-o", "c", "--", "--force", "-o", "--"}, nullptr, nullptr, "c", {"--force", "-o", "--"}},
      // A single dash that is no short option of the table is an operand.
      {{"-x", "-o", "c", "-1"}, nullptr, nullptr, "c", {"-x", "-1"}},
  };
  for (const row& r : rows) {
    arguments args(r.args);
    const command_line line = args.read();
    SCOPED_TRACE(testing::PrintToString(r.args));
    EXPECT_STREQ(line.values[0], r.offset);
    EXPECT_STREQ(line.values[1], r.force);
    EXPECT_STREQ(line.values[2], r.out);
    std::vector<std::string> operands(line.operands, line.operands + line.operand_count);
    EXPECT_EQ(operands, r.operands);
  }
}

TEST(CommandLineDeathTest, RefusesWhatTheTableDoesNotTakeWithStatus2) {
  struct row {
    std::vector<std::string> args;
    const char* says;
  };
  const row rows[] = {
      {{"--fast", "-o", "c"}, "quarnel-test: unknown option: --fast\n"},
      {{"--offse", "1", "-o", "c"}, "quarnel-test: unknown option: --offse\n"},
      {{"-o", "c", "--force=yes"}, "quarnel-test: the option takes no value: --force=yes\n"},
      {{"-o", "c", "--offset"}, "quarnel-test: the option needs a value: --offset\n"},
      {{"a", "b"}, "quarnel-test: missing option: -o\n"},
  };
  const std::string usage =
      "usage: quarnel-test \\[--offset OFFSET\\] \\[--force\\] -o CONTAINER FILE...\n"
      "Try 'quarnel-test --help' for more.\n$";
  for (const row& r : rows) {
    SCOPED_TRACE(testing::PrintToString(r.args));
    arguments args(r.args);
    EXPECT_EXIT(args.read(), testing::ExitedWithCode(2), std::string("^") + r.says + usage);
  }
}

// What the child of a death test printed on standard output, which it
// sends into a file of the test's own, beside the test.
std::string printed_by(arguments& args, const char* name) {
  const std::string path = std::string("companion_test_") + name + ".txt";
  EXPECT_EXIT((std::freopen(path.c_str(), "w", stdout), args.read()), testing::ExitedWithCode(0),
              "");
  std::string text;
  if (std::FILE* file = std::fopen(path.c_str(), "r")) {
    for (int c; (c = std::fgetc(file)) != EOF;) text += static_cast<char>(c);
    std::fclose(file);
  }
  std::remove(path.c_str());
  return text;
}

TEST(CommandLineDeathTest, HelpAndVersionComeFromTheTableAndExitWith0) {
  // --help is answered where it stands, before an unknown option after it.
  arguments help({"a", "--help", "--fast"});
  EXPECT_EQ(printed_by(help, "help"),
            "usage: quarnel-test [--offset OFFSET] [--force] -o CONTAINER FILE...\n"
            "About.\n"
            "\n"
            "  --offset OFFSET  where it starts\n"
            "  --force          replace it\n"
            "  -o CONTAINER     where it goes\n"
            "  --help           print this help and exit\n"
            "  --version        print the version and exit\n"
            "\n"
            "Closing.\n");
  arguments version({"--version", "-o"});
  EXPECT_EQ(printed_by(version, "version"), "quarnel-test 9.9\n");
}

}  // namespace
