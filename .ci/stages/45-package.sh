#!/usr/bin/env bash
# Builds the Debian package with CPack, without tests or benchmarks, and
# checks it: its name, its dependencies, the files it holds, and that the tool
# runs from an unpacked copy.
set -euo pipefail
cd "$(dirname "$0")/../.."

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
cmake -S . -B "$work/build" -DCMAKE_BUILD_TYPE=Release \
  -DCONDENSE_BUILD_TESTS=OFF -DCONDENSE_BUILD_BENCHMARKS=OFF -DCONDENSE_BUILD_PYTHON=OFF >/dev/null
cmake --build "$work/build" -j"$(nproc)" >/dev/null
(cd "$work/build" && cpack -G DEB >/dev/null)

version="$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$work/build/CMakeCache.txt")"
package="$work/build/condense_${version}_$(dpkg --print-architecture).deb"
[ -f "$package" ] || { echo "no package named ${package##*/}"; ls "$work/build"/*.deb; exit 1; }

depends="$(dpkg-deb -f "$package" Depends)"
echo "Depends: $depends"
for library in libc6 libstdc++6; do
  [[ "$depends" == *"$library"* ]] || { echo "the package does not depend on $library"; exit 1; }
done

contents="$(dpkg-deb -c "$package" | awk '{ print $6 }')"
for file in ./usr/bin/condense ./usr/share/man/man1/condense.1 ./usr/share/doc/condense/LICENSE \
  ./usr/include/condense/condense.h ./usr/include/condense/condense.hpp \
  ./usr/lib/libcondense.a ./usr/lib/libcondense.so ./usr/lib/libcondense.so.1 \
  ./usr/lib/cmake/condense/condenseConfig.cmake ./usr/lib/pkgconfig/condense.pc; do
  grep -qxF -- "$file" <<<"$contents" || { echo "not in the package: $file"; exit 1; }
done

dpkg -x "$package" "$work/root"
tool="$work/root/usr/bin/condense"
"$tool" S README.md "$work/readme.cnd" >/dev/null
"$tool" U "$work/readme.cnd" "$work/readme.out" >/dev/null
cmp README.md "$work/readme.out"
# The unpacked headers and shared library serve a C program too.
cc -std=c11 -Wall -Werror examples/c/main.c -I"$work/root/usr/include" -L"$work/root/usr/lib" \
  -lcondense -o "$work/example-c"
LD_LIBRARY_PATH="$work/root/usr/lib" "$work/example-c" README.md
echo "package check passed: ${package##*/}"
