// Lines on standard error in the usual "condense: ..." form, built in a fixed
// buffer, with names from the command line quoted so that none of their bytes
// can break the line or reach the terminal as a control.
#pragma once

#include <cstddef>

namespace condense::cli {

class ErrorLine {
 public:
  // Starts the line with "condense: ".
  ErrorLine();
  ErrorLine(const ErrorLine&) = delete;
  ErrorLine& operator=(const ErrorLine&) = delete;

  ErrorLine& text(const char* text);
  // `name` quoted as the system's names are (see name_quoting.hpp): between
  // single quotes with backslash escapes, or on Windows, where the backslash
  // separates names and is left as it is, between double quotes.
  ErrorLine& quoted(const char* name);
  // Ends the line and writes what is left of it. A failure to write is
  // ignored: there is nowhere left to report it.
  void end();

 private:
  void put(char byte);
  void flush();

  char buffer_[256];
  size_t used_ = 0;
};

// Writes `text` as it is; a failure is ignored, as for a line.
void write_to_standard_error(const char* text, size_t size);

// "condense: cannot <action> '<path>'<detail>: <reason for error>".
void report_cannot(const char* action, const char* path, const char* detail, int error);

}  // namespace condense::cli
