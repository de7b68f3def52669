// Console: banners, progress dots, totals and failure reports.
#include "cli/console.hpp"

#include <cinttypes>
#include <cstdio>
#include <cstring>

namespace condense::cli {

void Console::print(const char* text) {
  std::fputs(text, stdout);
}

void Console::show_dots(uint64_t dots_due) {
  if (dots_due == dots_shown_) return;
  static constexpr char DOTS[] = "................................................................";
  while (dots_shown_ < dots_due) {
    const uint64_t count =
        dots_due - dots_shown_ < sizeof(DOTS) - 1 ? dots_due - dots_shown_ : sizeof(DOTS) - 1;
    std::fwrite(DOTS, 1, static_cast<size_t>(count), stdout);
    dots_shown_ += count;
  }
  std::fflush(stdout);
}

void Console::print_totals(uint64_t bytes_in, uint64_t bytes_out) {
  std::printf("\nINPUT : %7" PRIu64 " bytes", bytes_in);
  std::printf("\nOUTPUT: %7" PRIu64 " bytes\n", bytes_out);
}

void Console::print_failure(const char* message) {
  std::printf("\n%s\n", message);
}

}  // namespace condense::cli
