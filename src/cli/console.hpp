// Console: everything the tool prints goes through here, to standard output,
// or to standard error when standard output is where the data go.
#pragma once

#include <cstddef>
#include <cstdint>

#include "cli/platform.hpp"

namespace condense::cli {

class Console {
 public:
  // Keeps console text out of the data: when `data` (the output file) is
  // standard output, the text goes to standard error instead, and nowhere when
  // standard error is that file too. A device such as /dev/null or a terminal
  // is not a file that text could corrupt, so it changes nothing.
  void keep_off(const platform::FileInfo& data);
  // No console text at all; failures are still named on standard error.
  void be_quiet() { quiet_ = true; }

  void print(const char* text);
  // Prints the progress dots that became due since the last call.
  void show_dots(uint64_t dots_due);
  // "\nINPUT : %7lu bytes" and "\nOUTPUT: %7lu bytes\n".
  void print_totals(uint64_t bytes_in, uint64_t bytes_out);
  // The failure report: "\n%s\n" with the message. It is also named on
  // standard error as "condense: <message>" wherever it could be missed:
  // when standard output is not a terminal (a file, a pipe, /dev/null) and
  // standard error is another file, or when the tool is quiet; never twice
  // into one file or terminal, and never into the data.
  void print_failure(const char* message);
  // True once a write to the console has failed.
  bool failed() const { return failed_; }

 private:
  // Writes straight to the stream. The first write that fails is reported
  // once on standard error (unless that is the console itself, or the data),
  // and no console text is written after it: the work goes on regardless.
  void put(const char* text, size_t size);

  int stream_ = 1;  // standard output; -1 for nowhere
  bool report_failure_ = true;
  bool data_on_stderr_ = false;
  bool quiet_ = false;
  bool failed_ = false;
  uint64_t dots_shown_ = 0;
};

}  // namespace condense::cli
