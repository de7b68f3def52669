#!/usr/bin/env bash
# Every C and C++ source is clang-format clean.
set -euo pipefail
git ls-files -z -- '*.cpp' '*.hpp' '*.h' '*.c' | xargs -0 -r clang-format --dry-run -Werror
