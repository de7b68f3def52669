// The command line, the help and the version.
#include "cli/command_line.hpp"

#include <cstdio>
#include <cstring>
#include <optional>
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
    "       condense -z|-d [OPTION...] [FILE...]  as gzip, xz or zstd: see below\n"
    "       condense OPTION... S|U INPUT OUTPUT\n"
    "       condense [-q] [--stdio] --list FILE...  show each condensed file's sizes\n"
    "       condense [-q] [--stdio] --test FILE...  expand each to nowhere, to find damage\n"
    "       condense -h | --help       show this help\n"
    "       condense -V | --version    show the version\n"
    "\n"
    "As gzip users type it (and as \"tar -I 'condense -z'\" runs it):\n"
    "  condense -z [OPTION...] [FILE...]  condense each FILE into FILE.cnd\n"
    "  condense -d [OPTION...] [FILE...]  expand each FILE.cnd back into FILE\n"
    "  With no FILE, or \"-\", standard input goes to standard output. Expanding\n"
    "  reads one condensed stream after another (\"cat a.cnd b.cnd\") to the end.\n"
    "  -z, --condense    condense (the default)\n"
    "  -d, --expand, --decompress   expand; the last of -z and -d counts\n"
    "  -c, --stdout      write to standard output, keeping every file\n"
    "  -f, --force       overwrite outputs, condense names ending in .cnd again,\n"
    "                    write condensed data to a terminal\n"
    "  -k, --keep        keep each input (the default)\n"
    "  --rm              remove each input once its output is complete and closed\n"
    "  -r, --recursive   walk the folders named\n"
    "  -t, --test        expand each to nowhere, to find damage\n"
    "  -l, --list        show the sizes of each (reading it through)\n"
    "  -q, --quiet       no notes; failures are still named on standard error\n"
    "  -v, --verbose     one line per file on standard error: sizes and output\n"
    "  -1 ... -3         --fast;  -4 ... -6  --balanced;  -7 ... -9  --best\n"
    "  --fast, --balanced, --best, --threads=N   as for S, below; without a\n"
    "                    level or a mode, -z writes the bytes of S\n"
    "  Only failures, notes and -v lines go to standard error, nothing else is\n"
    "  printed. Each output gets its input's permission bits and times (and\n"
    "  owner and group, for the superuser). Status 1 when any file failed.\n"
    "\n"
    "Options for S, before it (without them S writes the same bytes as always):\n"
    "  --fast          the quickest search; mostly about as small as without\n"
    "                  options, though some data come out far larger\n"
    "  --balanced      smaller, looking two bytes ahead\n"
    "  --best          the slowest; never larger than without options or with\n"
    "                  --balanced for an input of up to 256 KiB\n"
    "  --threads=N     search with N threads, 0 to 64 (0: one per processor this\n"
    "                  run may use); the bytes written are the same for every N\n"
    "U reads what every mode writes.\n"
    "\n"
    "Options for S and U, before the letter:\n"
    "  -q, --quiet     no console text; failures are still named on standard error\n"
    "  -f, --force     S: write condensed data to a terminal all the same\n"
    "  --stdio         INPUT \"-\" is standard input, OUTPUT \"-\" standard output\n"
    "                  (without it \"-\" is a file of that name)\n"
    "With an option, S holds the stream of a pipe into a pipe until its count is\n"
    "known (16 MiB in memory, the rest in a nameless file in $TMPDIR).\n"
    "\n"
    "The output is created, or truncated if it exists, only after the input has\n"
    "been opened and checked; a new output gets the input's permission bits and,\n"
    "from a regular file, its access and modification times.\n"
    "Progress goes to standard output, or to standard error when the output is\n"
    "standard output itself. A failure is also named on standard error unless\n"
    "standard output is a terminal or the same file.\n"
    "\n"
    "Exit status: 0 when the pass completed, 1 for any failure.\n"
    "Manual: man condense\n";
