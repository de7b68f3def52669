// The peers' form: options, then files (or standard input and output).
#include "cli/filter_form.hpp"

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "cli/command_line.hpp"
#include "cli/console.hpp"
#include "cli/error_line.hpp"
#include "cli/exit_status.hpp"
#include "cli/file_io.hpp"
#include "cli/file_report.hpp"
#include "cli/option_parser.hpp"
#include "cli/platform.hpp"
#include "cli/transfer_steps.hpp"
#include "condense/condense.hpp"

namespace condense::cli {
namespace {

constexpr char SUFFIX[] = ".cnd";
constexpr size_t SUFFIX_LENGTH = sizeof(SUFFIX) - 1;
constexpr char NO_HEADER[] = "not a condensed file: shorter than its 4-byte header";

enum Id {
  CONDENSE,
  EXPAND,
  STDOUT,
  FORCE,
  KEEP,
  REMOVE,
  QUIET,
  VERBOSE,
  RECURSIVE,
  TEST,
  LIST,
  FAST,
  BALANCED,
  BEST,
  THREADS,
  HELP,
  VERSION,
  LEVEL_1,  // LEVEL_1 + n - 1 for -n
};

const std::vector<OptionEntry>& entries() {
  static const std::vector<OptionEntry> table = {
      {CONDENSE, 'z', "condense", false},   {EXPAND, 'd', "expand", false},
      {EXPAND, 0, "decompress", false},     {STDOUT, 'c', "stdout", false},
      {STDOUT, 0, "to-stdout", false},      {FORCE, 'f', "force", false},
      {KEEP, 'k', "keep", false},           {REMOVE, 0, "rm", false},
      {QUIET, 'q', "quiet", false},         {VERBOSE, 'v', "verbose", false},
      {RECURSIVE, 'r', "recursive", false}, {TEST, 't', "test", false},
      {LIST, 'l', "list", false},           {FAST, 0, "fast", false},
      {BALANCED, 0, "balanced", false},     {BEST, 0, "best", false},
      {THREADS, 0, "threads", true},        {HELP, 'h', "help", false},
      {VERSION, 'V', "version", false},     {LEVEL_1 + 0, '1', nullptr, false},
      {LEVEL_1 + 1, '2', nullptr, false},   {LEVEL_1 + 2, '3', nullptr, false},
      {LEVEL_1 + 3, '4', nullptr, false},   {LEVEL_1 + 4, '5', nullptr, false},
      {LEVEL_1 + 5, '6', nullptr, false},   {LEVEL_1 + 6, '7', nullptr, false},
      {LEVEL_1 + 7, '8', nullptr, false},   {LEVEL_1 + 8, '9', nullptr, false},
  };
  return table;
}

// The modes the levels stand for: -1 to -3 the quickest search, -4 to -6
// the one that looks ahead, -7 to -9 the smallest output.
Mode mode_of_level(int level) {
  if (level <= 3) return Mode::fast;
  if (level <= 6) return Mode::balanced;
  return Mode::best;
}

enum class Action { condense, expand, test, list };

struct Settings {
  Action action = Action::condense;
  Options options;  // condensing only; expanding reads what every mode writes
  bool to_stdout = false;
  bool force = false;
  bool remove_input = false;
  bool quiet = false;
  bool verbose = false;
  bool recursive = false;
};

void name_fault(const std::string& path, const char* fault) {
  ErrorLine line;
  line.quoted(path.c_str()).text(": ").text(fault).end();
}

bool ends_in_suffix(const std::string& path) {
  return path.size() > SUFFIX_LENGTH &&
         path.compare(path.size() - SUFFIX_LENGTH, SUFFIX_LENGTH, SUFFIX) == 0 &&
         path[path.size() - SUFFIX_LENGTH - 1] != '/';
}

// Expanded bytes that go nowhere (-t, -l).
class NowhereSink : public Sink {
 public:
  bool write(std::span<const uint8_t>) override { return true; }
  bool can_seek() override { return false; }
  bool rewrite_start(std::span<const uint8_t>) override { return false; }
};

// The input of a concatenation of condensed streams. A transfer reads
// whole blocks, and a stream ends anywhere in its last one: the source keeps
// a copy of the block it handed out last, so that the bytes after the end
// of one stream, which the transfer leaves untaken (it reads no block once
// the count is reached), are handed out again as the start of the next.
class MemberSource : public Source {
 public:
  explicit MemberSource(platform::File file)
      : file_(file), block_(std::make_unique<uint8_t[]>(transfer_block_size)) {}
  std::optional<uint64_t> reported_size() override { return std::nullopt; }
  Read read(std::span<uint8_t> buffer) override {
    Read got;
    const size_t wanted = buffer.size() < transfer_block_size ? buffer.size() : transfer_block_size;
    const size_t again =
        pending_end_ - pending_begin_ < wanted ? pending_end_ - pending_begin_ : wanted;
    std::memcpy(buffer.data(), block_.get() + pending_begin_, again);
    pending_begin_ += again;
    got.count = again;
    if (got.count < wanted && !ended_) {
      const platform::BlockRead more =
          platform::read_block(file_, buffer.data() + got.count, wanted - got.count);
      got.count += more.count;
      got.failed = more.failed;
      if (more.failed || got.count < wanted) ended_ = true;
    }
    // What was still pending stays where it is; otherwise the copy of this
    // read is what a stream ending in it leaves behind.
    if (pending_begin_ == pending_end_) {
      std::memcpy(block_.get(), buffer.data(), got.count);
      pending_begin_ = pending_end_ = 0;
      last_count_ = got.count;
      last_from_block_ = false;
    } else {
      last_from_block_ = true;
    }
    handed_ += got.count;
    return got;
  }
  // Marks the start of a stream, for unread().
  void start_stream() { handed_ = 0; }
  // The stream that started at start_stream() took `taken` of the bytes
  // handed out since: the rest, from the end of the last read, are handed
  // out again. False when they cannot be (more than the last read held).
  bool unread(uint64_t taken) {
    const uint64_t left = handed_ - taken;
    if (left == 0) return true;
    if (last_from_block_) {
      // The last read came from the bytes already pending: step back in them.
      if (left > pending_begin_) return false;
      pending_begin_ -= static_cast<size_t>(left);
      return true;
    }
    if (left > last_count_) return false;
    pending_begin_ = last_count_ - static_cast<size_t>(left);
    pending_end_ = last_count_;
    return true;
  }
  // True when bytes are left after the streams taken so far; false at the
  // end of the input (or after a read failure, which the next read reports).
  bool more() {
    if (pending_begin_ != pending_end_) return true;
    if (ended_) return false;
    const platform::BlockRead got = platform::read_block(file_, block_.get(), transfer_block_size);
    if (got.failed || got.count < transfer_block_size) ended_ = true;
    pending_begin_ = 0;
    pending_end_ = got.count;
    last_count_ = got.count;
    return got.count != 0;
  }

