// The console tool's options before S: the bytes of the library's modes,
// the same for every thread count, the console text of a plain S, and files
// that U expands back.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "condense/condense.hpp"
#include "support/sample_files.hpp"
#include "support/test_support.hpp"
#include "support/tool_process.hpp"

namespace condense::testing {
namespace {

std::string console_of_condensing(uint64_t bytes_in, uint64_t bytes_out) {
  char totals[96];
  std::snprintf(totals, sizeof(totals), "\nINPUT : %7llu bytes\nOUTPUT: %7llu bytes\n",
                static_cast<unsigned long long>(bytes_in),
                static_cast<unsigned long long>(bytes_out));
  return "Condensing\n" + std::string((bytes_in + 1023) / 1024, '.') + totals;
}

TEST(ToolModes, OptionsWriteTheLibrarysBytesAndUExpandsThem) {
  TempDir dir;
  const Bytes data = sample_text(300000, 21);
  write_file(dir / "in", data);
  struct Case {
    std::vector<std::string> options;
    Options library;
  };
  const std::vector<Case> cases = {
      {{"--fast"}, {Mode::fast, 1}},
      {{"--balanced", "--threads=3"}, {Mode::balanced, 1}},
      {{"--threads=0", "--best"}, {Mode::best, 1}},
      {{"--best", "--fast"}, {Mode::fast, 1}},  // the last mode named counts
      {{"--threads=8"}, {Mode::exact, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.options.front());
    std::vector<std::string> args = c.options;
    for (const std::string& word :
         {std::string("S"), (dir / "in").string(), (dir / "out").string()}) {
      args.push_back(word);
    }
    const ToolRun condensed = run_tool(args);
    EXPECT_EQ(condensed.status, 0);
    const Bytes file = read_file(dir / "out");
    EXPECT_EQ(file, compress(data, c.library));
    EXPECT_EQ(condensed.output, console_of_condensing(data.size(), file.size() - header_size));
    const ToolRun expanded = run_tool({"U", (dir / "out").string(), (dir / "back").string()});
    EXPECT_EQ(expanded.status, 0);
    EXPECT_EQ(read_file(dir / "back"), data);
  }
}

}  // namespace
}  // namespace condense::testing
