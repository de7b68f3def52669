// Console: banners, progress dots, totals and failure reports.
#include "cli/console.hpp"

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstring>

#include "cli/error_line.hpp"
#include "cli/platform.hpp"

namespace condense::cli {

// Starts from the defaults on each call, so an earlier answer never lingers. If the data is
// standard output only, text moves to stream 2; if it is both streams, stream_ becomes -1; if it
// is standard error only, text stays on 1 but data_on_stderr_ keeps failure lines out of the data.
void Console::keep_off(const platform::FileInfo& data) {
  stream_ = 1;
  report_failure_ = true;
  data_on_stderr_ = false;
  if (data.kind == platform::FileKind::device) return;
  data_on_stderr_ = platform::standard_stream_is(2, data);
  if (platform::standard_stream_is(1, data)) stream_ = data_on_stderr_ ? -1 : 2;
  // A report goes to standard error, so it makes sense only while the console is standard output
  // and standard error does not hold the data.
  report_failure_ = stream_ == 1 && !data_on_stderr_;
}

void Console::put(const char* text, size_t size) {
  if (stream_ < 0 || failed_ || quiet_) return;
  if (platform::write_block(platform::standard_stream(stream_),
                            reinterpret_cast<const uint8_t*>(text), size)) {
    return;
  }
  // Set before reporting, so later calls return at the top and the report appears at most once.
  failed_ = true;
  if (!report_failure_) return;
  char report[256];
  const int length =
      std::snprintf(report, sizeof(report), "condense: cannot write to standard output: %s\n",
                    std::strerror(errno));
  // Nothing more can be done when standard error fails as well.
  if (length > 0 && static_cast<size_t>(length) < sizeof(report)) {
    (void)platform::write_block(platform::standard_stream(2),
                                reinterpret_cast<const uint8_t*>(report),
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
    // Advances even when put() drops the text; otherwise the loop would never end on a quiet or
    // failed console.
    dots_shown_ += count;
  }
}

void Console::print_totals(uint64_t bytes_in, uint64_t bytes_out) {
  char text[96];
  // Two 20-digit counts make 71 characters, so the text always fits.
  const int length = std::snprintf(text, sizeof(text),
                                   "\nINPUT : %7" PRIu64 " bytes\nOUTPUT: %7" PRIu64 " bytes\n",
                                   bytes_in, bytes_out);
  put(text, static_cast<size_t>(length));
}

void Console::print_failure(const char* message) {
  char text[160];
  const int length = std::snprintf(text, sizeof(text), "\n%s\n", message);
  put(text, static_cast<size_t>(length));
  // The message must not reach standard error here, even if the console showed it nowhere.
  if (data_on_stderr_) return;
  // A console on standard error has shown the message there already, and
  // a terminal on standard output shows it to the user.
  const bool shown = quiet_ ? false
                            : stream_ != 1 || platform::is_terminal(platform::standard_stream(1)) ||
                                  platform::standard_output_is_standard_error();
  if (!shown) ErrorLine().text(message).end();
}

}  // namespace condense::cli