 private:
  platform::File file_;
  std::unique_ptr<uint8_t[]> block_;
  size_t pending_begin_ = 0;
  size_t pending_end_ = 0;
  size_t last_count_ = 0;
  bool last_from_block_ = false;
  bool ended_ = false;
  uint64_t handed_ = 0;
};

struct Expanded {
  const char* failure = nullptr;  // null when every stream was complete
  std::string detail;             // where a failure after complete streams stood
  uint64_t bytes_in = 0;
  uint64_t bytes_out = 0;
};

// Expands every condensed stream of `input` into `sink`, one after another,
// until the input ends. Anything after a complete stream that is not one
// itself fails with its offset named; what the complete streams gave (and
// what the broken one gave before its fault) stays in the sink.
Expanded expand_streams(platform::File input, Sink& sink) {
  Expanded expanded;
  MemberSource source(input);
  uint64_t streams = 0;
  do {
    source.start_stream();
    const TransferResult result = expand_to(source, sink, std::nullopt, nullptr, &tool_storage());
    const uint64_t offset = expanded.bytes_in;
    expanded.bytes_in += result.bytes_in;
    expanded.bytes_out += result.bytes_out;
    if (result.end != TransferEnd::completed) {
      expanded.failure = result.end != TransferEnd::short_header ? transfer_failure(result.end)
                         : streams == 0                          ? NO_HEADER
                                                                 : "shorter than a 4-byte header";
      if (streams != 0 && result.end != TransferEnd::write_failed &&
          result.end != TransferEnd::read_failed) {
        char where[96];
        std::snprintf(where, sizeof(where),
                      "the bytes at offset %" PRIu64 ", after %" PRIu64
                      " complete stream%s, are not a complete condensed stream: ",
                      offset, streams, streams == 1 ? "" : "s");
        expanded.detail = where;
      }
      return expanded;
    }
    ++streams;
    if (!source.unread(result.bytes_in)) {
      expanded.failure = "Unable to read";
      return expanded;
    }
  } while (source.more());
  return expanded;
}

// One file (or standard input) of the line, and where it goes.
class Runner {
 public:
  explicit Runner(const Settings& settings) : settings_(settings) {
    console_.be_quiet();  // failures are named here, with the file's name
  }
  int status() const { return status_; }

