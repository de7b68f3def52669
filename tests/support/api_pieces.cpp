// Piecewise drivers of the library's incremental interfaces.
#include "support/api_pieces.hpp"

#include <condense/condense.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <condense/condense.hpp>

#include "support/test_support.hpp"

namespace condense::testing::api {
namespace {

// Size of the output block, 65,536 bytes, and so the upper bound passed when an output piece is
// drawn.
constexpr size_t BLOCK = 1 << 16;

}  // namespace

namespace {

// One loop for condense::Compressor and condense::Expander: update() while
// input is left, then finish(), until done.
template <class Stream>
Bytes run_stream(Stream& stream, const Bytes& input_bytes, Pieces input, Pieces output) {
  Bytes result;
  Bytes space(BLOCK);
  // A view, not a copy: it shrinks from the front as the stream consumes.
  std::span<const uint8_t> rest(input_bytes);
  for (;;) {
    const std::span<uint8_t> out(space.data(), output.next(space.size()));
    Progress progress;
    if (!rest.empty()) {
      // The stream may consume less than it is offered. Only what it took is dropped, so the
      // remainder is offered again with a newly drawn piece size.
      progress = stream.update(rest.first(input.next(rest.size())), out);
      rest = rest.subspan(progress.consumed);
    } else {
      // Called repeatedly with fresh output pieces until the stream reports done. Empty input
      // comes here on the first turn.
      progress = stream.finish(out);
    }
    // `space` is reused by the next call, so the bytes must be copied out first.
    result.insert(result.end(), space.begin(), space.begin() + progress.produced);
    if (progress.done) break;
  }
  EXPECT_EQ(stream.bytes_out(), result.size());
  return result;
}

}  // namespace

Bytes compress_pieces(const Bytes& data, Pieces input, Pieces output) {
  // The total size is given before any data, and bytes_in() must have reached it by the end.
  Compressor compressor(data.size());
  const Bytes result = run_stream(compressor, data, input, output);
  EXPECT_EQ(compressor.bytes_in(), data.size());
  return result;
}

Bytes expand_pieces(const Bytes& file, Pieces input, Pieces output) {
  Expander expander;
  // Nothing is caught here, so an exception also discards the bytes gathered so far;
  // expand_outcome keeps them.
  return run_stream(expander, file, input, output);
}

namespace {

// One loop for both C handle kinds: `update` and `finish` are the handle's
// two calls, bound to it.
template <class Update, class Finish>
Bytes run_c_stream(const Bytes& input_bytes, Pieces input, Pieces output, Update update,
                   Finish finish) {
  Bytes result;
  Bytes space(BLOCK);
  size_t taken = 0;
  for (;;) {
    condense_io io{};
    // Kept because the call lowers avail_in: with 7 offered and 2 left over, `taken` grows by 5.
    const size_t in_size = input.next(input_bytes.size() - taken);
    io.next_in = input_bytes.data() + taken;
    io.avail_in = in_size;
    io.next_out = space.data();
    io.avail_out = output.next(space.size());
    const size_t out_size = io.avail_out;
    int done = 0;
    // Once all input is taken, finish() is called until it sets `done`.
    const condense_status status =
        taken < input_bytes.size() ? update(&io, &done) : finish(&io, &done);
    EXPECT_EQ(status, CONDENSE_OK) << condense_status_name(status);
    // Leaves without the partial result; the caller still goes on to destroy the handle.
    if (status != CONDENSE_OK) return {};
    taken += in_size - io.avail_in;
    result.insert(result.end(), space.begin(), space.begin() + (out_size - io.avail_out));
    if (done) break;
  }
  return result;
}

}  // namespace

Bytes compress_pieces_c(const Bytes& data, Pieces input, Pieces output) {
  condense_compressor* stream = nullptr;
  // EXPECT, since gtest's ASSERT macros can only be used in functions that return void.
  EXPECT_EQ(condense_compressor_create(data.size(), &stream), CONDENSE_OK);
  const Bytes result = run_c_stream(
      data, input, output,
      [stream](condense_io* io, int* done) { return condense_compressor_update(stream, io, done); },
      [stream](condense_io* io, int* done) {
        return condense_compressor_finish(stream, io, done);
      });
  condense_compressor_destroy(stream);
  return result;
}

Bytes expand_pieces_c(const Bytes& file, Pieces input, Pieces output) {
  condense_expander* stream = nullptr;
  EXPECT_EQ(condense_expander_create(CONDENSE_NO_LIMIT, &stream), CONDENSE_OK);
  const Bytes result = run_c_stream(
      file, input, output,
      [stream](condense_io* io, int* done) { return condense_expander_update(stream, io, done); },
      [stream](condense_io* io, int* done) { return condense_expander_finish(stream, io, done); });
  condense_expander_destroy(stream);
  return result;
}

// gtest finds this by argument-dependent lookup when it prints an Outcome, so it must stay in the
// namespace of that type.
void PrintTo(const Outcome& outcome, std::ostream* out) {
  *out << outcome.bytes.size() << " bytes, " << outcome.counted << " counted, "
       << condense_status_name(outcome.status);
}

// The bytes collected before an exception stay in the outcome. Whatever the throwing call wrote to
// `space` is not added, so the count check at the end also fails if that call raised bytes_out().
Outcome expand_outcome(const Bytes& file, Pieces input, Pieces output,
                       std::optional<uint64_t> limit) {
  Expander expander(limit);
  Outcome outcome;
  Bytes space(BLOCK);
  std::span<const uint8_t> rest(file);
  try {
    for (;;) {
      const std::span<uint8_t> out(space.data(), output.next(space.size()));
      const Progress progress = rest.empty()
                                    ? expander.finish(out)
                                    : expander.update(rest.first(input.next(rest.size())), out);
      rest = rest.subspan(progress.consumed);
      outcome.bytes.insert(outcome.bytes.end(), space.begin(), space.begin() + progress.produced);
      if (progress.done) break;
      // Without progress the next turn could repeat the same call forever, so this ends the loop
      // with a failure.
      if (progress.consumed == 0 && progress.produced == 0) {
        ADD_FAILURE() << "a call neither took, gave nor finished";
        break;
      }
    }
  } catch (const Exception& e) {
    // The cast relies on the C++ error values matching the C statuses, which lets outcomes of the
    // two interfaces be compared.
    outcome.status = static_cast<condense_status>(e.error());
  }
  outcome.counted = expander.bytes_out();
  EXPECT_EQ(outcome.counted, outcome.bytes.size()) << "bytes_out() against the Progress counts";
  return outcome;
}

Outcome expand_outcome_c(const Bytes& file, Pieces input, Pieces output,
                         std::optional<uint64_t> limit) {
  condense_expander* stream = nullptr;
  // An absent limit becomes CONDENSE_NO_LIMIT, since the C call has no optional argument.
  EXPECT_EQ(condense_expander_create(limit.value_or(CONDENSE_NO_LIMIT), &stream), CONDENSE_OK);
  Outcome outcome;
  Bytes space(BLOCK);
  size_t taken = 0;
  for (;;) {
    const size_t in_size = input.next(file.size() - taken);
    condense_io io{file.data() + taken, in_size, space.data(), output.next(space.size())};
    // The call changes `io` in place; this snapshot is what its movement, or lack of it on
    // failure, is measured against.
    const condense_io before = io;
    int done = 0;
    const condense_status status = taken < file.size()
                                       ? condense_expander_update(stream, &io, &done)
                                       : condense_expander_finish(stream, &io, &done);
    if (status != CONDENSE_OK) {
      EXPECT_TRUE(io.next_in == before.next_in && io.avail_in == before.avail_in &&
                  io.next_out == before.next_out && io.avail_out == before.avail_out)
          << "a call that fails moves io";
      EXPECT_EQ(done, 0);
      // Starts the repeated call from the same buffers even if the check above found them moved.
      // finish() must return the old status although update() may have been the call that failed.
      io = before;
      EXPECT_EQ(condense_expander_finish(stream, &io, &done), status) << "the handle stays failed";
      outcome.status = status;
      break;
    }
    // From 65,536 offered with 65,000 left, 536 bytes were given. The pointers must have moved by
    // the same amounts as the sizes.
    const size_t given = before.avail_out - io.avail_out;
    EXPECT_EQ(io.next_out, before.next_out + given);
    EXPECT_EQ(io.next_in, before.next_in + (before.avail_in - io.avail_in));
    taken += before.avail_in - io.avail_in;
    outcome.bytes.insert(outcome.bytes.end(), space.begin(), space.begin() + given);
    if (done) break;
    if (given == 0 && io.avail_in == before.avail_in) {
      ADD_FAILURE() << "a call neither took, gave nor finished";
      break;
    }
  }
  condense_expander_destroy(stream);
  // Derived from the movement of `io`, not asked of the handle, so it equals the byte count by
  // construction.
  outcome.counted = outcome.bytes.size();
  return outcome;
}

std::vector<std::string> stored_names() {
  namespace fs = std::filesystem;
  std::vector<std::string> names;
  const auto shared = shared_dir();
  if (!shared) return names;
  const fs::path golden = *shared / "golden";
  for (const auto& entry : fs::recursive_directory_iterator(golden)) {
    // Files directly under golden are left out: golden/a.cnd is skipped, golden/SET/a.cnd becomes
    // SET/a.cnd.
    if (entry.path().extension() == ".cnd" && entry.path().parent_path() != golden) {
      names.push_back(fs::relative(entry.path(), golden).string());
    }
  }
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace condense::testing::api
