// Console: everything the tool prints goes to standard output through here.
#pragma once

#include <cstdint>

namespace condense::cli {

class Console {
 public:
  void print(const char* text);
  // Prints the progress dots that became due since the last call.
  void show_dots(uint64_t dots_due);
  // "\nINPUT : %7lu bytes" and "\nOUTPUT: %7lu bytes\n".
  void print_totals(uint64_t bytes_in, uint64_t bytes_out);
  // The failure report: "\n%s\n" with the message.
  void print_failure(const char* message);

 private:
  uint64_t dots_shown_ = 0;
};

}  // namespace condense::cli
