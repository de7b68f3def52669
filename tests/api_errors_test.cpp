// Every error of the library interface, each produced by the smallest case
// that shows it, in C++ (thrown) and in C (returned).
#include <condense/condense.h>
#include <gtest/gtest.h>

#include <climits>
#include <condense/condense.hpp>
#include <cstdio>
#include <set>
#include <sstream>
#include <streambuf>

#include "support/failing_allocator.hpp"
#include "support/test_support.hpp"

namespace condense::testing {
namespace {

static_assert(static_cast<int>(Error::truncated_input) == CONDENSE_TRUNCATED_INPUT);
static_assert(static_cast<int>(Error::output_too_small) == CONDENSE_OUTPUT_TOO_SMALL);
static_assert(static_cast<int>(Error::input_too_large) == CONDENSE_INPUT_TOO_LARGE);
static_assert(static_cast<int>(Error::output_limit_exceeded) == CONDENSE_OUTPUT_LIMIT_EXCEEDED);
static_assert(static_cast<int>(Error::io_error) == CONDENSE_IO_ERROR);
static_assert(static_cast<int>(Error::invalid_argument) == CONDENSE_INVALID_ARGUMENT);
static_assert(static_cast<int>(Error::size_mismatch) == CONDENSE_SIZE_MISMATCH);
static_assert(static_cast<int>(Error::out_of_memory) == CONDENSE_OUT_OF_MEMORY);
static_assert(static_cast<int>(Error::damaged_input) == CONDENSE_DAMAGED_INPUT);

// Runs `call` and returns the code of the condense::Exception it throws.
template <class Call>
std::optional<Error> thrown_by(Call call) {
  try {
    call();
  } catch (const Exception& e) {
    return e.error();
  }
  return std::nullopt;
}

// 1500 bytes of text with repeats: several items, copies and literals.
Bytes sample() {
  std::string text;
  for (int i = 0; text.size() < 1500; ++i) text += "line " + std::to_string(i % 37) + " of many\n";
  text.resize(1500);
  return bytes_of(text);
}

// The library linked is the one the headers describe, in both languages.
TEST(ApiVersion, LinkedLibraryMatchesTheHeaders) {
  const std::string expected = std::to_string(CONDENSE_VERSION_MAJOR) + "." +
                               std::to_string(CONDENSE_VERSION_MINOR) + "." +
                               std::to_string(CONDENSE_VERSION_PATCH);
  EXPECT_EQ(expected, CONDENSE_VERSION_STRING);
  EXPECT_EQ(version(), expected);
  EXPECT_EQ(std::string(condense_version()), expected);
  // The number orders as the versions do, and is the linked library's.
  static_assert(CONDENSE_VERSION_NUMBER == CONDENSE_VERSION_MAJOR * 10000 +
                                               CONDENSE_VERSION_MINOR * 100 +
                                               CONDENSE_VERSION_PATCH);
  EXPECT_EQ(condense_version_number(), unsigned{CONDENSE_VERSION_NUMBER});
}

TEST(ApiErrors, NamesAreDistinctAndAgreeBetweenCAndCxx) {
  std::set<std::string> names;
  // The statuses are listed by value up to the count, with no gap.
  for (int code = CONDENSE_TRUNCATED_INPUT; code < CONDENSE_STATUS_COUNT; ++code) {
    const std::string name = condense_status_name(static_cast<condense_status>(code));
    EXPECT_EQ(name, error_name(static_cast<Error>(code)));
    EXPECT_NE(name, "unknown error") << code;
    names.insert(name);
  }
  EXPECT_EQ(names.size(), size_t{CONDENSE_STATUS_COUNT} - 1);
  EXPECT_STREQ(condense_status_name(CONDENSE_OK), "ok");
  // Any int is a status value, also in C++: the name of one outside the list
  // is well defined.
  for (const int code : {-1, CONDENSE_STATUS_COUNT, 99, INT_MAX}) {
    EXPECT_STREQ(condense_status_name(static_cast<condense_status>(code)), "unknown error");
  }
  EXPECT_STREQ(Exception(Error::truncated_input).what(), "truncated input");
  EXPECT_STREQ(Exception(Error::damaged_input).what(), "damaged input");
}

TEST(ApiErrors, OutputBufferOneByteTooSmall) {
  const Bytes data = sample();
  const Bytes file = compress(data);
  Bytes out(file.size());
  size_t out_size = 99;
  EXPECT_EQ(condense_compress(data.data(), data.size(), out.data(), file.size() - 1, &out_size),
            CONDENSE_OUTPUT_TOO_SMALL);
  EXPECT_EQ(out_size, 0u);
  EXPECT_EQ(condense_compress(data.data(), data.size(), out.data(), file.size(), &out_size),
            CONDENSE_OK);
  EXPECT_EQ(out_size, file.size());
  EXPECT_TRUE(out == file);

  Bytes back(data.size());
  EXPECT_EQ(condense_expand(file.data(), file.size(), back.data(), data.size() - 1, &out_size),
            CONDENSE_OUTPUT_TOO_SMALL);
  EXPECT_EQ(out_size, 0u) << "a header announcing more than the room writes nothing";
  EXPECT_EQ(condense_expand(file.data(), file.size(), back.data(), data.size(), &out_size),
            CONDENSE_OK);
  EXPECT_TRUE(back == data);
}

TEST(ApiErrors, CompressedBufferOneByteShortIsTruncated) {
  const Bytes data = sample();
  Bytes file = compress(data);
  file.pop_back();
  EXPECT_EQ(thrown_by([&] { expand(file); }), Error::truncated_input);

  // What is written before the point of truncation is a correct prefix.
  Bytes back(data.size());
  size_t out_size = 0;
  EXPECT_EQ(condense_expand(file.data(), file.size(), back.data(), back.size(), &out_size),
            CONDENSE_TRUNCATED_INPUT);
  EXPECT_GT(out_size, 0u);
  EXPECT_LT(out_size, data.size());
  EXPECT_TRUE(std::equal(back.begin(), back.begin() + out_size, data.begin()));

  // The Expander hands out the rest of that prefix at finish, and the call
  // after reports the truncation, as does every later call.
  Expander expander;
  Bytes space(4096);
  const Progress fed = expander.update(file, space);
  EXPECT_FALSE(fed.done);
  const Progress last = expander.finish(std::span(space).subspan(fed.produced));
  EXPECT_FALSE(last.done);
  EXPECT_EQ(fed.produced + last.produced, out_size);
  EXPECT_EQ(expander.bytes_out(), out_size);
  EXPECT_EQ(thrown_by([&] { expander.finish(space); }), Error::truncated_input);
  EXPECT_EQ(thrown_by([&] { expander.finish(space); }), Error::truncated_input);
  EXPECT_EQ(thrown_by([&] { expander.update(file, space); }), Error::truncated_input);
}

TEST(ApiErrors, HeaderOfFewerThanFourBytesIsTruncated) {
  const Bytes file = compress(sample());
  for (size_t size = 0; size < 4; ++size) {
    SCOPED_TRACE(size);
    const std::span<const uint8_t> part(file.data(), size);
    EXPECT_EQ(thrown_by([&] { expand(part); }), Error::truncated_input);
    EXPECT_EQ(thrown_by([&] { expanded_size(part); }), Error::truncated_input);
    uint8_t out[1];
    size_t out_size = 0;
    EXPECT_EQ(condense_expand(file.data(), size, out, sizeof(out), &out_size),
              CONDENSE_TRUNCATED_INPUT);
  }
}

TEST(ApiErrors, LimitOneByteBelowTheHeaderCount) {
  const Bytes data = sample();
  const Bytes file = compress(data);
  EXPECT_EQ(thrown_by([&] { expand(file, data.size() - 1); }), Error::output_limit_exceeded);
  EXPECT_TRUE(expand(file, data.size()) == data);

  // Refused as soon as the header is in, before any byte is written.
  Expander expander(data.size() - 1);
  Bytes space(data.size());
  EXPECT_EQ(thrown_by([&] { expander.update(file, space); }), Error::output_limit_exceeded);
  EXPECT_EQ(expander.bytes_out(), 0u);

  condense_expander* stream = nullptr;
  ASSERT_EQ(condense_expander_create(data.size() - 1, &stream), CONDENSE_OK);
  condense_io io{file.data(), file.size(), space.data(), space.size()};
  EXPECT_EQ(condense_expander_update(stream, &io, nullptr), CONDENSE_OUTPUT_LIMIT_EXCEEDED);
  EXPECT_EQ(io.avail_out, space.size());
  condense_expander_destroy(stream);
}

// A header announcing 2^32 - 1 bytes in front of a few bytes of stream: the
// input cannot back that much, so expand() neither reserves it nor writes it.
TEST(ApiErrors, HostileHeaderCountCostsNoMoreMemoryThanItsInputBacks) {
  Bytes file = compress(sample());
  file.resize(40);
  file[0] = file[1] = file[2] = file[3] = 0xFF;
  std::optional<Error> error;
  size_t largest = 0;
  {
    LargestAllocation recorder;
    error = thrown_by([&] { expand(file); });
    largest = recorder.bytes();
  }
  EXPECT_EQ(error, Error::truncated_input);
  EXPECT_LT(largest, size_t{1} << 20);
  // The room the library tells every binding to set aside up front, alike in
  // both interfaces, saturated rather than wrapped for a huge input.
  for (const size_t size : {size_t{0}, size_t{40}, SIZE_MAX / 8 - 8, SIZE_MAX / 8, SIZE_MAX}) {
    SCOPED_TRACE(size);
    EXPECT_EQ(condense_expand_room(size), expand_room(size));
    EXPECT_EQ(expand_room(size), size <= (SIZE_MAX - 64) / 8 ? 8 * size + 64 : SIZE_MAX);
  }
}

// 100 bytes "a" code as a literal and two copies, the last one of 39 bytes.
// With the header lowered to 99 that copy runs one byte past the count: the
// stream makes 100 bytes and is damaged, and a limit of 99 stops it at the
// limit before the damage shows.
TEST(ApiErrors, DamagedStreamRunningPastItsCountMeetsTheLimit) {
  const Bytes data(100, 'a');
  Bytes file = compress(data);
  file[0] = 99;
  EXPECT_EQ(thrown_by([&] { expand(file); }), Error::damaged_input);
  EXPECT_EQ(thrown_by([&] { expand(file, 99); }), Error::output_limit_exceeded);
  Bytes out(99);
  size_t out_size = 0;
  EXPECT_EQ(condense_expand(file.data(), file.size(), out.data(), out.size(), &out_size),
            CONDENSE_OUTPUT_TOO_SMALL);
  EXPECT_EQ(out_size, 99u);
}

TEST(ApiErrors, CompressorFinishedWithTheWrongCount) {
  const Bytes data = sample();
  Bytes space(4096);
  {
    Compressor compressor(data.size());
    compressor.update(std::span(data).first(data.size() - 1), space);
    EXPECT_EQ(thrown_by([&] { compressor.finish(space); }), Error::size_mismatch);
    EXPECT_EQ(thrown_by([&] { compressor.finish(space); }), Error::size_mismatch);
  }
  {
    Compressor compressor(data.size() - 1);
    EXPECT_EQ(thrown_by([&] { compressor.update(data, space); }), Error::size_mismatch);
  }
  condense_compressor* stream = nullptr;
  ASSERT_EQ(condense_compressor_create(data.size() + 1, &stream), CONDENSE_OK);
  condense_io io{data.data(), data.size(), space.data(), space.size()};
  EXPECT_EQ(condense_compressor_update(stream, &io, nullptr), CONDENSE_OK);
  EXPECT_EQ(io.avail_in, 0u);
  int done = 1;
  EXPECT_EQ(condense_compressor_finish(stream, &io, &done), CONDENSE_SIZE_MISMATCH);
  EXPECT_EQ(done, 0);
  condense_compressor_destroy(stream);
}

TEST(ApiErrors, InputTooLarge) {
  const uint64_t too_large = max_input_size + 1;
  EXPECT_EQ(thrown_by([&] { Compressor compressor(too_large); }), Error::input_too_large);
  EXPECT_NO_THROW(Compressor compressor(max_input_size));
  condense_compressor* stream = nullptr;
  EXPECT_EQ(condense_compressor_create(too_large, &stream), CONDENSE_INPUT_TOO_LARGE);
  EXPECT_EQ(stream, nullptr);
  EXPECT_EQ(condense_compress_bound(static_cast<size_t>(too_large)), 0u);
  EXPECT_GT(condense_compress_bound(static_cast<size_t>(max_input_size)), max_input_size);
  // The size is refused before a byte of the input is read.
  const uint8_t one = 0;
  uint8_t out[16];
  size_t out_size = 0;
  EXPECT_EQ(condense_compress(&one, static_cast<size_t>(too_large), out, sizeof(out), &out_size),
            CONDENSE_INPUT_TOO_LARGE);
}

// A stream buffer that accepts `room` bytes and then fails every write.
class FullBuffer : public std::streambuf {
 public:
  explicit FullBuffer(size_t room) : room_(room) {}

