// The steps of a run that both command-line forms share, defined in
// run_driver.cpp: the tool's one transfer storage, the message for a
// transfer that did not complete, and condensing one open file into another.
#pragma once

#include <cstdint>
#include <optional>

#include "cli/console.hpp"
#include "cli/platform.hpp"
#include "condense/condense.hpp"

namespace condense::cli {

// The blocks and engine state every transfer of the tool runs on, one at a
// time.
TransferStorage& tool_storage();

// The console message for a transfer that ended as `end`; null for one that
// completed.
const char* transfer_failure(TransferEnd end);

// Condenses `input` into `output` with `options`, showing the banner, dots
// and totals on `console`. `told_size` is the input's length found before
// reading, or empty for a pipe; `truncate_first`: the output was opened
// without being truncated, which its first write does. With `may_hold`, an
// input of unknown length into an output that cannot seek is held until its
// count is known (HeldOutput) rather than refused. Returns the failure
// message, or null when the transfer completed, having then set `result`
// when it is not null.
const char* condense_into(platform::File input, platform::File output,
                          std::optional<uint64_t> told_size, bool truncate_first, bool may_hold,
                          const Options& options, Console& console,
                          TransferResult* result = nullptr);

}  // namespace condense::cli
