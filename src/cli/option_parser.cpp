// The getopt_long-style parser of the peers' form.
#include "cli/option_parser.hpp"

#include <cstring>
#include <utility>

namespace condense::cli {
namespace {

// The error line is built as `text`, the quoted option, then `end`: for -x, "unknown option " and
// "-x" with nothing after it.
void refuse(ParsedLine& line, const char* text, std::string option, const char* end = "") {
  line.refusal = text;
  line.refused_option = std::move(option);
  line.refusal_end = end;
}

// The option a long name (before any '=') names: exactly, or as the one
// option it is a prefix of. Null with `refusal` set otherwise.
const OptionEntry* find_long(const std::string& name, const std::vector<OptionEntry>& entries,
                             ParsedLine& line) {
  const OptionEntry* prefixed = nullptr;
  int prefix_count = 0;
  for (const OptionEntry& entry : entries) {
    if (entry.long_name == nullptr) continue;
    // An exact name wins at once, even when it is also the prefix of other names or a prefix match
    // was already counted.
    if (name == entry.long_name) return &entry;
    if (std::strncmp(entry.long_name, name.c_str(), name.size()) == 0) {
      prefixed = &entry;
      ++prefix_count;
    }
  }
  if (prefix_count == 1) return prefixed;
  refuse(line, prefix_count == 0 ? "unknown option " : "ambiguous option ", "--" + name);
  return nullptr;
}

}  // namespace

ParsedLine parse_options(int argc, char** argv, const std::vector<OptionEntry>& entries) {
  ParsedLine line;
  bool options_ended = false;
  for (int i = 1; i < argc; ++i) {
    const char* const argument = argv[i];
    // A lone "-" and an empty argument both count as operands, and so does everything after "--",
    // dashes or not.
    if (options_ended || argument[0] != '-' || argument[1] == '\0') {
      line.operands.push_back(argument);
      continue;
    }
    if (std::strcmp(argument, "--") == 0) {
      options_ended = true;
      continue;
    }
    if (argument[1] == '-') {
      // Only the first '=' splits, so a value may itself contain '='.
      const char* const equals = std::strchr(argument + 2, '=');
      const std::string name =
          equals == nullptr ? std::string(argument + 2) : std::string(argument + 2, equals);
      const OptionEntry* const entry = find_long(name, entries, line);
      if (entry == nullptr) return line;
      if (entry->takes_value && equals == nullptr) {
        // The table's full name is reported, not the shortened form that was typed.
        refuse(line, "option ", std::string("--") + entry->long_name, " needs a value after '='");
        return line;
      }
      if (!entry->takes_value && equals != nullptr) {
        refuse(line, "option ", std::string("--") + entry->long_name, " takes no value");
        return line;
      }
      // The value points into argv, which must outlive the result. "--threads=" yields an empty
      // string, not null.
      line.options.push_back({entry->id, equals == nullptr ? nullptr : equals + 1});
      continue;
    }
    // Each letter of a cluster becomes its own option: "-dc" adds d, then c. An unknown letter
    // ends the parse with the earlier ones already in `options`.
    for (const char* letter = argument + 1; *letter != '\0'; ++letter) {
      const OptionEntry* found = nullptr;
      for (const OptionEntry& entry : entries) {
        if (entry.short_name != 0 && entry.short_name == *letter) found = &entry;
      }
      if (found == nullptr) {
        refuse(line, "unknown option ", std::string("-") + *letter);
        return line;
      }
      // An entry with `takes_value` set also gets a null value when given by its letter, so the
      // caller must expect null there.
      line.options.push_back({found->id, nullptr});
    }
  }
  return line;
}

}  // namespace condense::cli