// The usage after a refusal: the first two lines of the help.
constexpr std::string_view USAGE =
    std::string_view(HELP).substr(0, std::string_view(HELP).find("       condense -z"));
constexpr char SEE_HELP[] = "Try 'condense --help' for more.\n";

// A command line answered already, ending the tool with `status`.
CommandLine answered(int status) {
  CommandLine answer;
  answer.status = status;
  return answer;
}

bool is(const char* argument, const char* short_name, const char* long_name) {
  return std::strcmp(argument, short_name) == 0 || std::strcmp(argument, long_name) == 0;
}

// Standard output is the console here: text that cannot be written there
// is the whole answer lost, so it fails the tool.
CommandLine answer(const char* text) {
  Console console;
  console.print(text);
  return answered(console.failed() ? EXIT_FAILED : EXIT_OK);
}

CommandLine refuse(ErrorLine& complaint) {
  complaint.end();
  write_to_standard_error(USAGE.data(), USAGE.size());
  write_to_standard_error(SEE_HELP, sizeof(SEE_HELP) - 1);
  return answered(EXIT_FAILED);
}

}  // namespace

bool read_thread_count(const char* text, unsigned& threads) {
  if (text == nullptr || *text == '\0') return false;
  unsigned value = 0;
  for (; *text != '\0'; ++text) {
    if (*text < '0' || *text > '9') return false;
    value = value * 10 + static_cast<unsigned>(*text - '0');
    if (value > max_threads) return false;
  }
  threads = value;
  return true;
}

namespace {

constexpr char THREADS_OPTION[] = "--threads=";

// Reads the options in argv[1 .. first_operand) into `run`; false after a
// refusal. `condensing_option` is set when one of them is for S only.
bool read_options(char** argv, int first_operand, CommandLine& run, bool& condensing_option,
                  CommandLine& refused) {
  for (int i = 1; i < first_operand; ++i) {
    const char* const option = argv[i];
    if (is(option, "-q", "--quiet")) {
      run.quiet = true;
    } else if (is(option, "-f", "--force")) {
      run.force = true;
    } else if (std::strcmp(option, "--stdio") == 0) {
      run.stdio = true;
    } else if (std::strcmp(option, "--fast") == 0) {
      run.options.mode = Mode::fast;
      condensing_option = true;
    } else if (std::strcmp(option, "--balanced") == 0) {
      run.options.mode = Mode::balanced;
      condensing_option = true;
    } else if (std::strcmp(option, "--best") == 0) {
      run.options.mode = Mode::best;
      condensing_option = true;
    } else if (std::strncmp(option, THREADS_OPTION, sizeof(THREADS_OPTION) - 1) == 0) {
      if (!read_thread_count(option + sizeof(THREADS_OPTION) - 1, run.options.threads)) {
        char most[16];
        std::snprintf(most, sizeof(most), "%u", max_threads);
        ErrorLine complaint;
        complaint.text("invalid thread count in ")
            .quoted(option)
            .text(" (use 0 to ")
            .text(most)
            .text(")");
        refused = refuse(complaint);
        return false;
      }
      condensing_option = true;
    } else {
      ErrorLine complaint;
      complaint.text("unknown option ").quoted(option);
      refused = refuse(complaint);
      return false;
    }
  }
  return true;
}

// "[-q] [--stdio] --list FILE..." or the same with "--test": every argument
// after the form's own is a file, whatever it looks like. `at` is the
// index of --list or --test; the arguments before it are -q or --stdio.
CommandLine read_file_form(int argc, char** argv, int at, Form form) {
  if (argc < at + 2) {
    ErrorLine complaint;
    complaint.quoted(argv[at]).text(" needs at least one file");
    return refuse(complaint);
  }
  CommandLine run;
  for (int i = 1; i < at; ++i) {
    if (is(argv[i], "-q", "--quiet")) run.quiet = true;
    if (std::strcmp(argv[i], "--stdio") == 0) run.stdio = true;
  }
  run.run = true;
  run.status = EXIT_OK;
  run.form = form;
  run.files = argv + at + 1;
  run.file_count = argc - at - 1;
  return run;
}

// Where --list or --test stands after nothing but -q and --stdio; 0 when
// the line is not of that form.
int file_form_at(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--list") == 0 || std::strcmp(argv[i], "--test") == 0) return i;
    if (!is(argv[i], "-q", "--quiet") && std::strcmp(argv[i], "--stdio") != 0) return 0;
  }
  return 0;
}