  void list_header() {
    if (settings_.action == Action::list && !settings_.quiet) {
      print_to_standard_output("  compressed  uncompressed  ratio  name\n");
    }
  }

  void operand(const std::string& path, bool walked) {
    if (path == "-") {
      standard_streams();
      return;
    }
    // A walk does not follow links: one to a folder above would make it
    // endless, and one to a file elsewhere is not the tree's to change. A
    // link named on the command line is followed.
    if (walked && platform::is_link(path.c_str())) {
      if (!settings_.quiet) name_fault(path, "is a symbolic link: left out of the walk");
      return;
    }
    platform::FileInfo info;
    if (!platform::describe_path(path.c_str(), info)) {
      report_cannot("open", path.c_str(), "", errno);
      status_ = EXIT_FAILED;
      return;
    }
    if (info.kind == platform::FileKind::directory) {
      folder(path);
      return;
    }
    if (settings_.action == Action::test || settings_.action == Action::list) {
      look_at(path);
      return;
    }
    const bool expanding = settings_.action == Action::expand;
    if (!settings_.to_stdout) {
      if (expanding && !ends_in_suffix(path)) {
        if (!walked) {
          name_fault(path, "has no .cnd suffix: not expanded");
          status_ = EXIT_FAILED;
        }
        return;
      }
      if (!expanding && ends_in_suffix(path) && !settings_.force) {
        if (!walked && !settings_.quiet) {
          name_fault(path, "already ends in .cnd: left as it is (use -f to condense it again)");
        }
        return;
      }
    }
    file(path);
  }

 private:
  void fail(const std::string& path, const char* message, const std::string& detail = "") {
    ErrorLine line;
    line.quoted(path.c_str()).text(": ").text(detail.c_str()).text(message).end();
    status_ = EXIT_FAILED;
  }

  void print_to_standard_output(const char* text) {
    if (!platform::write_block(platform::standard_stream(1), reinterpret_cast<const uint8_t*>(text),
                               std::strlen(text))) {
      status_ = EXIT_FAILED;
    }
  }

  void folder(const std::string& path) {
    if (!settings_.recursive) {
      name_fault(path, "is a directory: left out (use -r to walk it)");
      status_ = EXIT_FAILED;
      return;
    }
    std::vector<std::string> names;
    if (!platform::list_folder(path.c_str(), names)) {
      report_cannot("read", path.c_str(), "", errno);
      status_ = EXIT_FAILED;
      return;
    }
    const std::string prefix = path.back() == '/' ? path : path + "/";
    for (const std::string& name : names) operand(prefix + name, true);
  }

  // -t or -l over one file.
  void look_at(const std::string& path) {
    const platform::File input = platform::open_input(path.c_str());
    if (input == platform::NO_FILE) {
      report_cannot("open", path.c_str(), "", errno);
      status_ = EXIT_FAILED;
      return;
    }
    look_at_open(path, input);
    (void)platform::close(input);
  }

  void look_at_open(const std::string& path, platform::File input) {
    platform::FileInfo info;
    if (!platform::describe(input, info)) {
      report_cannot("read", path.c_str(), "", errno);
      status_ = EXIT_FAILED;
      return;
    }
    if (info.kind == platform::FileKind::device) {
      fail(path, "a terminal or device, not a file");
      return;
    }
    NowhereSink nowhere;
    const Expanded expanded = expand_streams(input, nowhere);
    if (expanded.failure != nullptr) {
      fail(path, expanded.failure, expanded.detail);
      return;
    }
    if (settings_.action == Action::list) {
      if (!settings_.quiet) {
        const std::string line = list_line(expanded.bytes_in, expanded.bytes_out, path.c_str());
        print_to_standard_output(line.c_str());
      }
    } else if (settings_.verbose) {
      ErrorLine line;
      line.quoted(path.c_str()).text(": OK").end();
    }
  }

  // Standard input into standard output.
  void standard_streams() {
    const platform::File input = platform::standard_stream(0);
    const platform::File output = platform::standard_stream(1);
    if (settings_.action == Action::test || settings_.action == Action::list) {
      look_at_open("-", input);
      return;
    }
    platform::FileInfo input_info;
    platform::FileInfo output_info;
    if (!platform::describe(input, input_info) || !platform::describe(output, output_info)) {
      fail("-", "Unable to read");
      return;
    }
    if (input_info.kind != platform::FileKind::device &&
        platform::same_file(input_info, output_info)) {
      fail("-", "Input and output are the same file");
      return;
    }
    transfer("-", input, input_info, output, nullptr);
  }

