// The command line: "S INPUT OUTPUT" or "U INPUT OUTPUT" asks for a run.
// Options before "S" choose how to condense (--fast, --balanced, --best,
// --threads=N); options before either letter change what the run shows
// and allows (-q, -f, --stdio). "--list FILE..." and "--test FILE..." look at
// condensed files. -h, --help, -V or --version as the sole argument is
// answered at once, and anything else is refused with a line on standard
// error saying why.
#pragma once

#include "condense/condense.hpp"

namespace condense::cli {

enum class Form {
  transfer,  // S or U, one input into one output
  list,      // --list FILE...
  test,      // --test FILE...
};

struct CommandLine {
  // False when the command line has been answered already (help, version or
  // a refusal) and the tool ends with `status`.
  bool run = false;
  int status = 1;
  Form form = Form::transfer;
  bool condensing = false;
  Options options;     // how to condense
  bool quiet = false;  // -q: no console text, failures still on standard error
  bool force = false;  // -f: condensed data may go to a terminal
  bool stdio = false;  // --stdio: "-" names standard input or output
  // The format's own three-argument line, without an option: it keeps its
  // behaviour exactly (a pipe into a pipe is refused, for one).
  bool plain = true;
  // The files of --list and --test.
  char** files = nullptr;
  int file_count = 0;
  const char* input_path = nullptr;
  const char* output_path = nullptr;
};

CommandLine read_command_line(int argc, char** argv);

// The N of "--threads=N": a decimal count up to max_threads, into `threads`;
// false for anything else (null, empty, other characters, too large).
bool read_thread_count(const char* text, unsigned& threads);

// The help and the version on standard output; the exit status.
int print_help();
int print_version();

}  // namespace condense::cli