// A line of options, a mode letter and anything but two names after it:
// the count is what is wrong, said so rather than taking an operand for an
// option ("condense -q U a b c" is not an unknown option 'U'). Nothing when
// the line has 3 operands after its options, or none at all.
std::optional<CommandLine> refuse_operand_count(int argc, char** argv) {
  int letter = 1;
  while (letter < argc && argv[letter][0] == '-' && argv[letter][1] != '\0') ++letter;
  if (letter == 1 || letter == argc || argc - letter == 3) return std::nullopt;
  char count[32];
  std::snprintf(count, sizeof(count), "%d", argc - letter);
  ErrorLine complaint;
  complaint.text("expected 3 arguments after the options, got ").text(count);
  return refuse(complaint);
}

// Options and a mode letter with fewer than two names after it, as when the
// output is forgotten ("condense --best S notes"): said so, rather than
// taking the first option for the mode. Nothing when the line is not of
// that shape.
std::optional<CommandLine> refuse_letter_without_files(int argc, char** argv) {
  int letter = 1;
  while (letter < argc && argv[letter][0] == '-') ++letter;
  const bool after_options = letter > 1 && letter < argc;
  if (!after_options || argc - letter - 1 >= 2) return std::nullopt;
  const char* const mode = argv[letter];
  if ((mode[0] != 'S' && mode[0] != 'U') || mode[1] != '\0') return std::nullopt;
  ErrorLine complaint;
  complaint.quoted(mode).text(" needs an INPUT and an OUTPUT after it");
  return refuse(complaint);
}

}  // namespace

int print_help() {
  return answer(HELP).status;
}

int print_version() {
  char line[64];
  std::snprintf(line, sizeof(line), "condense %s\n", version());
  return answer(line).status;
}

CommandLine read_command_line(int argc, char** argv) {
  if (argc == 2 && is(argv[1], "-h", "--help")) return answer(HELP);
  if (argc == 2 && is(argv[1], "-V", "--version")) {
    char line[64];
    std::snprintf(line, sizeof(line), "condense %s\n", version());
    return answer(line);
  }
  if (const int at = file_form_at(argc, argv)) {
    return read_file_form(argc, argv, at,
                          std::strcmp(argv[at], "--list") == 0 ? Form::list : Form::test);
  }
  if (const std::optional<CommandLine> refused = refuse_letter_without_files(argc, argv)) {
    return *refused;
  }
  // Lines of three arguments keep their words: the count is looked at first
  // only where options make the line longer.
  if (argc > 4) {
    if (const std::optional<CommandLine> refused = refuse_operand_count(argc, argv)) {
      return *refused;
    }
  }
  // Options stand before the mode letter, which is then the third argument
  // from the end; a line of exactly three arguments has none.
  const int first_operand = argc > 4 ? argc - 3 : 1;
  CommandLine run;
  if (first_operand > 1 && argv[1][0] == '-') {
    CommandLine refused;
    bool condensing_option = false;
    if (!read_options(argv, first_operand, run, condensing_option, refused)) return refused;
    if (condensing_option && std::strcmp(argv[first_operand], "U") == 0) {
      ErrorLine complaint;
      complaint.text("options are for S only; U reads what every mode writes");
      return refuse(complaint);
    }
    argv += first_operand - 1;
    argc -= first_operand - 1;
    run.plain = false;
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
  run.run = true;
  run.status = EXIT_OK;
  run.condensing = mode[0] == 'S';
  run.input_path = argv[2];
  run.output_path = argv[3];
  return run;
}

}  // namespace condense::cli
