// The console tool run between two files with the I/O fault shim acting on
// them: the common form of a fault test.
#pragma once

#include <string>

#include "support/tool_process.hpp"

namespace condense::testing {

// The tool with `mode` from `input` into `output`, the shim injecting
// `faults` (its paths are set to those two here).
inline ToolOutcome run_with_faults_between(const std::string& mode, const std::string& input,
                                           const std::string& output, Faults faults) {
  faults.input_path = input;
  faults.output_path = output;
  return run_tool_with_faults({mode, input, output}, faults);
}

}  // namespace condense::testing
