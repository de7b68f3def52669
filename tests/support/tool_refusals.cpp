// Checks shared by the process tests of runs that the console tool refuses
// before it opens the output.
#include "support/tool_refusals.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <set>

#include "support/sample_files.hpp"

namespace condense::testing {

namespace fs = std::filesystem;

// Every check is an EXPECT, so one failed run still reports its status, its output and what
// happened to the folder.
void expect_refused_command_line(const std::vector<std::string>& pattern, bool output_exists,
                                 const std::function<void(const ToolOutcome&)>& expect_more) {
  TempDir dir;
  write_file(dir / "in", sample_text(100));
  if (output_exists) write_file(dir / "out", KEEP);
  ToolProcess process;
  std::string shown;
  for (const auto& arg : pattern) {
    // Only an argument that is exactly a placeholder is replaced; "x{in}" would reach the tool as
    // written.
    process.args.push_back(arg == "{in}"    ? (dir / "in").string()
                           : arg == "{out}" ? (dir / "out").string()
                                            : arg);
    // The trace shows the pattern, not the substituted paths, so it reads the same whichever
    // temporary folder is used.
    shown += "[" + arg + "] ";
  }
  SCOPED_TRACE(shown + (output_exists ? "(output exists)" : "(no output)"));
  // Without this, `errors` would stay empty and `expect_more` would have no message to check.
  process.collect_stderr = true;
  const ToolOutcome run = run_tool_process(process);
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.console, "");
  if (expect_more) expect_more(run);
  if (output_exists) {
    // Comparing the whole set of names also catches a stray file left beside the output.
    EXPECT_EQ(names_in(dir.path()), (std::set<std::string>{"in", "out"}));
    EXPECT_EQ(read_file(dir / "out"), KEEP);
  } else {
    EXPECT_EQ(names_in(dir.path()), (std::set<std::string>{"in"}));
  }
  EXPECT_EQ(read_file(dir / "in"), sample_text(100));
}

void expect_refused_before_opening_output(const TempDir& dir, const std::string& mode,
                                          const std::string& input, const std::string& console,
                                          const std::function<void()>& before_each_run) {
  {
    // The inner block ends this trace before the second run, so a failure there carries only its
    // own label.
    SCOPED_TRACE("into an output that does not exist");
    if (before_each_run) before_each_run();
    const ToolRun absent = run_tool({mode, input, (dir / "new").string()});
    EXPECT_EQ(absent.status, 1);
    EXPECT_EQ(absent.output, console);
    EXPECT_FALSE(fs::exists(dir / "new"));
  }
  SCOPED_TRACE("into an output that exists");
  // KEEP is written before the hook, so whatever the hook prepares is still fresh when the tool
  // starts.
  write_file(dir / "out", KEEP);
  if (before_each_run) before_each_run();
  const ToolRun kept = run_tool({mode, input, (dir / "out").string()});
  EXPECT_EQ(kept.status, 1);
  EXPECT_EQ(kept.output, console);
  // Status 1 alone would not reveal an output truncated before the refusal; the contents do.
  EXPECT_EQ(read_file(dir / "out"), KEEP);
}

}  // namespace condense::testing
