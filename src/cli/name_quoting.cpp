// Names quoted for error lines: which bytes show as they are, and the escapes
// for the rest.
#include "cli/name_quoting.hpp"

#include <cstdint>

namespace condense::cli::name_quoting_detail {
namespace {

// The length of the well-formed UTF-8 character that starts at `bytes` (a
// lead byte of 0x80 or more), when it is printable and cannot change how the
// rest of the line is shown; else 0. A NUL ends a sequence like any other
// byte that does not continue it.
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

// The printable ASCII characters that `quoting` escapes all the same: its
// quote, and the character that starts its escapes.
bool escaped_printable(unsigned char byte, NameQuoting quoting) {
  if (quoting == NameQuoting::windows) return byte == '"' || byte == '<';
  return byte == '\'' || byte == '\\';
}

}  // namespace

size_t shown_as_is(const unsigned char* bytes, NameQuoting quoting) {
  const unsigned char byte = bytes[0];
  if (byte >= 0x80) return printable_character_length(bytes);
  return byte >= 0x20 && byte < 0x7F && !escaped_printable(byte, quoting) ? 1 : 0;
}

Escape escape_for(unsigned char byte, NameQuoting quoting) {
  static constexpr char HEX[] = "0123456789abcdef";
  const char high = HEX[byte >> 4];
  const char low = HEX[byte & 0x0F];
  if (quoting == NameQuoting::windows) return {{'<', high, low, '>', '\0'}};
  switch (byte) {
    case '\n':
      return {"\\n"};
    case '\r':
      return {"\\r"};
    case '\t':
      return {"\\t"};
    case '\'':
      return {"\\'"};
    case '\\':
      return {"\\\\"};
    default:
      return {{'\\', 'x', high, low, '\0'}};
  }
}

}  // namespace condense::cli::name_quoting_detail
