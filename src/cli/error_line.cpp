// Lines on standard error, with names quoted.
#include "cli/error_line.hpp"

#include <cstdint>
#include <cstring>

#include "cli/platform.hpp"

namespace condense::cli {
namespace {

// The length of the well-formed UTF-8 character that starts at `bytes`, when
// it is printable and cannot change how the rest of the line is shown; else
// 0. A NUL ends a sequence like any other byte that does not continue it.
size_t printable_character_length(const unsigned char* bytes) {
  const unsigned char lead = bytes[0];
  size_t length = 0;
  uint32_t code = 0;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
    code = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    code = lead & 0x0F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    code = lead & 0x07;
  } else {
    return 0;
  }
  for (size_t i = 1; i < length; ++i) {
    if ((bytes[i] & 0xC0) != 0x80) return 0;
    code = code << 6 | (bytes[i] & 0x3F);
  }
  static constexpr uint32_t SHORTEST[] = {0, 0, 0x80, 0x800, 0x10000};
  const bool well_formed =
      code >= SHORTEST[length] && code <= 0x10FFFF && (code < 0xD800 || code > 0xDFFF);
  // C1 controls (0x9B alone is a terminal's CSI), line and paragraph
  // separators, and the marks and overrides that reorder text on screen.
  const bool shown_as_is = code >= 0xA0 && code != 0x2028 && code != 0x2029 && code != 0x061C &&
                           code != 0x200E && code != 0x200F && (code < 0x202A || code > 0x202E) &&
                           (code < 0x2066 || code > 0x2069);
  return well_formed && shown_as_is ? length : 0;
}

}  // namespace

ErrorLine::ErrorLine() {
  text("condense: ");
}

ErrorLine& ErrorLine::text(const char* text) {
  for (; *text != '\0'; ++text) put(*text);
  return *this;
}

ErrorLine& ErrorLine::quoted(const char* name) {
  put('\'');
  const auto* bytes = reinterpret_cast<const unsigned char*>(name);
  while (*bytes != '\0') {
    const unsigned char byte = *bytes;
    if (byte >= 0x80) {
      const size_t length = printable_character_length(bytes);
      if (length == 0) {
        put_escaped(byte);
        ++bytes;
        continue;
      }
      for (size_t i = 0; i < length; ++i) put(static_cast<char>(bytes[i]));
      bytes += length;
      continue;
    }
    put_escaped(byte);
    ++bytes;
  }
  put('\'');
  return *this;
}

void ErrorLine::put_escaped(unsigned char byte) {
  static constexpr char HEX[] = "0123456789abcdef";
  const char* escape = nullptr;
  if (byte == '\n') escape = "\\n";
  if (byte == '\r') escape = "\\r";
  if (byte == '\t') escape = "\\t";
  if (byte == '\'') escape = "\\'";
  if (byte == '\\') escape = "\\\\";
  if (escape != nullptr) {
    text(escape);
  } else if (byte >= 0x20 && byte < 0x7F) {
    put(static_cast<char>(byte));
  } else {
    put('\\');
    put('x');
    put(HEX[byte >> 4]);
    put(HEX[byte & 0x0F]);
  }
}

void ErrorLine::put(char byte) {
  // A name longer than the buffer goes out in several writes.
  if (used_ == sizeof(buffer_)) flush();
  buffer_[used_++] = byte;
}

void ErrorLine::flush() {
  (void)platform::write_block(platform::standard_stream(2),
                              reinterpret_cast<const uint8_t*>(buffer_), used_);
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

void report_cannot(const char* action, const char* path, const char* detail, int error) {
  ErrorLine line;
  line.text("cannot ").text(action).text(" ").quoted(path).text(detail).text(": ");
  line.text(std::strerror(error)).end();
}

}  // namespace condense::cli
