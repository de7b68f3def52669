// The getopt_long-style parser of the peers' form.
#include "cli/option_parser.hpp"

#include <cstring>
#include <utility>

namespace condense::cli {
namespace {

void refuse(ParsedLine& line, const char* text, std::string option, const char* end = "") {
  line.refusal = text;
  line.refused_option = std::move(option);
  line.refusal_end = end;
}

// The spec a long name (before any '=') names: exactly, or as the one
// option it is a prefix of. Null with `refusal` set otherwise.
const OptionSpec* find_long(const std::string& name, const std::vector<OptionSpec>& specs,
                            ParsedLine& line) {
  const OptionSpec* prefixed = nullptr;
  int prefix_count = 0;
  for (const OptionSpec& spec : specs) {
    if (spec.long_name == nullptr) continue;
    if (name == spec.long_name) return &spec;
    if (std::strncmp(spec.long_name, name.c_str(), name.size()) == 0) {
      prefixed = &spec;
      ++prefix_count;
    }
  }
  if (prefix_count == 1) return prefixed;
  refuse(line, prefix_count == 0 ? "unknown option " : "ambiguous option ", "--" + name);
  return nullptr;
}

}  // namespace

ParsedLine parse_options(int argc, char** argv, const std::vector<OptionSpec>& specs) {
  ParsedLine line;
  bool options_ended = false;
  for (int i = 1; i < argc; ++i) {
    const char* const argument = argv[i];
    if (options_ended || argument[0] != '-' || argument[1] == '\0') {
      line.operands.push_back(argument);
      continue;
    }
    if (std::strcmp(argument, "--") == 0) {
      options_ended = true;
      continue;
    }
    if (argument[1] == '-') {
      const char* const equals = std::strchr(argument + 2, '=');
      const std::string name =
          equals == nullptr ? std::string(argument + 2) : std::string(argument + 2, equals);
      const OptionSpec* const spec = find_long(name, specs, line);
      if (spec == nullptr) return line;
      if (spec->takes_value && equals == nullptr) {
        refuse(line, "option ", std::string("--") + spec->long_name, " needs a value after '='");
        return line;
      }
      if (!spec->takes_value && equals != nullptr) {
        refuse(line, "option ", std::string("--") + spec->long_name, " takes no value");
        return line;
      }
      line.options.push_back({spec->id, equals == nullptr ? nullptr : equals + 1});
      continue;
    }
    for (const char* letter = argument + 1; *letter != '\0'; ++letter) {
      const OptionSpec* found = nullptr;
      for (const OptionSpec& spec : specs) {
        if (spec.short_name != 0 && spec.short_name == *letter) found = &spec;
      }
      if (found == nullptr) {
        refuse(line, "unknown option ", std::string("-") + *letter);
        return line;
      }
      line.options.push_back({found->id, nullptr});
    }
  }
  return line;
}

}  // namespace condense::cli
