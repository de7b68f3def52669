#!/usr/bin/env bash
# Installs condense into a temporary prefix, without tests or benchmarks (so
# without GoogleTest), and builds and runs both examples against it: once
# through find_package, once through pkg-config.
set -euo pipefail
cd "$(dirname "$0")/../.."

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
prefix="$work/prefix"

# The prefix is given only at install time: the package must not depend on
# the one configured.
cmake -S . -B "$work/build" -DCMAKE_BUILD_TYPE=Release \
  -DCONDENSE_BUILD_TESTS=OFF -DCONDENSE_BUILD_BENCHMARKS=OFF -DCONDENSE_BUILD_PYTHON=OFF >/dev/null
cmake --build "$work/build" -j"$(nproc)" >/dev/null
cmake --install "$work/build" --prefix "$prefix" >/dev/null

libdir="$(find "$prefix" -name condense.pc -printf '%h\n' | xargs dirname)"
for file in bin/condense include/condense/condense.h include/condense/condense.hpp \
  share/man/man1/condense.1 share/doc/condense/LICENSE share/doc/condense/FORMAT.md \
  share/bash-completion/completions/condense; do
  [ -e "$prefix/$file" ] || { echo "not installed: $file"; exit 1; }
done
for file in libcondense.a libcondense.so "cmake/condense/condenseConfig.cmake" \
  "cmake/condense/condenseConfigVersion.cmake"; do
  [ -e "$libdir/$file" ] || { echo "not installed: $libdir/$file"; exit 1; }
done
# Only the two public headers are installed.
[ "$(find "$prefix/include" -type f | wc -l)" -eq 2 ] || { echo "extra headers installed"; exit 1; }

export LD_LIBRARY_PATH="$libdir${LD_LIBRARY_PATH:+:$LD_LIBRARY_PATH}"
sample="$(pwd)/README.md"

echo "--- find_package"
for example in c cpp; do
  cmake -S "examples/$example" -B "$work/example-$example" -DCMAKE_PREFIX_PATH="$prefix" >/dev/null
  cmake --build "$work/example-$example" >/dev/null
done
"$work/example-c/condense_example_c"
"$work/example-c/condense_example_c" "$sample"
"$work/example-cpp/condense_example_cpp" <"$sample"

echo "--- the README's snippets, verbatim, in a project that sets no C++ standard"
# The first block of the given language in the README.
readme_block() { awk -v fence="\`\`\`$1" '$0 == fence { inside = 1; next } inside && $0 == "```" { exit } inside' README.md; }
snippets="$work/snippets"
mkdir -p "$snippets"
cp examples/c/main.c "$snippets/capp.c"
{
  echo '#include <condense/condense.hpp>'
  echo '#include <cstdint>'
  echo '#include <iostream>'
  echo '#include <iterator>'
  echo '#include <vector>'
  echo 'int main() {'
  echo '  const std::vector<uint8_t> data(std::istreambuf_iterator<char>(std::cin), {});'
  readme_block cpp
  echo '  return back == data ? 0 : 1;'
  echo '}'
} >"$snippets/app.cpp"
{
  echo 'cmake_minimum_required(VERSION 3.20)'
  echo 'project(snippets LANGUAGES C CXX)'
  echo 'add_executable(app app.cpp)'
  echo 'add_executable(capp capp.c)'
  readme_block cmake
} >"$snippets/CMakeLists.txt"
grep -q 'find_package(condense' "$snippets/CMakeLists.txt" || { echo "no CMake snippet found"; exit 1; }
cmake -S "$snippets" -B "$snippets/build" -DCMAKE_PREFIX_PATH="$prefix" >/dev/null
cmake --build "$snippets/build" >/dev/null
"$snippets/build/app" <"$sample"
"$snippets/build/capp" "$sample" >/dev/null

