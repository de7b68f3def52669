// Console: banners, progress dots, totals and failure reports.
#include "cli/console.hpp"

#include <unistd.h>

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstring>

#include "cli/file_io.hpp"

namespace condense::cli {

void Console::keep_off(const struct stat& data) {
  fd_ = STDOUT_FILENO;
  report_failure_ = true;
  if (S_ISCHR(data.st_mode)) return;
  const bool data_on_stderr = descriptor_is(STDERR_FILENO, data);
  if (descriptor_is(STDOUT_FILENO, data)) fd_ = data_on_stderr ? -1 : STDERR_FILENO;
  report_failure_ = fd_ == STDOUT_FILENO && !data_on_stderr;
}

void Console::put(const char* text, size_t size) {
  if (fd_ < 0 || failed_) return;
  if (write_block(fd_, reinterpret_cast<const uint8_t*>(text), size)) return;
  failed_ = true;
  if (!report_failure_) return;
  char report[256];
  const int length =
      std::snprintf(report, sizeof(report), "condense: cannot write to standard output: %s\n",
                    std::strerror(errno));
  // Nothing more can be done when standard error fails as well.
  if (length > 0 && static_cast<size_t>(length) < sizeof(report)) {
    (void)write_block(STDERR_FILENO, reinterpret_cast<const uint8_t*>(report),
                      static_cast<size_t>(length));
  }
}

void Console::print(const char* text) {
  put(text, std::strlen(text));
}

void Console::show_dots(uint64_t dots_due) {
  static constexpr char DOTS[] = "................................................................";
  while (dots_shown_ < dots_due) {
    const uint64_t count =
        dots_due - dots_shown_ < sizeof(DOTS) - 1 ? dots_due - dots_shown_ : sizeof(DOTS) - 1;
    put(DOTS, static_cast<size_t>(count));
    dots_shown_ += count;
  }
}

void Console::print_totals(uint64_t bytes_in, uint64_t bytes_out) {
  char text[96];
  const int length = std::snprintf(text, sizeof(text),
                                   "\nINPUT : %7" PRIu64 " bytes\nOUTPUT: %7" PRIu64 " bytes\n",
                                   bytes_in, bytes_out);
  put(text, static_cast<size_t>(length));
}

void Console::print_failure(const char* message) {
  char text[160];
  const int length = std::snprintf(text, sizeof(text), "\n%s\n", message);
  put(text, static_cast<size_t>(length));
}

}  // namespace condense::cli
