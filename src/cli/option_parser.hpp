// A small command-line parser in the manner of getopt_long, the same on every
// system: short options clustered after one dash ("-dc", "-zf9"), long ones
// after two ("--stdout"), a long option's value after '=' ("--threads=4"),
// options and operands in any order, and "--" ending the options. A lone "-"
// is an operand (standard input or output).
#pragma once

#include <string>
#include <vector>

namespace condense::cli {

struct OptionEntry {
  int id;                 // what the caller sees for this option
  char short_name;        // 0 for none
  const char* long_name;  // null for none
  bool takes_value;       // a long option's "=VALUE"; a short one takes none
};

struct ParsedOption {
  int id = 0;
  const char* value = nullptr;  // after '=', for an option that takes one
};

struct ParsedLine {
  std::vector<ParsedOption> options;  // in the order given
  std::vector<const char*> operands;  // in the order given
  // When an argument is not understood: what the line on standard error
  // says, the option named (to be quoted there) between `refusal` and
  // `refusal_end` ("unknown option '-x'"). `refusal` is empty otherwise.
  std::string refusal;
  std::string refused_option;
  std::string refusal_end;
};

// Parses argv[1 .. argc) against `entries`. A long option may be shortened
// to any prefix that names one option alone, as getopt_long allows.
ParsedLine parse_options(int argc, char** argv, const std::vector<OptionEntry>& entries);

}  // namespace condense::cli
