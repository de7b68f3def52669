// The threads of the chunked modes: how many start (one per processor the
// process may run on for 0, none beyond the chunks of an input whose size is
// known), and a child of fork() that holds a compressor whose threads stayed
// in its parent. Linux only (/proc/self/task, sched_setaffinity, fork).
#if defined(__linux__)
#include <gtest/gtest.h>
#include <sched.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <iterator>
#include <thread>
#include <vector>

#include "api/mode_setting.hpp"
#include "api/processor_count.hpp"
#include "condense/condense.hpp"
#include "support/sample_files.hpp"
#include "support/test_support.hpp"

namespace condense::testing {
namespace {

size_t threads_of_this_process() {
  const std::filesystem::directory_iterator tasks("/proc/self/task");
  return static_cast<size_t>(std::distance(begin(tasks), end(tasks)));
}

// Narrows the calling thread to one processor of those it may use, for the
// scope; usable_processors() asks for that very thread.
class OneProcessor {
 public:
  OneProcessor() {
    CPU_ZERO(&before_);
    if (sched_getaffinity(0, sizeof(before_), &before_) != 0) return;
    cpu_set_t one;
    CPU_ZERO(&one);
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
      if (CPU_ISSET(cpu, &before_)) {
        CPU_SET(cpu, &one);
        break;
      }
    }
    narrowed_ = sched_setaffinity(0, sizeof(one), &one) == 0;
  }
  ~OneProcessor() {
    if (narrowed_) sched_setaffinity(0, sizeof(before_), &before_);
  }
  bool narrowed() const { return narrowed_; }

 private:
  cpu_set_t before_;
  bool narrowed_ = false;
};

// 0 threads is one per processor the process may use, not one per processor
// of the machine.
TEST(ThreadCounts, ZeroMeansTheProcessorsThisProcessMayUse) {
  const OneProcessor narrowed;
  if (!narrowed.narrowed()) GTEST_SKIP() << "the affinity cannot be set here";
  EXPECT_EQ(api::usable_processors(), 1u);
  const auto setting = api::chunked_setting({Mode::fast, 0});
  ASSERT_TRUE(setting.has_value());
  EXPECT_EQ(setting->threads, 1u);
}

// Threads start only where there are chunks for them: an input whose size is
// known, told to a Compressor or given as an open-ended first count, gets no
// more than its chunks; the placeholder count of an unknown length gets
// every thread asked for. Every mode takes up to max_threads, no more.
TEST(ThreadCounts, NoMoreThreadsThanTheKnownInputHasChunks) {
  constexpr uint64_t CHUNK = uint64_t{1} << 18;
  struct Case {
    const char* what;
    std::optional<uint32_t> open_count;  // else a Compressor told `size`
    uint64_t size;
    size_t started;
  };
  const std::vector<Case> cases = {
      {"open-ended, 35 KB expected", 35000u, 0, 0},
      {"open-ended, 0 bytes expected", 0u, 0, 0},
      {"open-ended, 3 chunks expected", static_cast<uint32_t>(3 * CHUNK), 0, 3},
      {"open-ended, the placeholder", static_cast<uint32_t>(max_input_size), 0, 4},
      {"told 35 KB", std::nullopt, 35000, 0},
      {"told 2 chunks and a byte", std::nullopt, 2 * CHUNK + 1, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const size_t before = threads_of_this_process();
    const Options options{Mode::fast, 4};
    Compressor compressor =
        c.open_count ? Compressor::open_ended(*c.open_count, options) : Compressor(c.size, options);
    // One thread parses on the caller's thread: none is started for it.
    EXPECT_EQ(threads_of_this_process() - before, c.started == 1 ? 0 : c.started);
  }
  for (const Mode mode : {Mode::exact, Mode::fast, Mode::best}) {
    SCOPED_TRACE(mode_name(mode));
    EXPECT_NO_THROW(Compressor(10, Options{mode, max_threads}));
    try {
      Compressor(10, Options{mode, max_threads + 1});
      ADD_FAILURE() << "a count above max_threads was taken";
    } catch (const Exception& e) {
      EXPECT_EQ(e.error(), Error::invalid_argument);
    }
  }
}

// What a forked child did with a compressor made before fork(): 0 when its
// calls were refused and it could be destroyed, 2 when a call went through.
int use_in_child(Compressor& compressor, const Bytes& data, bool expect_refusal) {
  std::vector<uint8_t> out(compress_bound(data.size()) * 2);
  try {
    const Progress progress = compressor.update(data, out);
    (void)progress;
    if (expect_refusal) return 2;
    while (!compressor.finish(out).done) {
    }
  } catch (const Exception& e) {
    if (!expect_refusal || e.error() != Error::invalid_argument) return 3;
  }
  return 0;
}

// The child of fork() ends whatever it does with a threaded compressor made
// before: its calls are refused (its threads are in the parent) and
// destroying it waits for nothing. One without threads works there as in
// the parent. The parent's compressor goes on unharmed.
TEST(ForkedChild, EndsWithACompressorWhoseThreadsStayedInTheParent) {
  const Bytes data = sample_text(300000, 9);
  for (const unsigned threads : {1u, 2u}) {
    SCOPED_TRACE(threads);
    Compressor compressor =
        Compressor::open_ended(static_cast<uint32_t>(max_input_size), {Mode::fast, threads});
    std::vector<uint8_t> head(16);
    (void)compressor.update(Bytes(data.begin(), data.begin() + 1000), head);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      int code = use_in_child(compressor, data, threads > 1);
      { Compressor gone = std::move(compressor); }
      ::_exit(code);
    }
    int status = -1;
    pid_t ended = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while ((ended = ::waitpid(child, &status, WNOHANG)) == 0 &&
           std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (ended == 0) {
      ::kill(child, SIGKILL);
      ::waitpid(child, &status, 0);
      FAIL() << "the child hung";
    }
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    // The parent's threads were never the child's to stop.
    std::vector<uint8_t> out(compress_bound(data.size()));
    size_t written = 0;
    const Bytes rest(data.begin() + static_cast<ptrdiff_t>(compressor.bytes_in()), data.end());
    std::span<const uint8_t> input(rest);
    while (!input.empty()) {
      const Progress p = compressor.update(input, std::span(out).subspan(written));
      input = input.subspan(p.consumed);
      written += p.produced;
    }
    for (;;) {
      const Progress p = compressor.finish(std::span(out).subspan(written));
      written += p.produced;
      if (p.done) break;
    }
    EXPECT_EQ(compressor.bytes_in(), data.size());
  }
}

}  // namespace
}  // namespace condense::testing
#endif
