#!/usr/bin/env bash
# Builds condense's Debian packages into OUT_DIR, from a Release build in
# BUILD_DIR (configured here, without tests or benchmarks):
#   condense          the tool and its manual page
#   libcondense1      the shared library libcondense.so.1
#   libcondense-dev   the headers, the static library, the CMake package and
#                     the pkg-config file
#   python3-condense  the Python module for Debian's python3
# Each package is the tree that `cmake --install --component` makes, with a
# copyright file made from LICENSE, the changelog, the manual page compressed,
# and the control data that packaging/debian/ describes; dpkg-shlibdeps finds
# the libraries each one needs, dpkg-gensymbols checks the library's symbols
# against packaging/debian/libcondense1.symbols. CMAKE_BUILD_PARALLEL_LEVEL
# sets the build's jobs (default: every core).
# Usage: packaging/build-debs.sh BUILD_DIR OUT_DIR (BUILD_DIR a folder of its
# own: it is configured for the packages).
set -euo pipefail
[ $# -eq 2 ] || { echo "usage: $0 BUILD_DIR OUT_DIR" >&2; exit 2; }
source="$(cd "$(dirname "$0")/.." && pwd)"
debian="$source/packaging/debian"
build="$(realpath -m "$1")"
out="$(realpath -m "$2")"
umask 022

# Debian's compiler and linker flags, every hardening feature on; without -g,
# as no debugging symbols package is made.
export DEB_BUILD_MAINT_OPTIONS=hardening=+all DEB_CFLAGS_MAINT_STRIP=-g DEB_CXXFLAGS_MAINT_STRIP=-g
cppflags="$(dpkg-buildflags --get CPPFLAGS)"
ldflags="$(dpkg-buildflags --get LDFLAGS)"
multiarch="$(dpkg-architecture -qDEB_HOST_MULTIARCH)"
python=/usr/bin/python3
cmake -S "$source" -B "$build" -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=/usr \
  -DCMAKE_INSTALL_LIBDIR="lib/$multiarch" -DCONDENSE_BUILD_TESTS=OFF \
  -DCONDENSE_BUILD_BENCHMARKS=OFF -DCONDENSE_BUILD_PYTHON=ON -DPython3_EXECUTABLE="$python" \
  -DCMAKE_C_FLAGS="$cppflags $(dpkg-buildflags --get CFLAGS)" \
  -DCMAKE_CXX_FLAGS="$cppflags $(dpkg-buildflags --get CXXFLAGS)" \
  -DCMAKE_EXE_LINKER_FLAGS="$ldflags" -DCMAKE_SHARED_LINKER_FLAGS="$ldflags" \
  -DCMAKE_MODULE_LINKER_FLAGS="$ldflags" >/dev/null
cmake --build "$build" --parallel "${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}" >/dev/null

# The changelog's newest entry gives the packages' version; it must be that of
# the headers.
version="$(dpkg-parsechangelog -l"$debian/changelog" -SVersion)"
upstream="${version%-*}"
project_version="$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")"
if [ "$upstream" != "$project_version" ]; then
  echo "packaging/debian/changelog is at $version, the headers at $project_version:" \
    "give the changelog an entry for $project_version" >&2
  exit 1
fi
export SOURCE_DATE_EPOCH
SOURCE_DATE_EPOCH="$(dpkg-parsechangelog -l"$debian/changelog" -STimestamp)"

stage="$build/debian"
rm -rf "$stage"
mkdir -p "$stage" "$out"

# The machine-readable copyright file, made from LICENSE so that the two never
# differ: its license text, each line indented and each blank line inside it a
# lone dot.
[ "$(head -n 1 "$source/LICENSE")" = "MIT License" ] ||
  { echo "LICENSE is not the MIT license that the copyright file names Expat" >&2; exit 1; }
{
  echo "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/"
  echo "Upstream-Name: condense"
  echo
  echo "Files: *"
  sed -n 's/^Copyright (c) /Copyright: /p' "$source/LICENSE"
  echo "License: Expat"
  awk 'after && !NF { blanks += started; next }
    after { for (; blanks; blanks--) print " ."; started = 1; print " " $0 }
    /^Copyright/ { after = 1 }' "$source/LICENSE"
} >"$stage/copyright"

# The Python module's package works with the interpreter it was built for.
python3_depends="$("$python" -c 'import sys; major, minor = sys.version_info[:2]
print(f"python3 (>= {major}.{minor}~), python3 (<< {major}.{minor + 1})")')"

for entry in condense:tool libcondense1:runtime libcondense-dev:development python3-condense:python; do
  package="${entry%%:*}"
  root="$stage/$package"
  DESTDIR="$root" cmake --install "$build" --component "${entry#*:}" >/dev/null
  doc="$root/usr/share/doc/$package"
  mkdir -p "$doc" "$root/DEBIAN" "$root/usr/share/lintian/overrides"
  cp "$stage/copyright" "$doc/copyright"
  gzip -9n <"$debian/changelog" >"$doc/changelog.Debian.gz"
  cp "$debian/lintian-overrides" "$root/usr/share/lintian/overrides/$package"
  [ ! -d "$root/usr/share/man" ] || find "$root/usr/share/man" -type f -exec gzip -9n {} +

  # Programs and shared objects keep only what runs (shared objects are not
  # programs themselves), a static library only what links.
  mapfile -t objects < <(find "$root" -type f \( -name '*.so*' -o -perm -u+x \))
  find "$root" -type f -name '*.so*' -exec chmod 0644 {} +
  find "$root" -type f -name '*.a' -exec strip --strip-debug --remove-section=.comment \
    --remove-section=.note --enable-deterministic-archives {} +
  substvars="$stage/$package.substvars"
  : >"$substvars"
  [ "$package" != python3-condense ] || echo "python3:Depends=$python3_depends" >"$substvars"
  if ((${#objects[@]})); then
    strip --strip-unneeded --remove-section=.comment --remove-section=.note "${objects[@]}"
    # dpkg-shlibdeps reads debian/control from the folder it runs in.
    (cd "$debian/.." && dpkg-shlibdeps -T"$substvars" "${objects[@]}")
  fi
  if [ "$package" = libcondense1 ]; then
    dpkg-gensymbols -p"$package" -v"$upstream" -P"$root" -I"$debian/$package.symbols" \
      -O"$root/DEBIAN/symbols" -c4
    # Other packages' dependencies come from the symbols file; the shlibs file
    # is what dpkg-shlibdeps falls back on. The trigger runs ldconfig.
    echo "libcondense 1 $package (>= $upstream)" >"$root/DEBIAN/shlibs"
    echo "activate-noawait ldconfig" >"$root/DEBIAN/triggers"
  fi
  dpkg-gencontrol -p"$package" -c"$debian/control" -l"$debian/changelog" -T"$substvars" \
    -P"$root" -f"$stage/files"
  (cd "$root" && find . -path ./DEBIAN -prune -o -type f -printf '%P\0' | LC_ALL=C sort -z |
    xargs -0r md5sum) >"$root/DEBIAN/md5sums"
  dpkg-deb --root-owner-group --build "$root" "$out" >/dev/null
done
ls "$out"/*.deb