 protected:
  int_type overflow(int_type ch) override {
    if (room_ == 0) return traits_type::eof();
    --room_;
    return traits_type::not_eof(ch);
  }

 private:
  size_t room_;
};

// A stream buffer with data but no way to seek.
class UnseekableBuffer : public std::streambuf {
 public:
  explicit UnseekableBuffer(Bytes data) : data_(std::move(data)) {
    char* begin = reinterpret_cast<char*>(data_.data());
    setg(begin, begin, begin + data_.size());
  }

 private:
  Bytes data_;
};

TEST(ApiErrors, FailedReadsAndWritesAreIoErrors) {
  const Bytes data = sample();
  const Bytes file = compress(data);

  std::stringstream plain(std::string(data.begin(), data.end()));
  FullBuffer full(10);
  std::ostream full_out(&full);
  EXPECT_EQ(thrown_by([&] { compress_stream(plain, full_out); }), Error::io_error);
  std::stringstream condensed(std::string(file.begin(), file.end()));
  FullBuffer full_too(10);
  std::ostream full_out_too(&full_too);
  EXPECT_EQ(thrown_by([&] { expand_stream(condensed, full_out_too); }), Error::io_error);

  // An input that cannot seek has no length to put in the header: only an
  // output that can seek lets the count be completed at the end.
  UnseekableBuffer unseekable(data);
  std::istream unseekable_in(&unseekable);
  UnseekableBuffer unseekable_sink({});
  std::ostream unseekable_out(&unseekable_sink);
  EXPECT_EQ(thrown_by([&] { compress_stream(unseekable_in, unseekable_out); }), Error::io_error);

  TempDir dir;
  write_file(dir / "file.cnd", file);
  std::FILE* in = std::fopen((dir / "file.cnd").string().c_str(), "rb");
  std::FILE* device_full = std::fopen("/dev/full", "wb");
  ASSERT_TRUE(in && device_full);
  EXPECT_EQ(condense_expand_file(in, device_full, CONDENSE_NO_LIMIT), CONDENSE_IO_ERROR);
  std::fclose(device_full);
  std::fclose(in);

  // A file opened only for writing cannot be read.
  std::FILE* write_only = std::fopen((dir / "write_only").string().c_str(), "wb");
  std::FILE* out = std::fopen((dir / "out").string().c_str(), "wb");
  ASSERT_TRUE(write_only && out);
  std::fputs("some bytes", write_only);
  EXPECT_EQ(condense_compress_file(write_only, out), CONDENSE_IO_ERROR);
  std::fclose(write_only);
  std::fclose(out);
}

// A stream that has failed before the call is refused as it is: not
// cleared, and neither it nor the other stream read or written.
TEST(ApiErrors, StreamsFailedBeforeTheCallAreRefusedAndLeftAsTheyWere) {
  const Bytes data = sample();
  const Bytes file = compress(data);
  struct Case {
    const char* name;
    bool expands;
    bool input_failed;  // else the output
    std::ios::iostate state;
  };
  const Case cases[] = {
      {"condensing, input failed", false, true, std::ios::failbit},
      {"condensing, input bad", false, true, std::ios::badbit},
      {"condensing, input failed at its end", false, true, std::ios::failbit | std::ios::eofbit},
      {"condensing, output failed", false, false, std::ios::failbit},
      {"condensing, output bad", false, false, std::ios::badbit},
      {"expanding, input failed", true, true, std::ios::failbit},
      {"expanding, input bad", true, true, std::ios::badbit},
      {"expanding, output failed", true, false, std::ios::failbit},
      {"expanding, output bad", true, false, std::ios::badbit | std::ios::failbit},
  };
  // Condensing is tried without options and in a mode other than exact.
  const std::optional<Options> condensing_options[] = {std::nullopt, Options{Mode::balanced, 2}};
  for (const Case& c : cases) {
    for (const std::optional<Options>& options : condensing_options) {
      if (c.expands && options) continue;
      SCOPED_TRACE(std::string(c.name) + (options ? ", in a mode" : ""));
      const Bytes& bytes = c.expands ? file : data;
      std::stringstream input(std::string(bytes.begin(), bytes.end()));
      std::stringstream output;
      (c.input_failed ? static_cast<std::ios&>(input) : output).setstate(c.state);
      const std::ios::iostate input_state = input.rdstate();
      const std::ios::iostate output_state = output.rdstate();
      const auto call = [&] {
        if (c.expands) {
          expand_stream(input, output);
        } else if (options) {
          compress_stream(input, output, *options);
        } else {
          compress_stream(input, output);
        }
      };
      EXPECT_EQ(thrown_by(call), Error::io_error);
      EXPECT_EQ(input.rdstate(), input_state);
      EXPECT_EQ(output.rdstate(), output_state);
      EXPECT_EQ(input.rdbuf()->pubseekoff(0, std::ios::cur, std::ios::in), 0) << "nothing read";
      EXPECT_TRUE(output.str().empty()) << "nothing written";
    }
  }
}

TEST(ApiErrors, InvalidArguments) {
  const Bytes data = sample();
  uint8_t out[64];
  size_t out_size = 0;
  EXPECT_EQ(condense_compress(nullptr, 1, out, sizeof(out), &out_size), CONDENSE_INVALID_ARGUMENT);
  EXPECT_EQ(condense_compress(data.data(), data.size(), nullptr, 1, &out_size),
            CONDENSE_INVALID_ARGUMENT);
  EXPECT_EQ(condense_compress(data.data(), data.size(), out, sizeof(out), nullptr),
            CONDENSE_INVALID_ARGUMENT);
  EXPECT_EQ(condense_expand(nullptr, 4, out, sizeof(out), &out_size), CONDENSE_INVALID_ARGUMENT);
  EXPECT_EQ(condense_compressor_create(1, nullptr), CONDENSE_INVALID_ARGUMENT);
  EXPECT_EQ(condense_expander_update(nullptr, nullptr, nullptr), CONDENSE_INVALID_ARGUMENT);
  EXPECT_EQ(condense_compress_file(nullptr, stdout), CONDENSE_INVALID_ARGUMENT);

  // Empty input needs no pointer, and gives the 4-byte header alone.
  EXPECT_EQ(condense_compress(nullptr, 0, out, sizeof(out), &out_size), CONDENSE_OK);
  EXPECT_EQ(out_size, 4u);

  condense_expander* stream = nullptr;
  ASSERT_EQ(condense_expander_create(CONDENSE_NO_LIMIT, &stream), CONDENSE_OK);
  condense_io io{nullptr, 5, out, sizeof(out)};
  EXPECT_EQ(condense_expander_update(stream, &io, nullptr), CONDENSE_INVALID_ARGUMENT);
  condense_expander_destroy(stream);

  // More input after finish, and a moved-from object.
  Compressor compressor(0);
  Bytes space(16);
  EXPECT_TRUE(compressor.finish(space).done);
  EXPECT_EQ(thrown_by([&] { compressor.update({}, space); }), Error::invalid_argument);
  Expander expander;
  Expander moved = std::move(expander);
  EXPECT_EQ(thrown_by([&] { expander.update({}, space); }), Error::invalid_argument);
}

// A null pointer with a size of 0 is allowed everywhere; none reaches a
// library call that forbids null (the checkers stop at memcpy(NULL, p, 0)).
TEST(ApiErrors, NullPointersWithSizeZeroAreAllowed) {
  size_t out_size = 99;
  EXPECT_EQ(condense_compress(nullptr, 0, nullptr, 0, &out_size), CONDENSE_OUTPUT_TOO_SMALL);
  EXPECT_EQ(out_size, 0u);
  EXPECT_EQ(condense_expand(nullptr, 0, nullptr, 0, &out_size), CONDENSE_TRUNCATED_INPUT);
  const uint8_t empty_file[4] = {0, 0, 0, 0};
  EXPECT_EQ(condense_expand(empty_file, 4, nullptr, 0, &out_size), CONDENSE_OK);
  EXPECT_EQ(out_size, 0u);
  uint64_t announced = 0;
  EXPECT_EQ(condense_expanded_size(nullptr, 0, &announced), CONDENSE_TRUNCATED_INPUT);

  // Handles called with no input and no room take and give nothing, then
  // finish once room is given; `done` may be null.
  const Bytes data = sample();
  const Bytes file = compress(data);
  Bytes out(file.size() + data.size());
  condense_compressor* compressor = nullptr;
  ASSERT_EQ(condense_compressor_create(data.size(), &compressor), CONDENSE_OK);
  condense_io io{nullptr, 0, nullptr, 0};
  EXPECT_EQ(condense_compressor_update(compressor, &io, nullptr), CONDENSE_OK);
  io = {data.data(), data.size(), nullptr, 0};
  EXPECT_EQ(condense_compressor_update(compressor, &io, nullptr), CONDENSE_OK);
  EXPECT_EQ(io.avail_in, data.size()) << "no room: nothing taken";
  io = {data.data(), data.size(), out.data(), out.size()};
  EXPECT_EQ(condense_compressor_update(compressor, &io, nullptr), CONDENSE_OK);
  io = {nullptr, 0, nullptr, 0};
  int done = 1;
  EXPECT_EQ(condense_compressor_finish(compressor, &io, &done), CONDENSE_OK);
  io = {nullptr, 0, out.data(), out.size()};
  EXPECT_EQ(condense_compressor_finish(compressor, &io, &done), CONDENSE_OK);
  EXPECT_EQ(done, 1);
  condense_compressor_destroy(compressor);

  condense_expander* expander = nullptr;
  ASSERT_EQ(condense_expander_create(CONDENSE_NO_LIMIT, &expander), CONDENSE_OK);
  io = {nullptr, 0, nullptr, 0};
  EXPECT_EQ(condense_expander_update(expander, &io, nullptr), CONDENSE_OK);
  io = {file.data(), file.size(), nullptr, 0};
  EXPECT_EQ(condense_expander_update(expander, &io, nullptr), CONDENSE_OK);
  io = {io.next_in, io.avail_in, out.data(), out.size()};
  EXPECT_EQ(condense_expander_update(expander, &io, nullptr), CONDENSE_OK);
  io = {nullptr, 0, nullptr, 0};
  EXPECT_EQ(condense_expander_finish(expander, &io, nullptr), CONDENSE_OK);
  io = {nullptr, 0, out.data(), out.size()};
  EXPECT_EQ(condense_expander_finish(expander, &io, &done), CONDENSE_OK);
  EXPECT_EQ(done, 1);
  condense_expander_destroy(expander);
  condense_compressor_destroy(nullptr);
  condense_expander_destroy(nullptr);
}

TEST(ApiErrors, FailedAllocationIsOutOfMemory) {
  condense_compressor* compressor = nullptr;
  condense_expander* expander = nullptr;
  condense_status compressor_status = CONDENSE_OK;
  condense_status expander_status = CONDENSE_OK;
  {
    FailingAllocations failing;
    compressor_status = condense_compressor_create(100, &compressor);
    expander_status = condense_expander_create(CONDENSE_NO_LIMIT, &expander);
  }
  EXPECT_EQ(compressor_status, CONDENSE_OUT_OF_MEMORY);
  EXPECT_EQ(compressor, nullptr);
  EXPECT_EQ(expander_status, CONDENSE_OUT_OF_MEMORY);
  EXPECT_EQ(expander, nullptr);
}

TEST(ApiExpander, ReportsCompletionAndLeavesTrailingBytesUntaken) {
  const Bytes data = sample();
  Bytes file = compress(data);
  const size_t stream_size = file.size();
  file.insert(file.end(), {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16});
  Expander expander;
  Bytes out(data.size() + 100);
  Progress progress = expander.update(file, out);
  if (!progress.done) {
    // The last item may wait for more input; bytes are there, so no.
    FAIL() << "the stream is followed by more bytes, so it completes in update()";
  }
  EXPECT_EQ(progress.produced, data.size());
  // The 16 bytes after the stream stay with the caller.
  EXPECT_EQ(progress.consumed, stream_size);
  EXPECT_EQ(expander.expected_size(), data.size());
  EXPECT_TRUE(std::equal(data.begin(), data.end(), out.begin()));
  // Once done it stays done.
  progress = expander.finish(out);
  EXPECT_TRUE(progress.done);
  EXPECT_EQ(progress.produced, 0u);
}

TEST(ApiExpander, EmptyInputCondensesToTheBareHeader) {
  EXPECT_TRUE(compress({}) == Bytes({0, 0, 0, 0}));
  EXPECT_TRUE(expand(Bytes({0, 0, 0, 0, 9, 9})).empty());
}

}  // namespace
}  // namespace condense::testing