echo "--- a C-only project linking the static library"
# Each form builds the project's default target: everything condense adds to
# it (the tool too) must compile with the project's settings, not only what
# the project links.
c_only() {  # $1: folder, $2: how the project gets condense
  mkdir -p "$1"
  cp examples/c/main.c "$1/main.c"
  cat >"$1/CMakeLists.txt" <<EOF_C_ONLY
cmake_minimum_required(VERSION 3.20)
project(c_only LANGUAGES C)
$2
add_executable(c_static main.c)
target_link_libraries(c_static PRIVATE condense::condense)
EOF_C_ONLY
}
c_only "$work/c-only-package" "find_package(condense 1 REQUIRED)"
cmake -S "$work/c-only-package" -B "$work/c-only-package/build" -DCMAKE_PREFIX_PATH="$prefix" >/dev/null
cmake --build "$work/c-only-package/build" >/dev/null
"$work/c-only-package/build/c_static" "$sample" >/dev/null
c_only "$work/c-only-embed" "add_subdirectory(\"$(pwd)\" condense)"
cmake -S "$work/c-only-embed" -B "$work/c-only-embed/build" >/dev/null
cmake --build "$work/c-only-embed/build" -j"$(nproc)" >/dev/null
"$work/c-only-embed/build/c_static" "$sample" >/dev/null

echo "--- pkg-config"
export PKG_CONFIG_PATH="$libdir/pkgconfig"
# shellcheck disable=SC2046
cc -std=c11 -Wall -Werror examples/c/main.c -o "$work/pc-example-c" $(pkg-config --cflags --libs condense)
# shellcheck disable=SC2046
c++ -std=c++20 -Wall -Werror examples/cpp/main.cpp -o "$work/pc-example-cpp" \
  $(pkg-config --cflags --libs condense)
# shellcheck disable=SC2046
c++ -std=c++20 -Wall -Werror examples/cpp/main.cpp -o "$work/pc-example-cpp-static" \
  $(pkg-config --cflags condense) "$libdir/libcondense.a"
"$work/pc-example-c" "$sample"
"$work/pc-example-cpp" <"$sample"
"$work/pc-example-cpp-static" <"$sample"

echo "--- add_subdirectory"
# A project that embeds the source tree sees the same target names, and
# builds neither the tests nor the benchmarks.
mkdir -p "$work/embed"
cat >"$work/embed/CMakeLists.txt" <<EOF_EMBED
cmake_minimum_required(VERSION 3.20)
project(embed LANGUAGES C CXX)
add_subdirectory("$(pwd)" condense)
add_executable(embed_cpp "$(pwd)/examples/cpp/main.cpp")
target_compile_features(embed_cpp PRIVATE cxx_std_20)
target_link_libraries(embed_cpp PRIVATE condense::condense)
if(TARGET condense_tests OR TARGET engine_bench)
  message(FATAL_ERROR "tests or benchmarks built inside another project")
endif()
EOF_EMBED
cmake -S "$work/embed" -B "$work/embed/build" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$work/embed/build" -j"$(nproc)" >/dev/null
"$work/embed/build/embed_cpp" <"$sample"
# The embedding project keeps its own choices: no build type forced on it,
# no -Werror and no checker flags from condense, even when asked for.
cmake -S "$work/embed" -B "$work/embed/plain" -DCONDENSE_SANITIZE=address --no-warn-unused-cli >/dev/null
grep -q '^CMAKE_BUILD_TYPE:STRING=$' "$work/embed/plain/CMakeCache.txt" ||
  { echo "condense set the embedding project's build type"; exit 1; }
if grep -rq -e '-Werror' -e '-fsanitize' --include=flags.make --include=link.txt "$work/embed/plain"; then
  echo "condense forced -Werror or checker flags on an embedding project"
  exit 1
fi

echo "--- the tool"
"$prefix/bin/condense" S "$sample" "$work/sample.cnd" >/dev/null
"$prefix/bin/condense" U "$work/sample.cnd" "$work/sample.out" >/dev/null
cmp "$sample" "$work/sample.out"
echo "install check passed"
