// The refusals of inputs that are not regular files, reached through their
// POSIX names: a directory, /dev/zero, /dev/null and a pseudo-terminal.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include "support/tool_refusals.hpp"

namespace condense::testing {

void expect_non_file_inputs_refused(const std::string& mode) {
  const int terminal = ::posix_openpt(O_RDWR | O_NOCTTY);
  ASSERT_GE(terminal, 0);
  ASSERT_EQ(::grantpt(terminal), 0);
  ASSERT_EQ(::unlockpt(terminal), 0);
  struct Case {
    std::string input;
    std::string message;
  };
  const std::vector<Case> cases = {
      {".", "Input is a directory"},
      {"/dev/zero", "Input is a terminal or device, not a file"},
      {"/dev/null", "Input is a terminal or device, not a file"},
      {::ptsname(terminal), "Input is a terminal or device, not a file"},
  };
  const auto queue_end_of_file = [&] { ASSERT_EQ(::write(terminal, "\x04", 1), 1); };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    TempDir dir;
    expect_refused_before_opening_output(dir, mode, c.input, "\n" + c.message + "\n",
                                         queue_end_of_file);
  }
  ::close(terminal);
}

}  // namespace condense::testing
