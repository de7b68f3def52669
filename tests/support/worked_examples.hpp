// The format's worked examples: inputs and their exact compressed files.
#pragma once

#include <vector>

#include "support/test_support.hpp"

namespace condense::testing {

struct WorkedExample {
  const char* name;
  Bytes input;
  Bytes file;  // header and coded stream
};

inline std::vector<WorkedExample> worked_examples() {
  Bytes spaces_then_x(60, ' ');
  spaces_then_x.push_back('x');
  return {
      {"abc", bytes_of("abc"), {0x03, 0x00, 0x00, 0x00, 0xF6, 0xFB, 0xBD, 0xE0}},
      {"100 a", Bytes(100, 'a'), {0x64, 0x00, 0x00, 0x00, 0xF6, 0xFB, 0x40, 0x16, 0x00, 0x00}},
      {"60 spaces and x", spaces_then_x, {0x3D, 0x00, 0x00, 0x00, 0xC5, 0x1D, 0x82, 0x00}},
      {"A", bytes_of("A"), {0x01, 0x00, 0x00, 0x00, 0xE6, 0x80}},
      {"empty", {}, {0x00, 0x00, 0x00, 0x00}},
  };
}

}  // namespace condense::testing
