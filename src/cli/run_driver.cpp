// The run driver: argument checks, file checks, a transfer through the
// library, and the exit status.
//
// Every failure ends the same way: the output written so far stays, the
// message goes to the console as "\n<message>\n" (and is named on standard
// error as well where the console could hide it: see Console::print_failure),
// and the status is 1.
// A refused command line, an input that cannot be opened and an output that
// cannot be created print no console text: they are named on standard error
// instead, in the usual "condense: ..." form. An interruption removes the
// output (see platform::open_output).
#include "cli/run_driver.hpp"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <new>
#include <optional>
#include <system_error>

#include "cli/command_line.hpp"
#include "cli/console.hpp"
#include "cli/error_line.hpp"
#include "cli/exit_status.hpp"
#include "cli/file_io.hpp"
#include "cli/file_report.hpp"
#include "cli/filter_form.hpp"
#include "cli/held_output.hpp"
#include "cli/platform.hpp"
#include "cli/transfer_steps.hpp"
#include "condense/condense.hpp"

namespace condense::cli {
namespace {

constexpr char UNABLE_TO_WRITE[] = "Unable to write";
constexpr char UNABLE_TO_READ[] = "Unable to read";
constexpr char SAME_FILE[] = "Input and output are the same file";
constexpr char TOO_LARGE[] = "Input is too large";
constexpr char IS_DIRECTORY[] = "Input is a directory";
constexpr char IS_DEVICE[] = "Input is a terminal or device, not a file";
constexpr char PIPE_TO_PIPE[] =
    "Input size is unknown and output cannot seek: condense a pipe only into a file";
constexpr char CHANGED_SIZE[] = "Input changed size while it was read";
constexpr char NO_MEMORY[] = "Not enough memory or threads for this mode: try fewer threads";
constexpr char NO_SCRATCH[] =
    "Unable to write the temporary file that holds the stream until its count is known";
constexpr char TRUNCATED[] = "Compressed data is truncated";
constexpr char DAMAGED[] = "Compressed data is damaged: it runs past the length in its header";

// The tool runs one transfer per process, so its blocks and engine state are
// allocated once, statically.
TransferStorage storage;

// The banner once the library's checks have passed, then the progress dots.
class ShownProgress : public TransferObserver {
 public:
  ShownProgress(Console& console, const char* banner) : console_(console), banner_(banner) {}
  void started() override { console_.print(banner_); }
  void progressed(uint64_t, uint64_t, uint64_t marks) override { console_.show_dots(marks); }

