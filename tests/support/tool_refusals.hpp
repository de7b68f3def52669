// Checks shared by the process tests of runs that the console tool refuses
// before it opens the output, so that nothing is created, truncated or
// otherwise touched. They report through GoogleTest, in the calling test.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "support/test_support.hpp"
#include "support/tool_process.hpp"

namespace condense::testing {

// Runs `pattern`, a command line the tool must refuse, in a fresh folder that
// holds an input "in" and, when `output_exists`, an output "out" holding
// KEEP; "{in}" and "{out}" in it stand for the paths of the two. Expects
// status 1, nothing on standard output and the folder as it was. Standard
// error is collected; `expect_more`, when set, checks the run further.
void expect_refused_command_line(
    const std::vector<std::string>& pattern, bool output_exists,
    const std::function<void(const ToolOutcome&)>& expect_more = nullptr);

// Runs the tool with `mode` from `input` twice: into "new" in `dir`, which
// does not exist, then into "out" in `dir`, which is made to hold KEEP.
// Expects both refused before the output is opened: status 1, `console` on
// standard output, "new" not created and "out" unchanged. `before_each_run`,
// when set, is called before each of the two runs.
void expect_refused_before_opening_output(const TempDir& dir, const std::string& mode,
                                          const std::string& input, const std::string& console,
                                          const std::function<void()>& before_each_run = nullptr);

// The same for every input that is not a regular file: a directory, the
// devices /dev/zero and /dev/null, and a terminal, each refused with its
// message. An end of file waits at the terminal before each run, so that a
// tool that wrongly reads it meets an end instead of waiting for ever. POSIX
// systems only (tool_refusals_posix.cpp).
void expect_non_file_inputs_refused(const std::string& mode);

}  // namespace condense::testing
