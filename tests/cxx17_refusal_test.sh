#!/usr/bin/env bash
# condense.hpp under C++17: the compiler must refuse it with the header's
# own message, as its one error.
#   cxx17_refusal_test.sh COMPILER INCLUDE_DIR SOURCE
set -u
compiler=$1 include=$2 source=$3
output=$("$compiler" -std=c++17 -fsyntax-only -I "$include" "$source" 2>&1)
status=$?
printf '%s\n' "$output"
if [ "$status" -eq 0 ]; then
  echo "FAIL: condense.hpp compiled as C++17"
  exit 1
fi
errors=$(printf '%s\n' "$output" | grep -c 'error:' || true)
if [ "$errors" -ne 1 ] || ! printf '%s\n' "$output" | grep -q 'condense.hpp needs C++20'; then
  echo "FAIL: expected one error, the header's own, got $errors"
  exit 1
fi
echo "refused with one line"
