// Lines on standard error, with names quoted.
#include "cli/error_line.hpp"

#include <cstdint>
#include <cstring>

#include "cli/name_quoting.hpp"
#include "cli/platform.hpp"

namespace condense::cli {

ErrorLine::ErrorLine() {
  text("condense: ");
}

// Only gathers bytes; they go out when the buffer fills or at end(), so a short line is one write.
ErrorLine& ErrorLine::text(const char* text) {
  for (; *text != '\0'; ++text) put(*text);
  return *this;
}

ErrorLine& ErrorLine::quoted(const char* name) {
  quote_name(name, platform::name_quoting(), [this](char byte) { put(byte); });
  return *this;
}

void ErrorLine::put(char byte) {
  // A name longer than the buffer goes out in several writes.
  if (used_ == sizeof(buffer_)) flush();
  // The flush above resets used_ to 0, so the index stays inside the buffer.
  buffer_[used_++] = byte;
}

void ErrorLine::flush() {
  (void)platform::write_block(platform::standard_stream(2),
                              reinterpret_cast<const uint8_t*>(buffer_), used_);
  // Reset even if the write failed, so that put() can go on filling the buffer.
  used_ = 0;
}

void ErrorLine::end() {
  put('\n');
  flush();
}

void write_to_standard_error(const char* text, size_t size) {
  (void)platform::write_block(platform::standard_stream(2), reinterpret_cast<const uint8_t*>(text),
                              size);
}

// Takes the error code as a value, so later calls that change errno cannot alter the reason given.
// `detail` follows the quoted path directly and must bring its own leading space.
void report_cannot(const char* action, const char* path, const char* detail, int error) {
  ErrorLine line;
  line.text("cannot ").text(action).text(" ").quoted(path).text(detail).text(": ");
  line.text(std::strerror(error)).end();
}

}  // namespace condense::cli
