// The tool's exit statuses: a run that completed, and every failure.
#pragma once

namespace condense::cli {

inline constexpr int EXIT_OK = 0;
inline constexpr int EXIT_FAILED = 1;

}  // namespace condense::cli
