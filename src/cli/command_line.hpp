// The command line: "S INPUT OUTPUT" or "U INPUT OUTPUT" asks for a run,
// and options before "S" choose how to condense (--fast, --balanced, --best,
// --threads=N); -h, --help, -V or --version as the sole argument is answered
// at once, and anything else is refused with a line on standard error saying
// why.
#pragma once

#include "condense/condense.hpp"

namespace condense::cli {

struct CommandLine {
  // False when the command line has been answered already (help, version or
  // a refusal) and the tool ends with `status`.
  bool run = false;
  int status = 1;
  bool condensing = false;
  Options options;  // how to condense
  const char* input_path = nullptr;
  const char* output_path = nullptr;
};

CommandLine read_command_line(int argc, char** argv);

}  // namespace condense::cli
