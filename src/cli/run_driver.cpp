// The run driver: argument checks, file checks, the pass, and the exit status.
//
// Every failure ends the same way: the output written so far stays, the
// message goes to the console as "\n<message>\n", and the status is 1.
// A refused command line or an input that cannot be opened prints nothing.
// An interrupting signal instead removes the output (see interrupt_cleanup).
#include "cli/run_driver.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <optional>

#include "cli/console.hpp"
#include "cli/file_io.hpp"
#include "cli/interrupt_cleanup.hpp"
#include "compress/compress_pass.hpp"
#include "expand/expand_pass.hpp"
#include "format/header.hpp"

namespace condense::cli {
namespace {

constexpr int EXIT_OK = 0;
constexpr int EXIT_FAILED = 1;
constexpr size_t BLOCK_SIZE = 1 << 16;

constexpr char UNABLE_TO_WRITE[] = "Unable to write";
constexpr char UNABLE_TO_READ[] = "Unable to read";
constexpr char SAME_FILE[] = "Input and output are the same file";
constexpr char TOO_LARGE[] = "Input is too large";
constexpr char IS_DIRECTORY[] = "Input is a directory";
constexpr char IS_DEVICE[] = "Input is a terminal or device, not a file";
constexpr char PIPE_TO_PIPE[] =
    "Input size is unknown and output cannot seek: condense a pipe only into a file";
constexpr char CHANGED_SIZE[] = "Input changed size while it was read";
constexpr char TRUNCATED[] = "Compressed data is truncated";

// The tool runs one pass per process, so its blocks and pass state are
// allocated once, statically.
struct RunStorage {
  uint8_t input[BLOCK_SIZE];
  uint8_t output[BLOCK_SIZE];
  compress::CompressPass compressor;
  expand::ExpandPass expander;
};
RunStorage storage;

// Reads the next input block once the previous one is used up.
class InputBlocks {
 public:
  explicit InputBlocks(int fd) : fd_(fd) {}

  // False once a read error is met: the bytes read before it are handed out
  // first, with the end of input still unknown.
  bool refill(const uint8_t*& in, const uint8_t*& in_end) {
    if (in != in_end || ended_) return true;
    if (failed_) return false;
    const BlockRead got = read_block(fd_, storage.input, BLOCK_SIZE);
    failed_ = got.failed;
    if (failed_ && got.count == 0) return false;
    ended_ = !failed_ && got.count < BLOCK_SIZE;
    in = storage.input;
    in_end = storage.input + got.count;
    return true;
  }
  bool ended() const { return ended_; }

