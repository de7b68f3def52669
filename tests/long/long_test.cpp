// Runs of the console tool at the top of the count range, each moving about
// 4 GiB: the largest input condensed and expanded back, a final copy that
// carries the count past 2^32 - 1, and a pipe that never ends. Data is
// streamed through pipes and sparse files, never held in memory. Each test
// prints how long its tool runs took.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "engine/bit_writer.hpp"
#include "engine/position_code.hpp"
#include "engine/symbol_model.hpp"
#include "format/constants.hpp"
#include "format/header.hpp"
#include "support/test_support.hpp"
#include "support/tool_process.hpp"

namespace condense::testing {
namespace {

constexpr uint64_t LARGEST_COUNT = 0xFFFFFFFFu;

// The SHA-256 of what is written to it, by the system's sha256sum.
class ExternalHash {
 public:
  explicit ExternalHash(const std::string& digest_path) : digest_path_(digest_path) {
    pipe_ = ::popen(("sha256sum > '" + digest_path + "'").c_str(), "w");
    if (pipe_ == nullptr) throw std::runtime_error("cannot start sha256sum");
  }
  void add(const uint8_t* data, size_t size) {
    if (std::fwrite(data, 1, size, pipe_) != size) throw std::runtime_error("sha256sum stopped");
    length_ += size;
  }
  // The digest's 64 hexadecimal digits.
  std::string finish() {
    if (::pclose(pipe_) != 0) throw std::runtime_error("sha256sum failed");
    pipe_ = nullptr;
    const Bytes line = read_file(digest_path_);
    return std::string(line.begin(), line.begin() + 64);
  }
  uint64_t length() const { return length_; }

 private:
  std::string digest_path_;
  FILE* pipe_ = nullptr;
  uint64_t length_ = 0;
};

std::string digest_of_zero_bytes(uint64_t count, const std::string& scratch) {
  ExternalHash hash(scratch);
  static const uint8_t ZEROS[1 << 16] = {};
  for (uint64_t left = count; left != 0;) {
    const size_t piece = left < sizeof(ZEROS) ? static_cast<size_t>(left) : sizeof(ZEROS);
    hash.add(ZEROS, piece);
    left -= piece;
  }
  return hash.finish();
}

void make_sparse_file(const std::filesystem::path& path, uint64_t size) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::ftruncate(fd, static_cast<off_t>(size)), 0);
  ::close(fd);
}

double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// 2^32 - 1 zero bytes, the largest input the header can describe, condense
// and expand back: 4194304 dots each way, the totals at full width, and the
// expanded stream equal in length and SHA-256 to the input.
TEST(LongRuns, LargestInputRoundTrips) {
  TempDir dir;
  make_sparse_file(dir / "zeros", LARGEST_COUNT);

  auto start = std::chrono::steady_clock::now();
  const ToolRun condensed = run_tool({"S", (dir / "zeros").string(), (dir / "zeros.cnd").string()});
  const double condense_seconds = seconds_since(start);
  ASSERT_EQ(condensed.status, 0);
  const uint64_t file_size = std::filesystem::file_size(dir / "zeros.cnd");
  const std::string output_count = std::to_string(file_size - 4);
  EXPECT_EQ(condensed.output,
            "Condensing\n" + std::string(4194304, '.') + "\nINPUT : 4294967295 bytes\nOUTPUT: " +
                std::string(output_count.size() < 7 ? 7 - output_count.size() : 0, ' ') +
                output_count + " bytes\n");
  {
    std::FILE* file = std::fopen((dir / "zeros.cnd").c_str(), "rb");
    ASSERT_NE(file, nullptr);
    uint8_t header[4];
    ASSERT_EQ(std::fread(header, 1, 4, file), 4u);
    std::fclose(file);
    EXPECT_EQ(format::load_header(header), LARGEST_COUNT);
  }

  ExternalHash hash((dir / "expanded.sha256").string());
  ToolProcess expand;
  expand.args = {"U", (dir / "zeros.cnd").string(), "/dev/fd/3"};
  expand.collect_fd3 = true;
  expand.fd3_sink = [&](const uint8_t* data, size_t size) { hash.add(data, size); };
  start = std::chrono::steady_clock::now();
  const ToolOutcome expanded = run_tool_process(expand);
  const double expand_seconds = seconds_since(start);
  EXPECT_EQ(expanded.status, 0);
  EXPECT_EQ(expanded.console, "Expanding\n" + std::string(4194304, '.') + ".\n");
  EXPECT_EQ(hash.length(), LARGEST_COUNT);
  EXPECT_EQ(hash.finish(),
            digest_of_zero_bytes(LARGEST_COUNT, (dir / "reference.sha256").string()));

  std::cout << "condense S of 4294967295 zero bytes: " << condense_seconds << " s, " << file_size
            << " bytes out\n"
            << "condense U back into a pipe (hashed on the way): " << expand_seconds << " s\n";
  RecordProperty("condense_seconds", std::to_string(condense_seconds));
  RecordProperty("expand_seconds", std::to_string(expand_seconds));
}

