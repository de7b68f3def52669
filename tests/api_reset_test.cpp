// Expanders reset and used again: after a stream that ended, failed or was
// left half-way, the next stream expands as it does on a new object, in the
// memory the object already has.
#include <condense/condense.h>
#include <gtest/gtest.h>

#include <condense/condense.hpp>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "support/failing_allocator.hpp"
#include "support/test_support.hpp"

namespace condense::testing {
namespace {

Bytes text(size_t lines, const std::string& word) {
  std::string out;
  for (size_t n = 0; n < lines; ++n) out += word + " " + std::to_string(n * 7919 % 1000) + "\n";
  return bytes_of(out);
}

// What a run of one stream gave: its bytes, counts and the error it ended on.
struct Outcome {
  Bytes out;
  std::optional<Error> error;
  uint64_t bytes_in = 0;
  uint64_t bytes_out = 0;
  uint64_t marks = 0;
  bool operator==(const Outcome&) const = default;
};

// How the stream before the reset ends.
struct Ending {
  const char* name;
  Bytes stream;
  std::optional<uint64_t> limit;
  bool finish;      // the end of input declared
  bool call_after;  // one more update() after the stream ended
};

std::vector<Ending> endings() {
  const Bytes whole = compress(text(3000, "first"));
  const Bytes cut(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(whole.size() / 2));
  // 100 bytes "a" under a count of 99: the last copy runs a byte past it.
  Bytes damaged = compress(bytes_of(std::string(100, 'a')));
  damaged[0] = 99;
  return {
      {"complete", whole, std::nullopt, true, false},
      {"truncated", cut, std::nullopt, true, false},
      {"damaged", damaged, std::nullopt, true, false},
      {"over the limit", whole, 100, true, false},
      {"called after the end", whole, std::nullopt, true, true},
      {"left half-way", cut, std::nullopt, false, false},
  };
}

Outcome run(Expander& expander, std::span<const uint8_t> stream, bool finish, bool call_after) {
  Outcome outcome;
  Bytes buffer(1 << 20);
  size_t total = 0;
  try {
    Progress progress = expander.update(stream, buffer);
    total += progress.produced;
    while (finish && !progress.done) {
      progress = expander.finish(std::span(buffer).subspan(total));
      total += progress.produced;
    }
    if (call_after) expander.update(stream, std::span(buffer).subspan(total));
  } catch (const Exception& e) {
    outcome.error = e.error();
  }
  outcome.out.assign(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(total));
  outcome.bytes_in = expander.bytes_in();
  outcome.bytes_out = expander.bytes_out();
  outcome.marks = expander.progress_marks();
  return outcome;
}

// The next streams: one that expands, and one over the limit given at reset.
const Bytes& next_stream() {
  static const Bytes stream = compress(text(5000, "second"));
  return stream;
}

TEST(ApiReset, AResetExpanderExpandsTheNextStreamAsANewOne) {
  for (const Ending& ending : endings()) {
    for (const std::optional<uint64_t> next_limit : {std::optional<uint64_t>{}, {1000}}) {
      SCOPED_TRACE(std::string(ending.name) + (next_limit ? ", then a limit" : ""));
      Expander fresh(next_limit);
      const Outcome expected = run(fresh, next_stream(), true, false);
      ASSERT_EQ(expected.error.has_value(), next_limit.has_value());

      Expander used(ending.limit);
      run(used, ending.stream, ending.finish, ending.call_after);
      used.reset(next_limit);
      EXPECT_EQ(run(used, next_stream(), true, false), expected);

      // On the caller's storage, the reset and the next stream allocate
      // nothing: every operator new fails while they run. (An error does:
      // Exception is a std::runtime_error, whose message is allocated, so
      // the stream over the limit runs with the heap.)
      auto storage = std::make_unique<EngineStorage>();
      Expander placed(ending.limit, *storage);
      run(placed, ending.stream, ending.finish, ending.call_after);
      Bytes buffer(1 << 20);
      size_t total = 0;
      std::optional<Error> error;
      {
        std::optional<FailingAllocations> no_heap;
        if (!next_limit) no_heap.emplace();
        placed.reset(next_limit);
        try {
          Progress progress = placed.update(next_stream(), buffer);
          total += progress.produced;
          while (!progress.done) {
            progress = placed.finish(std::span(buffer).subspan(total));
            total += progress.produced;
          }
        } catch (const Exception& e) {
          error = e.error();
        }
      }
      const Outcome again{
          Bytes(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(total)), error,
          placed.bytes_in(), placed.bytes_out(), placed.progress_marks()};
      EXPECT_EQ(again, expected);
    }
  }
}

TEST(ApiReset, AMovedFromExpanderCannotBeReset) {
  Expander expander;
  Expander taken(std::move(expander));
  EXPECT_THROW(expander.reset(), Exception);  // NOLINT(bugprone-use-after-move)
  taken.reset();
}

// The C handle: reset after each ending gives the bytes and statuses of a
// new handle, and no longer repeats the error it held.
struct CRun {
  Bytes out;
  condense_status status = CONDENSE_OK;
  bool operator==(const CRun&) const = default;
};

CRun run_c(condense_expander* stream, std::span<const uint8_t> in, bool finish, bool call_after) {
  CRun result;
  Bytes buffer(1 << 20);
  condense_io io{in.data(), in.size(), buffer.data(), buffer.size()};
  int done = 0;
  result.status = condense_expander_update(stream, &io, &done);
  while (result.status == CONDENSE_OK && finish && !done) {
    result.status = condense_expander_finish(stream, &io, &done);
  }
  if (result.status == CONDENSE_OK && call_after) {
    result.status = condense_expander_update(stream, &io, &done);
  }
  result.out.assign(buffer.data(), io.next_out);
  return result;
}

TEST(ApiReset, AResetCHandleExpandsTheNextStreamAsANewOne) {
  condense_expander* fresh = nullptr;
  ASSERT_EQ(condense_expander_create(CONDENSE_NO_LIMIT, &fresh), CONDENSE_OK);
  const CRun expected = run_c(fresh, next_stream(), true, false);
  condense_expander_destroy(fresh);
  ASSERT_EQ(expected.status, CONDENSE_OK);
  for (const Ending& ending : endings()) {
    SCOPED_TRACE(ending.name);
    condense_expander* used = nullptr;
    ASSERT_EQ(condense_expander_create(ending.limit.value_or(CONDENSE_NO_LIMIT), &used),
              CONDENSE_OK);
    run_c(used, ending.stream, ending.finish, ending.call_after);
    ASSERT_EQ(condense_expander_reset(used, CONDENSE_NO_LIMIT), CONDENSE_OK);
    EXPECT_EQ(run_c(used, next_stream(), true, false), expected);
    condense_expander_destroy(used);
  }
  EXPECT_EQ(condense_expander_reset(nullptr, CONDENSE_NO_LIMIT), CONDENSE_INVALID_ARGUMENT);
}

}  // namespace
}  // namespace condense::testing