  // Condenses or expands one open input into one open output; the output is
  // closed by the caller. Returns the failure message, or null.
  bool transfer(const std::string& path, platform::File input, const platform::FileInfo& input_info,
                platform::File output, const char* output_path) {
    const bool expanding = settings_.action == Action::expand;
    if (input_info.kind == platform::FileKind::directory) {
      fail(path, "Input is a directory");
      return false;
    }
    if (input_info.kind == platform::FileKind::device && input != platform::standard_stream(0)) {
      fail(path, "Input is a terminal or device, not a file");
      return false;
    }
    if (!expanding && !settings_.force && platform::is_terminal(output)) {
      ErrorLine complaint;
      complaint.text("refusing to write condensed data to a terminal (use -f to force)").end();
      status_ = EXIT_FAILED;
      return false;
    }
    if (expanding) {
      FileSink sink(output);
      const Expanded expanded = expand_streams(input, sink);
      if (expanded.failure != nullptr) {
        fail(path, expanded.failure, expanded.detail);
        return false;
      }
      verbose_line(path, expanded.bytes_in, expanded.bytes_out, output_path);
      return true;
    }
    std::optional<uint64_t> told_size;
    if (input_info.kind != platform::FileKind::pipe) {
      const std::optional<uint64_t> end = platform::seek_to_end(input);
      if (end && *end > max_input_size) {
        fail(path, "Input is too large");
        return false;
      }
      told_size = end;
    }
    const bool truncate_first = output_path != nullptr && settings_.options.mode != Mode::exact;
    TransferResult result;
    if (const char* failure = condense_into(input, output, told_size, truncate_first, true,
                                            settings_.options, console_, &result)) {
      fail(path, failure);
      return false;
    }
    verbose_line(path, result.bytes_in, result.bytes_out, output_path);
    return true;
  }

  void verbose_line(const std::string& path, uint64_t in, uint64_t out, const char* output_path) {
    if (!settings_.verbose) return;
    char sizes[96];
    std::snprintf(sizes, sizeof(sizes), ": %" PRIu64 " -> %" PRIu64 " bytes", in, out);
    ErrorLine line;
    line.quoted(path.c_str()).text(sizes);
    if (output_path != nullptr) line.text(", into ").quoted(output_path);
    line.end();
  }

  // One named file into its own output, or standard output with -c.
  void file(const std::string& path) {
    const bool expanding = settings_.action == Action::expand;
    const platform::File input = platform::open_input(path.c_str());
    if (input == platform::NO_FILE) {
      report_cannot("open", path.c_str(), "", errno);
      status_ = EXIT_FAILED;
      return;
    }
    platform::FileInfo input_info;
    if (!platform::describe(input, input_info)) {
      report_cannot("read", path.c_str(), "", errno);
      (void)platform::close(input);
      status_ = EXIT_FAILED;
      return;
    }
    if (settings_.to_stdout) {
      platform::FileInfo output_info;
      if (platform::describe(platform::standard_stream(1), output_info) &&
          platform::same_file(input_info, output_info)) {
        fail(path, "Input and output are the same file");
      } else {
        (void)transfer(path, input, input_info, platform::standard_stream(1), nullptr);
      }
      (void)platform::close(input);
      return;
    }
    const std::string output_path =
        expanding ? path.substr(0, path.size() - SUFFIX_LENGTH) : path + SUFFIX;
    platform::FileInfo output_info;
    if (platform::describe_path(output_path.c_str(), output_info)) {
      if (platform::same_file(output_info, input_info)) {
        fail(path, "Input and output are the same file");
        (void)platform::close(input);
        return;
      }
      if (!settings_.force) {
        ErrorLine line;
        line.quoted(output_path.c_str()).text(" exists: not overwritten (use -f)").end();
        status_ = EXIT_FAILED;
        (void)platform::close(input);
        return;
      }
    }
    if (input_info.kind == platform::FileKind::directory ||
        input_info.kind == platform::FileKind::device) {
      (void)transfer(path, input, input_info, platform::NO_FILE, nullptr);
      (void)platform::close(input);
      return;
    }
    const bool truncate_late = !expanding && settings_.options.mode != Mode::exact;
    const platform::File output =
        platform::open_output(output_path.c_str(), input_info, !truncate_late);
    if (output == platform::NO_FILE) {
      report_cannot("create", output_path.c_str(), "", errno);
      (void)platform::close(input);
      status_ = EXIT_FAILED;
      return;
    }
    bool done = transfer(path, input, input_info, output, output_path.c_str());
    (void)platform::close(input);
    if (!platform::close(output) && done) {
      fail(output_path, "Unable to write");
      done = false;
    }
    // From here on the output holds what the run leaves, finished or not.
    platform::keep_output();
    if (!done) return;
    // The output takes the input's times, and its bits (and, as the
    // superuser, owner and group) even when it existed and was forced.
    if (input_info.kind == platform::FileKind::regular) {
      (void)platform::copy_times(output_path.c_str(), input_info);
      (void)platform::copy_owner_and_permissions(output_path.c_str(), input_info);
    }
    // The input goes only once its output is complete and closed.
    if (settings_.remove_input && !platform::remove_file(path.c_str())) {
      report_cannot("remove", path.c_str(), "", errno);
      status_ = EXIT_FAILED;
    }
  }