// A count of 2^32 - 1 over a stream of one literal and then copies of 60
// bytes: the copy that reaches the count ends 46 bytes past it, past 2^32 - 1.
// Like every final copy it is completed in full (the count is never more than
// 59 bytes short of the output), and its dot is the one for 2^32; no stream
// the compressor writes runs past its count, so the run then names the damage
// and ends with status 1.
TEST(LongRuns, FinalCopyPastTheLargestCountIsCompletedInFull) {
  TempDir dir;
  const uint64_t copies = (LARGEST_COUNT - 1 + 59) / 60;  // until 1 + 60 * copies >= count
  const uint64_t produced = 1 + 60 * copies;
  ASSERT_EQ(produced, LARGEST_COUNT + 46);
  {
    std::FILE* file = std::fopen((dir / "over.cnd").c_str(), "wb");
    ASSERT_NE(file, nullptr);
    uint8_t header[format::HEADER_SIZE];
    format::store_header(static_cast<uint32_t>(LARGEST_COUNT), header);
    std::fwrite(header, 1, sizeof(header), file);
    auto model = std::make_unique<engine::SymbolModel>();
    model->reset_model();
    std::vector<uint8_t> buffer(1 << 20);
    engine::BitWriter writer;
    writer.reset(buffer.data());
    const auto spill = [&] {
      std::fwrite(buffer.data(), 1, static_cast<size_t>(writer.output() - buffer.data()), file);
      writer.set_output(buffer.data());
    };
    model->encode_symbol(writer, 0);
    for (uint64_t i = 0; i < copies; ++i) {
      model->encode_symbol(writer, format::copy_symbol(format::MAX_MATCH));
      engine::encode_position(writer, 0);
      if (writer.output() - buffer.data() > static_cast<long>(buffer.size()) - 64) spill();
    }
    writer.flush();
    spill();
    ASSERT_EQ(std::fclose(file), 0);
  }

  uint64_t length = 0;
  bool all_zero = true;
  ToolProcess expand;
  expand.args = {"U", (dir / "over.cnd").string(), "/dev/fd/3"};
  expand.collect_fd3 = true;
  expand.fd3_sink = [&](const uint8_t* data, size_t size) {
    for (size_t i = 0; i < size; ++i) all_zero &= data[i] == 0;
    length += size;
  };
  const auto start = std::chrono::steady_clock::now();
  const ToolOutcome expanded = run_tool_process(expand);
  const double seconds = seconds_since(start);
  EXPECT_EQ(expanded.status, 1);
  EXPECT_EQ(length, produced);
  EXPECT_TRUE(all_zero);
  EXPECT_EQ(expanded.console,
            "Expanding\n" + std::string(4194305, '.') +
                "\nCompressed data is damaged: it runs past the length in its header\n");
  std::cout << "condense U of a stream that ends 46 bytes past 2^32 - 1: " << seconds << " s\n";
}

// A pipe that never ends: condensing stops once it has read more than
// 2^32 - 1 bytes, with "Input is too large" and status 1.
TEST(LongRuns, EndlessPipeInputIsTooLarge) {
  TempDir dir;
  ASSERT_EQ(::mkfifo((dir / "endless").c_str(), 0600), 0);
  const pid_t writer = ::fork();
  ASSERT_GE(writer, 0);
  if (writer == 0) {
    ::signal(SIGPIPE, SIG_DFL);
    const int fd = ::open((dir / "endless").c_str(), O_WRONLY);
    static const uint8_t ZEROS[1 << 16] = {};
    while (fd >= 0 && ::write(fd, ZEROS, sizeof(ZEROS)) > 0) {
    }
    ::_exit(0);
  }
  const auto start = std::chrono::steady_clock::now();
  const ToolRun run = run_tool({"S", (dir / "endless").string(), (dir / "out.cnd").string()});
  const double seconds = seconds_since(start);
  finish_writer(writer);
  EXPECT_EQ(run.status, 1);
  const std::string tail = "\nInput is too large\n";
  ASSERT_GE(run.output.size(), tail.size());
  EXPECT_EQ(run.output.substr(run.output.size() - tail.size()), tail);
  EXPECT_EQ(run.output.rfind("Condensing\n", 0), 0u);
  std::cout << "condense S of an endless pipe, until refused: " << seconds << " s\n";
}

}  // namespace
}  // namespace condense::testing
