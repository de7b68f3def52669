// Every expansion interface of the library, and the console tool, on streams
// cut short, limited or damaged: all hand out and count the same bytes (a
// correct prefix, or all that a damaged stream decodes to) and report the
// same error, whatever the pieces.
#include <condense/condense.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <condense/condense.hpp>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <sstream>

#include "format/header.hpp"
#include "support/api_pieces.hpp"
#include "support/item_stream.hpp"
#include "support/sample_files.hpp"
#include "support/scratch_file.h"
#include "support/test_support.hpp"
#include "support/tool_process.hpp"

namespace condense::testing::api {
namespace {

struct PrefixCase {
  std::string name;
  Bytes file;
  std::optional<uint64_t> limit;
  std::optional<Bytes> original;  // what the stream was made from, when known
  bool from_shared = false;       // `file` comes from the shared folder (empty when absent)
};

void PrintTo(const PrefixCase& prefix_case, std::ostream* out) {
  *out << prefix_case.name;
}

// The condensed alice29.txt from the shared folder, and the text itself; both
// empty when the folder is absent.
struct Alice {
  Bytes file;
  Bytes text;
};
Alice alice() {
  const std::optional<std::filesystem::path> shared = shared_dir();
  if (!shared) return {};
  return {read_file(*shared / "golden" / "canterbury" / "alice29.txt.cnd"),
          read_file(*shared / "corpus" / "canterbury" / "alice29.txt")};
}

std::vector<PrefixCase> prefix_cases() {
  // About 100 KB of text: the expanded bytes span several of the stream
  // interfaces' 64 KB blocks and many ring wraps.
  const Bytes text = sample_text(100000, 2024);
  const Bytes file = compress(text);
  const auto cut = [&file](size_t size) { return Bytes(file.begin(), file.begin() + size); };
  // 100 bytes "a" with the header lowered to 99: the last copy runs one byte
  // past the count.
  const Bytes run(100, 'a');
  Bytes run_lowered = compress(run);
  run_lowered[0] = 99;
  // A literal and a copy of 60 under a count of 2: the most a stream can
  // run past its count.
  const Bytes margin_run(2 + expand_margin, 'z');
  const Bytes margin_file = ItemWriter().literal('z').copy(60, 0).file(2);
  // One bit of the condensed alice29.txt flipped: the stream still decodes,
  // to other bytes, and its last copy ends 2 bytes past the count.
  const Alice golden = alice();
  Bytes flipped = golden.file;
  if (flipped.size() > 5000) flipped[5000] ^= 0x10;
  const auto known = [](const Bytes& bytes) {
    return bytes.empty() ? std::nullopt : std::optional<Bytes>(bytes);
  };
  return {
      {"whole_stream", file, {}, text},
      {"empty_input", {}, {}, {}},
      {"inside_the_header", cut(2), {}, text},
      {"right_after_the_header", cut(4), {}, text},
      {"one_byte_of_stream", cut(5), {}, text},
      {"in_the_middle", cut(file.size() / 2), {}, text},
      {"one_byte_short", cut(file.size() - 1), {}, text},
      {"one_zero_byte_after_a_count_of_124", {0x7c, 0, 0, 0, 0}, {}, {}},
      {"limit_below_the_header_count", file, text.size() - 1, text},
      {"limit_equal_to_the_header_count", file, text.size(), text},
      {"damaged_stream_runs_past_the_limit", run_lowered, 99, run},
      {"damaged_stream_runs_past_its_count_by_1", run_lowered, {}, run},
      {"damaged_stream_runs_past_its_count_by_59", margin_file, {}, margin_run},
      {"damaged_stream_meets_a_limit_above_its_output", margin_file, 2 + expand_margin, margin_run},
      {"alice29", golden.file, {}, known(golden.text), true},
      {"alice29_with_a_bit_flipped", flipped, {}, {}, true},
  };
}

// What the reference item decoder reads from the file, with the limit
// applied as the interface promises: refused at the header when it announces
// more, else stopped at the limit. A file shorter than the header gives
// nothing and is truncated.
Outcome expected_outcome(const PrefixCase& prefix_case) {
  const bool short_header = prefix_case.file.size() < format::HEADER_SIZE;
  const ItemExpansion reference =
      short_header ? ItemExpansion{{}, {}, true} : expand_items(prefix_case.file);
  Outcome outcome{reference.data, reference.data.size(),
                  reference.truncated ? CONDENSE_TRUNCATED_INPUT : CONDENSE_OK};
  // Only a damaged stream runs past its count.
  if (!short_header && reference.data.size() > format::load_header(prefix_case.file.data())) {
    outcome.status = CONDENSE_DAMAGED_INPUT;
  }
  const std::optional<uint64_t> limit = prefix_case.limit;
  if (limit && !short_header) {
    if (format::load_header(prefix_case.file.data()) > *limit) {
      return {{}, 0, CONDENSE_OUTPUT_LIMIT_EXCEEDED};
    }
    if (outcome.bytes.size() > *limit) {
      outcome.bytes.resize(*limit);
      outcome.counted = *limit;
      outcome.status = CONDENSE_OUTPUT_LIMIT_EXCEEDED;
    }
  }
  return outcome;
}

Outcome expand_stream_outcome(const Bytes& file, std::optional<uint64_t> limit) {
  std::stringstream in(text_of(file));
  std::stringstream out;
  Outcome outcome;
  std::optional<uint64_t> returned;
  try {
    returned = expand_stream(in, out, limit);
  } catch (const Exception& e) {
    outcome.status = static_cast<condense_status>(e.error());
  }
  const std::string written = out.str();
  outcome.bytes.assign(written.begin(), written.end());
  outcome.counted = returned.value_or(written.size());
  return outcome;
}

Bytes contents_of(std::FILE* file) {
  Bytes bytes;
  std::rewind(file);
  for (int ch; (ch = std::fgetc(file)) != EOF;) bytes.push_back(static_cast<uint8_t>(ch));
  return bytes;
}

Outcome expand_file_outcome(const Bytes& file, std::optional<uint64_t> limit) {
  std::FILE* in = scratch_file();
  std::FILE* out = scratch_file();
  EXPECT_TRUE(in && out);
  if (!in || !out) return {};
  if (!file.empty()) std::fwrite(file.data(), 1, file.size(), in);
  std::rewind(in);
  Outcome outcome;
  outcome.status = condense_expand_file(in, out, limit.value_or(CONDENSE_NO_LIMIT));
  outcome.counted = static_cast<uint64_t>(std::ftell(out));
  outcome.bytes = contents_of(out);
  std::fclose(in);
  std::fclose(out);
  return outcome;
}

// condense_expand has a capacity where the others have a limit, and reports
// running out of it as CONDENSE_OUTPUT_TOO_SMALL; without a limit the room is
// the most a stream can give, the count and 59 bytes.
Outcome one_shot_outcome(const Bytes& file, std::optional<uint64_t> limit) {
  uint64_t announced = 0;
  condense_expanded_size(file.data(), file.size(), &announced);
  Bytes room(static_cast<size_t>(limit.value_or(announced + 59)));
  Outcome outcome;
  size_t out_size = 0;
  outcome.status = condense_expand(file.data(), file.size(), room.data(), room.size(), &out_size);
  if (outcome.status == CONDENSE_OUTPUT_TOO_SMALL) outcome.status = CONDENSE_OUTPUT_LIMIT_EXCEEDED;
  outcome.counted = out_size;
  outcome.bytes.assign(room.begin(), room.begin() + static_cast<std::ptrdiff_t>(out_size));
  return outcome;
}

std::optional<condense_status> expand_error(const Bytes& file, std::optional<uint64_t> limit) {
  try {
    expand(file, limit);
  } catch (const Exception& e) {
    return static_cast<condense_status>(e.error());
  }
  return std::nullopt;
}

// Expanded by the whole-buffer expand() that appends, after three bytes the
// output held before, which must stay in front.
Outcome appending_outcome(const Bytes& file, std::optional<uint64_t> limit) {
  const Bytes before = {'o', 'l', 'd'};
  Bytes output = before;
  Outcome outcome;
  try {
    expand(file, output, limit);
  } catch (const Exception& e) {
    outcome.status = static_cast<condense_status>(e.error());
  }
  EXPECT_TRUE(std::equal(before.begin(), before.end(), output.begin()))
      << "the bytes held before were lost";
  outcome.bytes.assign(output.begin() + static_cast<std::ptrdiff_t>(before.size()), output.end());
  outcome.counted = outcome.bytes.size();
  return outcome;
}

struct Cutting {
  const char* name;
  size_t input;  // piece sizes; 0 is everything at once
  size_t output;
};
constexpr Cutting CUTTINGS[] = {{"whole", 0, 0},
                                {"1", 1, 1},
                                {"7", 7, 7},
                                {"4096", 4096, 4096},
                                {"1 in", 1, 0},
                                {"1 out", 0, 1},
                                {"7 in, 4096 out", 7, 4096}};

class ApiPrefix : public ::testing::TestWithParam<PrefixCase> {};

// Skips a case whose file comes from the shared folder when that is absent
// (a failure under CI).
#define SKIP_WITHOUT_SHARED(prefix_case) \
  if ((prefix_case).from_shared) {       \
    CONDENSE_REQUIRE_SHARED(shared);     \
    (void)shared;                        \
  }

// What expand_to hands its sink, and a source that reads from memory.
class CollectingSink : public Sink {
 public:
  bool write(std::span<const uint8_t> bytes) override {
    bytes_.insert(bytes_.end(), bytes.begin(), bytes.end());
    return true;
  }
  bool can_seek() override { return false; }
  bool rewrite_start(std::span<const uint8_t>) override { return false; }
  const Bytes& bytes() const { return bytes_; }