  const Settings& settings_;
  Console console_;
  int status_ = EXIT_OK;
};

void refuse(const char* text, const char* name = nullptr, const char* end = "") {
  ErrorLine line;
  line.text(text);
  if (name != nullptr) line.quoted(name);
  line.text(end).end();
  static constexpr char SEE_HELP[] = "Try 'condense --help' for more.\n";
  write_to_standard_error(SEE_HELP, sizeof(SEE_HELP) - 1);
}

bool is_selector(const char* argument) {
  if (std::strcmp(argument, "--condense") == 0 || std::strcmp(argument, "--expand") == 0 ||
      std::strcmp(argument, "--decompress") == 0) {
    return true;
  }
  if (argument[0] != '-' || argument[1] == '-' || argument[1] == '\0') return false;
  // A letter the form does not know is refused by it, as "-zx" is.
  return std::strpbrk(argument + 1, "zdtl") != nullptr;
}

}  // namespace

bool is_filter_form(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    const char* const argument = argv[i];
    if (argument[0] != '-' || argument[1] == '\0' || std::strcmp(argument, "--") == 0) return false;
    if (std::strcmp(argument, "--list") == 0 || std::strcmp(argument, "--test") == 0) return false;
    if (is_selector(argument)) return true;
  }
  return false;
}

int run_filter_form(int argc, char** argv) {
  const ParsedLine line = parse_options(argc, argv, entries());
  if (!line.refusal.empty()) {
    refuse(line.refusal.c_str(), line.refused_option.c_str(), line.refusal_end.c_str());
    return EXIT_FAILED;
  }
  Settings settings;
  Action last_direction = Action::condense;
  bool test = false;
  bool list = false;
  for (const ParsedOption& option : line.options) {
    switch (option.id) {
      case CONDENSE:
        last_direction = Action::condense;
        break;
      case EXPAND:
        last_direction = Action::expand;
        break;
      case STDOUT:
        settings.to_stdout = true;
        break;
      case FORCE:
        settings.force = true;
        break;
      case KEEP:
        settings.remove_input = false;
        break;
      case REMOVE:
        settings.remove_input = true;
        break;
      case QUIET:
        settings.quiet = true;
        settings.verbose = false;
        break;
      case VERBOSE:
        settings.verbose = true;
        settings.quiet = false;
        break;
      case RECURSIVE:
        settings.recursive = true;
        break;
      case TEST:
        test = true;
        break;
      case LIST:
        list = true;
        break;
      case FAST:
        settings.options.mode = Mode::fast;
        break;
      case BALANCED:
        settings.options.mode = Mode::balanced;
        break;
      case BEST:
        settings.options.mode = Mode::best;
        break;
      case THREADS:
        if (!read_thread_count(option.value, settings.options.threads)) {
          char most[16];
          std::snprintf(most, sizeof(most), "%u)", max_threads);
          const std::string given = std::string("--threads=") + option.value;
          ErrorLine complaint;
          complaint.text("invalid thread count in ")
              .quoted(given.c_str())
              .text(" (use 0 to ")
              .text(most)
              .end();
          return EXIT_FAILED;
        }
        break;
      case HELP:
        return print_help();
      case VERSION:
        return print_version();
      default:
        settings.options.mode = mode_of_level(option.id - LEVEL_1 + 1);
        break;
    }
  }
  settings.action = list ? Action::list : test ? Action::test : last_direction;
  if (settings.recursive && line.operands.empty()) {
    refuse("-r needs a folder or file to walk");
    return EXIT_FAILED;
  }
  Runner runner(settings);
  runner.list_header();
  if (line.operands.empty()) runner.operand("-", false);
  for (const char* operand : line.operands) runner.operand(operand, false);
  return runner.status();
}

}  // namespace condense::cli
