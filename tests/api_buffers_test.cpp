// What the calls that take both an input and an output buffer ask of them:
// buffers that do not share memory, and output room for the count in the
// header plus, for a damaged stream, its last copy's run past it.
#include <condense/condense.h>
#include <gtest/gtest.h>

#include <condense/condense.hpp>
#include <functional>
#include <span>

#include "support/item_stream.hpp"
#include "support/test_support.hpp"

namespace condense::testing {
namespace {

static_assert(expand_margin == CONDENSE_EXPAND_MARGIN);

// Runs `call`, turning what it throws into a status as the C interface does.
template <class Call>
condense_status status_of(Call call) {
  try {
    call();
  } catch (const Exception& e) {
    return static_cast<condense_status>(e.error());
  }
  return CONDENSE_OK;
}

// One whole job, condensing or expanding `in` into `out`, through one
// interface; sets `written` to the bytes it wrote.
using Job = std::function<condense_status(std::span<const uint8_t> in, std::span<uint8_t> out,
                                          size_t& written)>;

condense_status compress_cxx(std::span<const uint8_t> in, std::span<uint8_t> out, size_t& written) {
  written = 0;
  return status_of([&] {
    Compressor compressor(in.size());
    const Progress fed = compressor.update(in, out);
    const Progress rest = compressor.finish(out.subspan(fed.produced));
    written = fed.produced + rest.produced;
  });
}

condense_status expand_cxx(std::span<const uint8_t> in, std::span<uint8_t> out, size_t& written) {
  written = 0;
  return status_of([&] {
    Expander expander;
    const Progress fed = expander.update(in, out);
    written = fed.produced;
    if (!fed.done) written += expander.finish(out.subspan(fed.produced)).produced;
  });
}

condense_status compress_c(std::span<const uint8_t> in, std::span<uint8_t> out, size_t& written) {
  return condense_compress(in.data(), in.size(), out.data(), out.size(), &written);
}

condense_status expand_c(std::span<const uint8_t> in, std::span<uint8_t> out, size_t& written) {
  return condense_expand(in.data(), in.size(), out.data(), out.size(), &written);
}

// An update with all of `in` and `out`, then a finish with the room left.
template <class Handle, class Update, class Finish>
condense_status run_handle(Handle* handle, Update update, Finish finish,
                           std::span<const uint8_t> in, std::span<uint8_t> out, size_t& written) {
  condense_io io{in.data(), in.size(), out.data(), out.size()};
  int done = 0;
  condense_status status = update(handle, &io, &done);
  if (status == CONDENSE_OK && !done) status = finish(handle, &io, &done);
  written = out.size() - io.avail_out;
  return status;
}

condense_status compress_handle(std::span<const uint8_t> in, std::span<uint8_t> out,
                                size_t& written) {
  condense_compressor* handle = nullptr;
  if (condense_compressor_create(in.size(), &handle) != CONDENSE_OK) return CONDENSE_OUT_OF_MEMORY;
  const condense_status status =
      run_handle(handle, condense_compressor_update, condense_compressor_finish, in, out, written);
  condense_compressor_destroy(handle);
  return status;
}

condense_status expand_handle(std::span<const uint8_t> in, std::span<uint8_t> out,
                              size_t& written) {
  condense_expander* handle = nullptr;
  if (condense_expander_create(CONDENSE_NO_LIMIT, &handle) != CONDENSE_OK) {
    return CONDENSE_OUT_OF_MEMORY;
  }
  const condense_status status =
      run_handle(handle, condense_expander_update, condense_expander_finish, in, out, written);
  condense_expander_destroy(handle);
  return status;
}

// Where the output lies against the input inside one block of memory.
struct Layout {
  const char* name;
  std::function<size_t(size_t in_at, size_t in_size, size_t out_size)> out_at;
  bool overlaps;
};

const Layout LAYOUTS[] = {
    {"at the input itself", [](size_t in_at, size_t, size_t) { return in_at; }, true},
    {"from the middle of the input",
     [](size_t in_at, size_t in_size, size_t) { return in_at + in_size / 2; }, true},
    {"from the input's last byte",
     [](size_t in_at, size_t in_size, size_t) { return in_at + in_size - 1; }, true},
    {"ending at the input's first byte",
     [](size_t in_at, size_t, size_t out_size) { return in_at + 1 - out_size; }, true},
    {"right after the input", [](size_t in_at, size_t in_size, size_t) { return in_at + in_size; },
     false},
    {"right before the input",
     [](size_t in_at, size_t, size_t out_size) { return in_at - out_size; }, false},
};

// Every interface that takes an input and an output buffer, condensing and
// expanding: buffers that share a byte are refused with nothing written;
// buffers side by side in the same memory are not.
TEST(ApiBuffers, InputAndOutputThatOverlapAreRefused) {
  Bytes data;
  for (int i = 0; data.size() < 3000; ++i) {
    const Bytes line = bytes_of("line " + std::to_string(i % 41) + " of some text\n");
    data.insert(data.end(), line.begin(), line.end());
  }
  const Bytes file = compress(data);
  struct Interface {
    const char* name;
    Job job;
    bool expands;
  };
  const Interface interfaces[] = {
      {"Compressor", compress_cxx, false},
      {"Expander", expand_cxx, true},
      {"condense_compress", compress_c, false},
      {"condense_expand", expand_c, true},
      {"condense_compressor", compress_handle, false},
      {"condense_expander", expand_handle, true},
  };
  for (const Interface& interface : interfaces) {
    const Bytes& input = interface.expands ? file : data;
    const Bytes& expected = interface.expands ? data : file;
    const size_t out_size = interface.expands ? data.size() : compress_bound(data.size());
    const size_t in_at = out_size;  // room for an output before the input
    for (const Layout& layout : LAYOUTS) {
      SCOPED_TRACE(std::string(interface.name) + ", output " + layout.name);
      Bytes memory(in_at + input.size() + out_size, 0xA5);
      std::copy(input.begin(), input.end(), memory.begin() + static_cast<ptrdiff_t>(in_at));
      const Bytes before = memory;
      const size_t out_at = layout.out_at(in_at, input.size(), out_size);
      size_t written = 99;
      const condense_status status =
          interface.job(std::span(memory).subspan(in_at, input.size()),
                        std::span(memory).subspan(out_at, out_size), written);
      if (layout.overlaps) {
        EXPECT_EQ(status, CONDENSE_INVALID_ARGUMENT);
        EXPECT_EQ(written, 0u);
        EXPECT_TRUE(memory == before) << "nothing is written";
      } else {
        ASSERT_EQ(status, CONDENSE_OK);
        ASSERT_EQ(written, expected.size());
        EXPECT_TRUE(std::equal(expected.begin(), expected.end(),
                               memory.begin() + static_cast<ptrdiff_t>(out_at)));
      }
    }
  }
}

// A literal and a copy of 60 bytes under a count of 2: the copy begins one
// byte short of the count and runs the most a stream can past it, so the
// stream expands to 61 bytes, the count and the whole margin, and is damaged.
TEST(ApiBuffers, ALastCopyRunsPastTheCountByTheMarginAtMost) {
  const Bytes file = ItemWriter().literal('z').copy(60, 0).file(2);
  const size_t count = expanded_size(file);
  ASSERT_EQ(count, 2u);
  const Bytes whole(count + expand_margin, 'z');
  EXPECT_EQ(status_of([&] { expand(file); }), CONDENSE_DAMAGED_INPUT);

  // The incremental Expander hands out what its output span holds and the
  // rest when given room for it, then reports the damage.
  Expander expander;
  Bytes out(count);
  const Progress first = expander.update(file, out);
  EXPECT_EQ(first.produced, count);
  EXPECT_FALSE(first.done);
  Bytes rest(expand_margin);
  const std::span<const uint8_t> after_first = std::span(file).subspan(first.consumed);
  const Progress second = expander.update(after_first, rest);
  EXPECT_EQ(second.produced, expand_margin);
  EXPECT_FALSE(second.done);
  EXPECT_EQ(status_of([&] { expander.update(after_first.subspan(second.consumed), rest); }),
            CONDENSE_DAMAGED_INPUT);

  // condense_expand at the capacities around the two bounds. Each buffer has
  // exactly its capacity, so that a write past it is seen by the checkers.
  struct Case {
    const char* name;
    size_t capacity;
    condense_status status;
    size_t written;
  };
  const Case cases[] = {
      {"the count and the margin", count + expand_margin, CONDENSE_DAMAGED_INPUT,
       count + expand_margin},
      {"one byte less", count + expand_margin - 1, CONDENSE_OUTPUT_TOO_SMALL,
       count + expand_margin - 1},
      {"the count", count, CONDENSE_OUTPUT_TOO_SMALL, count},
      {"one byte below the count", count - 1, CONDENSE_OUTPUT_TOO_SMALL, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes room(c.capacity, 0);
    size_t written = 99;
    EXPECT_EQ(condense_expand(file.data(), file.size(), room.data(), room.size(), &written),
              c.status);
    EXPECT_EQ(written, c.written);
    EXPECT_TRUE(
        std::equal(room.begin(), room.begin() + static_cast<ptrdiff_t>(c.written), whole.begin()));
  }
}

}  // namespace
}  // namespace condense::testing
