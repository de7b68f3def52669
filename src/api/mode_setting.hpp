// What Options ask of a condenser: the exact pass, or the chunked pass with
// a parse and a thread count.
#pragma once

#include <optional>

#include "compress/mode_table.hpp"
#include "condense/condense.hpp"

namespace condense::api {

struct ChunkedSetting {
  encoder::ParseMode parse;
  unsigned threads;  // 1..max_threads
};

// None for the exact mode; throws Exception(Error::invalid_argument) for
// options refused.
std::optional<ChunkedSetting> chunked_setting(const Options& options);

}  // namespace condense::api
