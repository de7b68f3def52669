// How a name from the command line is shown in an error line: between
// quotes, on one line, every byte that could break the line or act on a
// terminal written as an escape, and every name shown differently from every
// other, so that the line tells exactly which name was meant.
//
// Shown as they are: printable ASCII, and the bytes of a well-formed UTF-8
// character that is printable and cannot change how the rest of the line is
// shown (not a C1 control, a line or paragraph separator, or a mark that
// reorders text) - apart from the few characters each way escapes.
#pragma once

#include <cstddef>

namespace condense::cli {

enum class NameQuoting {
  // Between single quotes. A quote or backslash is preceded by a backslash, a
  // line feed, carriage return or tab shows as \n, \r or \t, and any other
  // byte not shown as it is as \xHH.
  posix,
  // Between double quotes, for Windows, where the backslash separates the
  // names in a path: it is shown as it is, and so is a single quote. A double
  // quote, a '<' and any other byte not shown as it is show as <HH>. A Windows
  // name can hold neither of those two characters (nor any control), so every
  // name the system can hold reads exactly as it is typed.
  windows,
};

namespace name_quoting_detail {
// The number of bytes at `bytes` (in a NUL-terminated name, not at its end)
// that `quoting` shows as they are: 1 for printable ASCII, the length of a
// printable UTF-8 character, or 0 when the first byte is escaped.
size_t shown_as_is(const unsigned char* bytes, NameQuoting quoting);
// The escape that stands for `byte`, NUL-terminated.
struct Escape {
  char text[5];
};
Escape escape_for(unsigned char byte, NameQuoting quoting);
}  // namespace name_quoting_detail

// Hands each character of `name` as `quoting` shows it, the quotes included,
// to `put(char)`. Allocates nothing.
template <typename Put>
void quote_name(const char* name, NameQuoting quoting, Put&& put) {
  const char quote = quoting == NameQuoting::windows ? '"' : '\'';
  put(quote);
  const auto* bytes = reinterpret_cast<const unsigned char*>(name);
  while (*bytes != '\0') {
    const size_t length = name_quoting_detail::shown_as_is(bytes, quoting);
    if (length == 0) {
      const auto escape = name_quoting_detail::escape_for(*bytes, quoting);
      for (const char* c = escape.text; *c != '\0'; ++c) put(*c);
      ++bytes;
      continue;
    }
    for (size_t i = 0; i < length; ++i) put(static_cast<char>(bytes[i]));
    bytes += length;
  }
  put(quote);
}

}  // namespace condense::cli
