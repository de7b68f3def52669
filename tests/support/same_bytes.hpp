// Comparison of long byte strings that, on a mismatch, reports the sizes and
// the first differing offset instead of printing both strings in full.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <string_view>

#include "support/test_support.hpp"

namespace condense::testing {

inline ::testing::AssertionResult same_bytes(std::string_view actual, std::string_view expected) {
  if (actual == expected) return ::testing::AssertionSuccess();
  const size_t common = std::min(actual.size(), expected.size());
  const size_t first_difference = static_cast<size_t>(
      std::mismatch(actual.begin(), actual.begin() + common, expected.begin()).first -
      actual.begin());
  return ::testing::AssertionFailure()
         << actual.size() << " bytes where " << expected.size()
         << " were expected; the first difference is at byte " << first_difference;
}

inline ::testing::AssertionResult same_bytes(const Bytes& actual, const Bytes& expected) {
  return same_bytes(
      std::string_view(reinterpret_cast<const char*>(actual.data()), actual.size()),
      std::string_view(reinterpret_cast<const char*>(expected.data()), expected.size()));
}

}  // namespace condense::testing