 private:
  int fd_;
  bool ended_ = false;
  bool failed_ = false;
};

bool write_output(int fd, uint8_t*& out) {
  const bool written = write_block(fd, storage.output, static_cast<size_t>(out - storage.output));
  out = storage.output;
  return written;
}

// Condenses `input` into `output`. `told_size` is the input's length found
// before reading, or empty when it cannot be known in advance (a pipe). The
// input is read to its end whatever it told, and the header completed once
// the count is known, which needs a seekable output.
const char* condense_file(int input, int output, std::optional<uint64_t> told_size,
                          Console& console) {
  // A length of 0 may be false (files under /proc report it and hold data),
  // so only a length above 0 is taken as the count. Until the count is known,
  // a seekable output gets the largest count instead, so that a file left
  // unfinished by a failure or a kill reads as truncated, not as complete.
  const bool count_known = told_size.value_or(0) != 0;
  const uint32_t first_count = count_known || !is_seekable(output)
                                   ? static_cast<uint32_t>(told_size.value_or(0))
                                   : static_cast<uint32_t>(format::MAX_UNCOMPRESSED_SIZE);
  // The header goes out on its own, before anything is read, so that an output
  // that takes nothing is reported before any progress is shown.
  uint8_t header[format::HEADER_SIZE];
  format::store_header(first_count, header);
  if (!write_block(output, header, sizeof(header))) return UNABLE_TO_WRITE;
  if (told_size && ::lseek(input, 0, SEEK_SET) < 0) return UNABLE_TO_READ;

  compress::CompressPass& pass = storage.compressor;
  pass.reset();
  InputBlocks blocks(input);
  const uint8_t* in = storage.input;
  const uint8_t* in_end = storage.input;
  uint8_t* out = storage.output;
  uint8_t* const out_end = storage.output + BLOCK_SIZE;
  for (;;) {
    if (!blocks.refill(in, in_end)) return UNABLE_TO_READ;
    const auto status = pass.run(in, in_end, out, out_end, blocks.ended());
    console.show_dots(pass.dots());
    if (pass.bytes_in() > format::MAX_UNCOMPRESSED_SIZE) return TOO_LARGE;
    if (status == compress::CompressPass::Status::need_input) continue;
    if (!write_output(output, out)) return UNABLE_TO_WRITE;
    if (status == compress::CompressPass::Status::done) break;
  }

  // The header must hold the number of bytes actually coded.
  if (pass.bytes_in() != first_count) {
    if (!is_seekable(output)) return CHANGED_SIZE;
    format::store_header(static_cast<uint32_t>(pass.bytes_in()), header);
    if (!write_block_at(output, header, sizeof(header), 0)) return UNABLE_TO_WRITE;
  }
  if (pass.bytes_in() != 0) console.print_totals(pass.bytes_in(), pass.bytes_out());
  return nullptr;
}

const char* expand_file(int input, int output, Console& console) {
  expand::ExpandPass& pass = storage.expander;
  pass.reset();
  InputBlocks blocks(input);
  const uint8_t* in = storage.input;
  const uint8_t* in_end = storage.input;
  uint8_t* out = storage.output;
  uint8_t* const out_end = storage.output + BLOCK_SIZE;
  using Status = expand::ExpandPass::Status;
  // After a failed read the input is taken to end there: the pass decodes
  // every item the bytes read so far hold, exactly as from a file cut at
  // that point, and all of it is written before the failure is reported.
  bool read_failed = false;
  for (;;) {
    if (!read_failed && !blocks.refill(in, in_end)) read_failed = true;
    const Status status = pass.run(in, in_end, out, out_end, read_failed || blocks.ended());
    console.show_dots(pass.dots());
    if (status == Status::need_input) continue;
    if (status == Status::short_header) return UNABLE_TO_READ;
    if (!write_output(output, out)) return UNABLE_TO_WRITE;
    if (read_failed && status != Status::need_output) return UNABLE_TO_READ;
    if (status == Status::truncated) return TRUNCATED;
    if (status == Status::done) break;
  }
  if (pass.header_count() != 0) console.print(".\n");
  return nullptr;
}

// Refuses, in both modes and before the output is touched, a directory and a
// terminal or other character device: neither is a file to condense or to
// expand, and reading one may wait for ever or never end.
const char* check_input_kind(const struct stat& info) {
  if (S_ISDIR(info.st_mode)) return IS_DIRECTORY;
  if (S_ISCHR(info.st_mode)) return IS_DEVICE;
  return nullptr;
}

// Decides, before the output is touched, whether the input can be condensed:
// sets `told_size` to its length, or leaves it empty for a pipe.
const char* check_condense_input(int input, const struct stat& info,
                                 std::optional<uint64_t>& told_size) {
  if (S_ISFIFO(info.st_mode) || S_ISSOCK(info.st_mode)) return nullptr;
  const off_t end = ::lseek(input, 0, SEEK_END);
  if (end < 0) return nullptr;
  if (static_cast<uint64_t>(end) > format::MAX_UNCOMPRESSED_SIZE) return TOO_LARGE;
  told_size = static_cast<uint64_t>(end);
  return nullptr;
}

int fail(Console& console, const char* message) {
  console.print_failure(message);
  return EXIT_FAILED;
}

}  // namespace

int run_driver(int argc, char** argv) {
  // Before any file is opened: a closed standard descriptor would be taken by
  // the input or the output, and console text would then land in the data.
  if (!open_standard_descriptors()) return EXIT_FAILED;
  // A reader of the console text that goes away must not end the work: the
  // writes fail with EPIPE instead, and a data output that is a closed pipe
  // is reported as a failed write.
  ::signal(SIGPIPE, SIG_IGN);
  if (argc != 4) return EXIT_FAILED;
  const char* const mode = argv[1];
  if (mode[0] == '\0' || mode[1] != '\0') return EXIT_FAILED;
  if (mode[0] != 'S' && mode[0] != 'U') return EXIT_FAILED;
  const bool condensing = mode[0] == 'S';
  const char* const input_path = argv[2];
  const char* const output_path = argv[3];

  const int input = ::open(input_path, O_RDONLY | O_CLOEXEC);
  if (input < 0) return EXIT_FAILED;
  Console console;
  struct stat input_info;
  if (::fstat(input, &input_info) != 0) return fail(console, UNABLE_TO_READ);
  struct stat output_info;
  if (::stat(output_path, &output_info) == 0) {
    console.keep_off(output_info);
    if (same_file(output_info, input_info)) return fail(console, SAME_FILE);
  }
  if (const char* refusal = check_input_kind(input_info)) return fail(console, refusal);
  std::optional<uint64_t> told_size;
  if (condensing) {
    if (const char* refusal = check_condense_input(input, input_info, told_size)) {
      return fail(console, refusal);
    }
  }

  const int output = interrupt_cleanup::open_output(output_path);
  if (output < 0) return EXIT_FAILED;
  if (::fstat(output, &output_info) == 0) console.keep_off(output_info);
  if (condensing && !told_size && !is_seekable(output)) return fail(console, PIPE_TO_PIPE);

  console.print(condensing ? "Condensing\n" : "Expanding\n");
  const char* failure = condensing ? condense_file(input, output, told_size, console)
                                   : expand_file(input, output, console);
  ::close(input);
  if (::close(output) != 0 && failure == nullptr) failure = UNABLE_TO_WRITE;
  // From here on the output holds what the run leaves, finished or not.
  interrupt_cleanup::disarm();
  if (failure != nullptr) return fail(console, failure);
  return EXIT_OK;
}

}  // namespace condense::cli