 private:
  Bytes bytes_;
};

class BytesSource : public Source {
 public:
  explicit BytesSource(const Bytes& bytes) : rest_(bytes) {}
  std::optional<uint64_t> reported_size() override { return std::nullopt; }
  Read read(std::span<uint8_t> buffer) override {
    const size_t count = std::min(buffer.size(), rest_.size());
    std::copy_n(rest_.begin(), count, buffer.begin());
    rest_ = rest_.subspan(count);
    return {count, false};
  }

 private:
  std::span<const uint8_t> rest_;
};

// How an expansion through expand_to ended: the bytes given to the sink,
// those it reports, and the error its end maps to.
Outcome transfer_outcome(const Bytes& file, std::optional<uint64_t> limit) {
  BytesSource source(file);
  CollectingSink sink;
  const TransferResult result = expand_to(source, sink, limit);
  Outcome outcome;
  outcome.bytes = sink.bytes();
  outcome.counted = result.bytes_out;
  const std::optional<Error> error = error_of(result.end);
  outcome.status = error ? static_cast<condense_status>(*error) : CONDENSE_OK;
  // A damaged stream ends in an end of its own, not in truncation's.
  EXPECT_EQ(result.end == TransferEnd::damaged_input, outcome.status == CONDENSE_DAMAGED_INPUT);
  return outcome;
}

TEST_P(ApiPrefix, EveryInterfaceHandsOutAndCountsTheSamePrefix) {
  const PrefixCase& prefix_case = GetParam();
  SKIP_WITHOUT_SHARED(prefix_case);
  const Outcome expected = expected_outcome(prefix_case);
  if (prefix_case.original) {
    ASSERT_LE(expected.bytes.size(), prefix_case.original->size());
    ASSERT_TRUE(
        std::equal(expected.bytes.begin(), expected.bytes.end(), prefix_case.original->begin()))
        << "the reference is not a prefix of the original";
  }
  const Bytes& file = prefix_case.file;
  const std::optional<uint64_t> limit = prefix_case.limit;
  for (const Cutting& cutting : CUTTINGS) {
    SCOPED_TRACE(cutting.name);
    EXPECT_EQ(
        expand_outcome(file, Pieces::fixed(cutting.input), Pieces::fixed(cutting.output), limit),
        expected)
        << "Expander";
    EXPECT_EQ(
        expand_outcome_c(file, Pieces::fixed(cutting.input), Pieces::fixed(cutting.output), limit),
        expected)
        << "condense_expander";
  }
  EXPECT_EQ(transfer_outcome(file, limit), expected) << "expand_to";
  EXPECT_EQ(expand_stream_outcome(file, limit), expected) << "expand_stream";
  EXPECT_EQ(expand_file_outcome(file, limit), expected) << "condense_expand_file";
  EXPECT_EQ(one_shot_outcome(file, limit), expected) << "condense_expand";
  EXPECT_EQ(appending_outcome(file, limit), expected) << "expand, appending";
  const std::optional<condense_status> error = expand_error(file, limit);
  EXPECT_EQ(error.value_or(CONDENSE_OK), expected.status) << "expand";
  if (!error) {
    EXPECT_TRUE(expand(file, limit) == expected.bytes);
  }
}

// The console tool, which takes no limit, leaves what it expanded in the
// output. A damaged stream is named after its every byte and dot.
class ToolPrefix : public ::testing::TestWithParam<PrefixCase> {};

TEST_P(ToolPrefix, TheConsoleToolWritesTheSamePrefix) {
  const PrefixCase& prefix_case = GetParam();
  SKIP_WITHOUT_SHARED(prefix_case);
  const Outcome expected = expected_outcome(prefix_case);
  TempDir dir;
  write_file(dir / "in", prefix_case.file);
  const ToolRun run = run_tool({"U", (dir / "in").string(), (dir / "out").string()});
  EXPECT_EQ(run.status, expected.status == CONDENSE_OK ? 0 : 1) << run.output;
  EXPECT_TRUE(read_file(dir / "out") == expected.bytes);
  if (expected.status == CONDENSE_DAMAGED_INPUT) {
    Expander expander;
    Bytes room(expected.bytes.size());
    expander.update(prefix_case.file, room);
    EXPECT_EQ(run.output,
              "Expanding\n" + std::string(expander.progress_marks(), '.') +
                  "\nCompressed data is damaged: it runs past the length in its header\n");
  }
}

std::vector<PrefixCase> cases_without_limit() {
  std::vector<PrefixCase> cases = prefix_cases();
  std::erase_if(cases, [](const PrefixCase& prefix_case) { return prefix_case.limit.has_value(); });
  return cases;
}

std::string name_of(const ::testing::TestParamInfo<PrefixCase>& info) {
  return info.param.name;
}

INSTANTIATE_TEST_SUITE_P(Cases, ApiPrefix, ::testing::ValuesIn(prefix_cases()), name_of);
INSTANTIATE_TEST_SUITE_P(Cases, ToolPrefix, ::testing::ValuesIn(cases_without_limit()), name_of);

bool starts_with(const Bytes& whole, const Bytes& prefix) {
  return whole.size() >= prefix.size() && std::equal(prefix.begin(), prefix.end(), whole.begin());
}

// The compressor side: told one byte fewer or more than it is given, the C++
// object and the C handle write the same bytes, count every one of them and
// fail the same way. What they wrote is the start of the condensed form of
// an input of the told size that begins with the bytes given.
TEST(ApiPrefixCompressor, SizeMismatchLeavesNoWrittenByteUncounted) {
  // About 100 KB of text: the expanded bytes span several of the stream
  // interfaces' 64 KB blocks and many ring wraps.
  const Bytes text = sample_text(100000, 2024);
  Bytes longer = text;
  longer.push_back('x');
  const Bytes shorter(text.begin(), text.end() - 1);
  for (const Bytes& told_input : {shorter, longer}) {
    const uint64_t told = told_input.size();
    for (const size_t piece : {size_t{7}, size_t{4096}}) {
      SCOPED_TRACE(::testing::Message() << "told " << told << ", pieces of " << piece);
      Compressor compressor(told);
      Bytes written;
      Bytes space(piece);
      std::span<const uint8_t> rest(text);
      std::optional<Error> error;
      try {
        for (;;) {
          const Progress progress =
              rest.empty() ? compressor.finish(space)
                           : compressor.update(rest.first(std::min(piece, rest.size())), space);
          rest = rest.subspan(progress.consumed);
          written.insert(written.end(), space.begin(), space.begin() + progress.produced);
          // Done early, the byte beyond the told size is still to be offered.
          if (progress.done && rest.empty()) break;
        }
      } catch (const Exception& e) {
        error = e.error();
      }
      EXPECT_EQ(error, Error::size_mismatch);
      EXPECT_EQ(compressor.bytes_out(), written.size());

      condense_compressor* stream = nullptr;
      ASSERT_EQ(condense_compressor_create(told, &stream), CONDENSE_OK);
      Bytes written_c;
      size_t taken = 0;
      condense_status status = CONDENSE_OK;
      for (int done = 0; status == CONDENSE_OK && !(done && taken == text.size());) {
        condense_io io{text.data() + taken, std::min(piece, text.size() - taken), space.data(),
                       space.size()};
        const size_t offered = io.avail_in;
        status = taken < text.size() ? condense_compressor_update(stream, &io, &done)
                                     : condense_compressor_finish(stream, &io, &done);
        taken += offered - io.avail_in;
        written_c.insert(written_c.end(), space.begin(),
                         space.begin() + static_cast<std::ptrdiff_t>(space.size() - io.avail_out));
      }
      condense_compressor_destroy(stream);
      EXPECT_EQ(status, CONDENSE_SIZE_MISMATCH);
      EXPECT_TRUE(written_c == written);
      EXPECT_TRUE(starts_with(compress(told_input), written));
    }
  }
}

}  // namespace
}  // namespace condense::testing::api
