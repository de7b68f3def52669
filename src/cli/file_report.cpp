// --list and --test over condensed files.
#include "cli/file_report.hpp"

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <optional>

#include "cli/console.hpp"
#include "cli/error_line.hpp"
#include "cli/exit_status.hpp"
#include "cli/file_io.hpp"
#include "cli/name_quoting.hpp"
#include "cli/platform.hpp"

namespace condense::cli {
namespace {

// Expanded bytes that go nowhere.
class NowhereSink : public Sink {
 public:
  bool write(std::span<const uint8_t>) override { return true; }
  bool can_seek() override { return false; }
  bool rewrite_start(std::span<const uint8_t>) override { return false; }
};

void name_fault(const char* path, const char* fault);

// Opens `path` for reading as a file to look at; NO_FILE after naming why
// it cannot be (missing, unreadable, a directory or a device).
platform::File open_to_look_at(const char* path, bool stdio) {
  const platform::File file = stdio && std::strcmp(path, "-") == 0 ? platform::standard_stream(0)
                                                                   : platform::open_input(path);
  if (file == platform::NO_FILE) {
    report_cannot("open", path, "", errno);
    return platform::NO_FILE;
  }
  platform::FileInfo info;
  if (!platform::describe(file, info)) {
    const int error = errno;
    (void)platform::close(file);
    report_cannot("read", path, "", error);
    return platform::NO_FILE;
  }
  if (info.kind == platform::FileKind::directory) {
    (void)platform::close(file);
    report_cannot("read", path, "", EISDIR);
    return platform::NO_FILE;
  }
  if (info.kind != platform::FileKind::device) return file;
  // No error number says this: the device is there, it is just not a file
  // to look at (the system's ENODEV would read "No such device").
  (void)platform::close(file);
  name_fault(path, "a terminal or device, not a file");
  return platform::NO_FILE;
}

void name_fault(const char* path, const char* fault) {
  ErrorLine line;
  line.quoted(path).text(": ").text(fault).end();
}

constexpr char NO_HEADER[] = "not a condensed file: shorter than its 4-byte header";

// The length of `file` from its present position on, read into `block` to
// its end when it cannot seek; empty after a read failure.
std::optional<uint64_t> rest_of(platform::File file, uint64_t already_read,
                                uint8_t (&block)[transfer_block_size]) {
  if (const std::optional<uint64_t> end = platform::seek_to_end(file)) return end;
  uint64_t total = already_read;
  for (;;) {
    const platform::BlockRead got = platform::read_block(file, block, sizeof(block));
    total += got.count;
    if (got.failed) return std::nullopt;
    if (got.count < sizeof(block)) return total;
  }
}

// `path` as the list shows it: as it is when every byte can be shown so,
// else quoted as in an error line.
void put_name(char* line, size_t capacity, size_t& used, const char* path) {
  const NameQuoting quoting = platform::name_quoting();
  bool plain = true;
  for (const char* p = path; *p != '\0';) {
    const size_t shown =
        name_quoting_detail::shown_as_is(reinterpret_cast<const unsigned char*>(p), quoting);
    if (shown == 0) {
      plain = false;
      break;
    }
    p += shown;
  }
  const auto put = [&](char byte) {
    if (used + 1 < capacity) line[used++] = byte;
  };
  if (plain) {
    for (const char* p = path; *p != '\0'; ++p) put(*p);
  } else {
    quote_name(path, quoting, put);
  }
  put('\n');
  line[used] = '\0';
}

// Opens each file to look at and hands it to look(path, file), which closes
// it and tells whether the file passed; 1 when any did not, or could not be
// opened (open_to_look_at names those).
template <class Look>
int look_at_each(char** files, int count, bool stdio, Look look) {
  int status = EXIT_OK;
  for (int i = 0; i < count; ++i) {
    const platform::File file = open_to_look_at(files[i], stdio);
    if (file == platform::NO_FILE || !look(files[i], file)) status = EXIT_FAILED;
  }
  return status;
}

}  // namespace

std::string list_line(uint64_t stored, uint64_t expanded, const char* path) {
  // The share saved, as gzip shows it: negative when the file grew.
  const double saved = expanded == 0
                           ? 0.0
                           : 100.0 * (static_cast<double>(expanded) - static_cast<double>(stored)) /
                                 static_cast<double>(expanded);
  char line[1024];
  int length = std::snprintf(line, sizeof(line), "%12" PRIu64 "  %12" PRIu64 "  %5.1f%%  ", stored,
                             expanded, saved);
  size_t used = length > 0 ? static_cast<size_t>(length) : 0;
  put_name(line, sizeof(line), used, path);
  return line;
}

int list_files(char** files, int count, TransferStorage& storage, const LookOptions& options) {
  Console console;
  if (options.quiet) console.be_quiet();
  console.print("  compressed  uncompressed  ratio  name\n");
  const int status =
      look_at_each(files, count, options.stdio, [&](const char* path, platform::File file) {
        uint8_t header[header_size];
        const platform::BlockRead got = platform::read_block(file, header, sizeof(header));
        std::optional<uint64_t> stored;
        if (!got.failed && got.count == sizeof(header)) {
          stored = rest_of(file, got.count, storage.input_block);
        }
        const int error = errno;
        (void)platform::close(file);
        if (got.failed || (got.count == sizeof(header) && !stored)) {
          report_cannot("read", path, "", error);
          return false;
        }
        if (got.count < sizeof(header)) {
          name_fault(path, NO_HEADER);
          return false;
        }
        const std::string line = list_line(*stored, expanded_size(header), path);
        console.print(line.c_str());
        return true;
      });
  return console.failed() ? EXIT_FAILED : status;
}

int test_files(char** files, int count, TransferStorage& storage, const LookOptions& options) {
  return look_at_each(files, count, options.stdio, [&](const char* path, platform::File file) {
    FileSource source(file, std::nullopt);
    NowhereSink nowhere;
    const TransferResult result = expand_to(source, nowhere, std::nullopt, nullptr, &storage);
    const int error = errno;
    (void)platform::close(file);
    switch (result.end) {
      case TransferEnd::completed:
        return true;
      case TransferEnd::short_header:
        name_fault(path, NO_HEADER);
        break;
      case TransferEnd::read_failed:
        report_cannot("read", path, "", error);
        break;
      case TransferEnd::damaged_input:
        name_fault(path, "Compressed data is damaged: it runs past the length in its header");
        break;
      default:
        name_fault(path, "Compressed data is truncated");
        break;
    }
    return false;
  });
}

}  // namespace condense::cli
