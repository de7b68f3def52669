// The command line, the help and the version.
#include "cli/command_line.hpp"

#include <cstdio>
#include <cstring>
#include <string_view>

#include "cli/console.hpp"
#include "cli/error_line.hpp"
#include "cli/exit_status.hpp"
#include "condense/condense.hpp"

namespace condense::cli {
namespace {

// One text, so that it goes out in one write: a reader such as "head -1"
// that leaves after the first lines does not make a second write fail.
constexpr char HELP[] =
    "Usage: condense S INPUT OUTPUT    condense INPUT into OUTPUT\n"
    "       condense U INPUT OUTPUT    expand INPUT, a condensed file, into OUTPUT\n"
    "       condense -h | --help       show this help\n"
    "       condense -V | --version    show the version\n"
    "\n"
    "The output is created, or truncated if it exists, only after the input has\n"
    "been opened and checked; a new output gets the input's permission bits.\n"
    "Progress goes to standard output, or to standard error when the output is\n"
    "standard output itself.\n"
    "\n"
    "Exit status: 0 when the pass completed, 1 for any failure.\n"
    "Manual: man condense\n";
// The usage after a refusal: the first two lines of the help.
constexpr std::string_view USAGE =
    std::string_view(HELP).substr(0, std::string_view(HELP).find("       condense -h"));
constexpr char SEE_HELP[] = "Try 'condense --help' for more.\n";

bool is(const char* argument, const char* short_name, const char* long_name) {
  return std::strcmp(argument, short_name) == 0 || std::strcmp(argument, long_name) == 0;
}

// Standard output is the console here: text that cannot be written there
// is the whole answer lost, so it fails the tool.
CommandLine answer(const char* text) {
  Console console;
  console.print(text);
  return {.status = console.failed() ? EXIT_FAILED : EXIT_OK};
}

CommandLine refuse(ErrorLine& complaint) {
  complaint.end();
  write_to_standard_error(USAGE.data(), USAGE.size());
  write_to_standard_error(SEE_HELP, sizeof(SEE_HELP) - 1);
  return {.status = EXIT_FAILED};
}

}  // namespace

CommandLine read_command_line(int argc, char** argv) {
  if (argc == 2 && is(argv[1], "-h", "--help")) return answer(HELP);
  if (argc == 2 && is(argv[1], "-V", "--version")) {
    char line[64];
    std::snprintf(line, sizeof(line), "condense %s\n", version());
    return answer(line);
  }
  if (argc != 4) {
    char count[32];
    std::snprintf(count, sizeof(count), "%d", argc > 0 ? argc - 1 : 0);
    ErrorLine complaint;
    complaint.text("expected 3 arguments, got ").text(count);
    return refuse(complaint);
  }
  const char* const mode = argv[1];
  if ((mode[0] != 'S' && mode[0] != 'U') || mode[1] != '\0') {
    ErrorLine complaint;
    complaint.text("unknown mode ").quoted(mode).text(" (use S or U)");
    return refuse(complaint);
  }
  return {.run = true,
          .status = EXIT_OK,
          .condensing = mode[0] == 'S',
          .input_path = argv[2],
          .output_path = argv[3]};
}

}  // namespace condense::cli