 private:
  Console& console_;
  const char* banner_;
};

// The message for a transfer that did not complete; null for one that did.
const char* failure_message(TransferEnd end) {
  switch (end) {
    case TransferEnd::completed:
      return nullptr;
    case TransferEnd::unknown_size_unseekable_sink:
      return PIPE_TO_PIPE;
    case TransferEnd::read_failed:
    case TransferEnd::short_header:
      return UNABLE_TO_READ;
    case TransferEnd::write_failed:
      return UNABLE_TO_WRITE;
    case TransferEnd::input_too_large:
      return TOO_LARGE;
    case TransferEnd::size_changed:
      return CHANGED_SIZE;
    case TransferEnd::damaged_input:
      return DAMAGED;
    case TransferEnd::truncated_input:
    case TransferEnd::output_limit_exceeded:
      break;
  }
  return TRUNCATED;
}

// Condenses `input` into `output`. `told_size` is the input's length found
// before reading, or empty when it cannot be known in advance (a pipe).
// `truncate_first`: the output was opened without being truncated, which
// its first write does. The modes other than exact allocate their memory
// and start their threads before the first write, so a run that cannot have
// them ends before the output has lost a byte. With `may_hold`, an input of
// unknown length into an output that cannot take the count over its start
// is held (HeldOutput) and written once its count is known, rather than
// refused.
const char* condense_file(platform::File input, platform::File output,
                          std::optional<uint64_t> told_size, bool truncate_first, bool may_hold,
                          const Options& options, Console& console,
                          TransferResult* reported = nullptr) {
  FileSource source(input, told_size);
  FileSink sink(output, truncate_first);
  HeldOutput held;
  const bool hold = may_hold && told_size.value_or(0) == 0 && !sink.can_seek();
  ShownProgress progress(console, "Condensing\n");
  TransferResult result;
  try {
    result =
        compress_to(source, hold ? static_cast<Sink&>(held) : sink, options, &progress, &storage);
  } catch (const std::bad_alloc&) {
    return NO_MEMORY;
  } catch (const std::system_error&) {  // a thread that could not be started
    return NO_MEMORY;
  }
  if (hold && result.end == TransferEnd::write_failed) {
    return held.scratch_failed() ? NO_SCRATCH : NO_MEMORY;
  }
  if (const char* failure = failure_message(result.end)) return failure;
  // The transfer's blocks are free again: the input block carries the
  // scratch file back.
  if (hold && !held.deliver(output, storage.input_block)) return UNABLE_TO_WRITE;
  if (reported != nullptr) *reported = result;
  if (result.bytes_in != 0) console.print_totals(result.bytes_in, result.bytes_out - header_size);
  return nullptr;
}

// Names on standard error the bytes of a file that can seek left unread
// after its stream: only the first stream is expanded, as ever, and the
// rest may be another stream or something that does not belong there. A
// note: the output and the status are as without it. A pipe is not read on
// to count them, since it may never end.
void note_unread(platform::File input, const char* path, std::optional<uint64_t> start,
                 uint64_t taken) {
  if (!start) return;
  const std::optional<uint64_t> end = platform::seek_to_end(input);
  if (!end || *end <= *start + taken) return;
  char count[32];
  std::snprintf(count, sizeof(count), "%llu",
                static_cast<unsigned long long>(*end - *start - taken));
  ErrorLine note;
  note.quoted(path).text(": ").text(count).text(
      " bytes after the condensed stream were left unread");
  note.end();
}

const char* expand_file(platform::File input, const char* path, platform::File output, bool quiet,
                        Console& console) {
  const std::optional<uint64_t> start = platform::position(input);
  FileSource source(input, std::nullopt);
  FileSink sink(output);
  ShownProgress progress(console, "Expanding\n");
  const TransferResult result = expand_to(source, sink, std::nullopt, &progress, &storage);
  if (const char* failure = failure_message(result.end)) return failure;
  if (result.header_count != 0) console.print(".\n");
  if (!quiet) note_unread(input, path, start, result.bytes_in);
  return nullptr;
}

// Refuses, in both modes and before the output is touched, a directory and a
// terminal or other character device: neither is a file to condense or to
// expand, and reading one may wait for ever or never end.
const char* check_input_kind(const platform::FileInfo& info) {
  if (info.kind == platform::FileKind::directory) return IS_DIRECTORY;
  if (info.kind == platform::FileKind::device) return IS_DEVICE;
  return nullptr;
}

// Decides, before the output is touched, whether the input can be condensed:
// sets `told_size` to its length, or leaves it empty for a pipe.
const char* check_condense_input(platform::File input, const platform::FileInfo& info,
                                 std::optional<uint64_t>& told_size) {
  if (info.kind == platform::FileKind::pipe) return nullptr;
  const std::optional<uint64_t> end = platform::seek_to_end(input);
  if (!end) return nullptr;
  if (*end > max_input_size) return TOO_LARGE;
  told_size = end;
  return nullptr;
}

int fail(Console& console, const char* message) {
  console.print_failure(message);
  return EXIT_FAILED;
}

}  // namespace

TransferStorage& tool_storage() {
  return storage;
}

const char* transfer_failure(TransferEnd end) {
  return failure_message(end);
}

const char* condense_into(platform::File input, platform::File output,
                          std::optional<uint64_t> told_size, bool truncate_first, bool may_hold,
                          const Options& options, Console& console, TransferResult* result) {
  return condense_file(input, output, told_size, truncate_first, may_hold, options, console,
                       result);
}

int run_driver(int argc, char** argv) {
  // Before any file is opened: a closed standard descriptor would be taken by
  // the input or the output, and console text would then land in the data.
  if (!platform::prepare_standard_streams()) {
    report_cannot("open", platform::null_device_name(), "", errno);
    return EXIT_FAILED;
  }
  if (is_filter_form(argc, argv)) return run_filter_form(argc, argv);
  const CommandLine command_line = read_command_line(argc, argv);
  if (!command_line.run) return command_line.status;
  if (command_line.form == Form::list) {
    return list_files(command_line.files, command_line.file_count, storage,
                      {command_line.quiet, command_line.stdio});
  }
  if (command_line.form == Form::test) {
    return test_files(command_line.files, command_line.file_count, storage,
                      {command_line.quiet, command_line.stdio});
  }
  const bool condensing = command_line.condensing;
  const char* const input_path = command_line.input_path;
  const char* const output_path = command_line.output_path;

  // "-" is standard input or output only when --stdio asks for it: without
  // it, "-" names a file, as it always has.
  const bool input_is_stdin = command_line.stdio && std::strcmp(input_path, "-") == 0;
  const bool output_is_stdout = command_line.stdio && std::strcmp(output_path, "-") == 0;
  const platform::File input =
      input_is_stdin ? platform::standard_stream(0) : platform::open_input(input_path);
  if (input == platform::NO_FILE) {
    report_cannot("open", input_path, "", errno);
    return EXIT_FAILED;
  }
  Console console;
  if (command_line.quiet) console.be_quiet();
  platform::FileInfo input_info;
  if (!platform::describe(input, input_info)) return fail(console, UNABLE_TO_READ);
  platform::FileInfo output_info;
  const bool output_exists = output_is_stdout
                                 ? platform::describe(platform::standard_stream(1), output_info)
                                 : platform::describe_path(output_path, output_info);
  if (output_exists) {
    console.keep_off(output_info);
    if (platform::same_file(output_info, input_info)) return fail(console, SAME_FILE);
  }
  if (const char* refusal = check_input_kind(input_info)) return fail(console, refusal);
  std::optional<uint64_t> told_size;
  if (condensing) {
    if (const char* refusal = check_condense_input(input, input_info, told_size)) {
      return fail(console, refusal);
    }
  }

  // The exact mode truncates the output as it opens it, as it always has;
  // the others only once they hold their memory (see condense_file).
  const bool truncate_late = condensing && command_line.options.mode != Mode::exact;
  const platform::File output =
      output_is_stdout ? platform::standard_stream(1)
                       : platform::open_output(output_path, input_info, !truncate_late);
  if (output == platform::NO_FILE) {
    if (output_exists) {
      report_cannot("open", output_path, " for writing", errno);
    } else {
      report_cannot("create", output_path, "", errno);
    }
    return EXIT_FAILED;
  }
  // Condensed data on a terminal is noise to the reader and may be taken
  // for controls by the terminal: refused, unless forced, before a byte is
  // read or written.
  if (condensing && !command_line.force && platform::is_terminal(output)) {
    (void)platform::close(output);
    platform::keep_output();
    (void)platform::close(input);
    ErrorLine complaint;
    complaint.text("refusing to write condensed data to a terminal (use -f to force)").end();
    return EXIT_FAILED;
  }
  if (platform::describe(output, output_info)) console.keep_off(output_info);
  const char* failure =
      condensing ? condense_file(input, output, told_size, truncate_late && !output_is_stdout,
                                 !command_line.plain, command_line.options, console)
                 : expand_file(input, input_path, output, command_line.quiet, console);
  (void)platform::close(input);
  if (!platform::close(output) && failure == nullptr) failure = UNABLE_TO_WRITE;
  // From here on the output holds what the run leaves, finished or not.
  platform::keep_output();
  if (failure != nullptr) return fail(console, failure);
  // A new output made from a file takes its times, as it took its permission
  // bits; once closed, so that no later write changes them. An output that
  // existed keeps its own times as it keeps its own bits, and a pipe's times
  // say nothing about its data. A failure here leaves the output as it is.
  if (!output_exists && !output_is_stdout && input_info.kind == platform::FileKind::regular) {
    (void)platform::copy_times(output_path, input_info);
  }
  return EXIT_OK;
}

}  // namespace condense::cli
