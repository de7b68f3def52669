#!/usr/bin/env bash
# Builds the Debian packages with packaging/build-debs.sh and checks them:
# their names, their dependencies, the files each holds, lintian (no error,
# no warning), and that the tool, a C program built against the development
# files and the Python module work from the unpacked packages.
set -euo pipefail
cd "$(dirname "$0")/../.."

source .ci/install.sh
install_missing lintian

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
bash packaging/build-debs.sh "$work/build" "$work/debs" >/dev/null

fail() { echo "$*"; exit 1; }
version="$(dpkg-parsechangelog -lpackaging/debian/changelog -SVersion)"
upstream="${version%-*}"
arch="$(dpkg --print-architecture)"
libdir="usr/lib/$(dpkg-architecture -qDEB_HOST_MULTIARCH)"
packages=(condense libcondense1 libcondense-dev python3-condense)
deb() { echo "$work/debs/${1}_${version}_$arch.deb"; }

expected="$(for package in "${packages[@]}"; do deb "$package"; done | sort)"
[ "$(printf '%s\n' "$work/debs"/*.deb | sort)" = "$expected" ] ||
  fail "packages made: $(ls "$work/debs"), expected: $expected"

# What each package must hold, beside its copyright and changelog.
declare -A holds=(
  [condense]="usr/bin/condense usr/share/man/man1/condense.1.gz
    usr/share/bash-completion/completions/condense"
  [libcondense1]="$libdir/libcondense.so.1 $libdir/libcondense.so.$upstream"
  [libcondense-dev]="usr/include/condense/condense.h usr/include/condense/condense.hpp
    $libdir/libcondense.a $libdir/libcondense.so $libdir/cmake/condense/condenseConfig.cmake
    $libdir/cmake/condense/condenseConfigVersion.cmake $libdir/pkgconfig/condense.pc"
  [python3-condense]="usr/lib/python3/dist-packages/condense/__init__.py
    usr/lib/python3/dist-packages/condense-$upstream.dist-info/entry_points.txt
    usr/lib/python3/dist-packages/condense/_condense.$(/usr/bin/python3 -c \
      'import sysconfig; print(sysconfig.get_config_var("EXT_SUFFIX")[1:])')"
)
for package in "${packages[@]}"; do
  contents="$(dpkg-deb -c "$(deb "$package")" | awk '{ print $6 }' | sed 's|^\./||')"
  for file in ${holds[$package]} "usr/share/doc/$package/copyright" \
    "usr/share/doc/$package/changelog.Debian.gz"; do
    grep -qxF -- "$file" <<<"$contents" || fail "not in $package: $file"
  done
  # Libraries go to the multiarch folder only.
  if grep -E '^usr/lib/[^/]+$' <<<"$contents"; then fail "$package: libraries outside $libdir"; fi
  echo "$contents" >"$work/$package.files"
done
# dpkg installs no file that two packages hold.
duplicates="$(cat "$work"/*.files | grep -v '/$' | sort | uniq -d)"
[ -z "$duplicates" ] || fail "in two packages: $duplicates"

# The packages unpacked together make the scratch root that the checks below
# run from, as if installed.
root="$work/root"
for package in "${packages[@]}"; do dpkg -x "$(deb "$package")" "$root"; done

# Every package depends on the package of each library that its programs and
# shared objects load.
for package in "${packages[@]}"; do
  depends="$(dpkg-deb -f "$(deb "$package")" Depends)"
  echo "$package: Depends: $depends"
  objects=()
  while read -r file; do
    if [[ -f $root/$file && ! -L $root/$file && ($file == *.so* || $file == usr/bin/*) ]]; then
      objects+=("$root/$file")
    fi
  done <"$work/$package.files"
  ((${#objects[@]})) || continue
  for soname in $(readelf -d "${objects[@]}" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p' | sort -u); do
    owner="$(dpkg -S "*/$soname" | sed -n "s|^\([^:]*\):$arch: .*/$soname\$|\1|p" | head -n 1)"
    [ -n "$owner" ] || fail "$package loads $soname, which no installed package holds"
    [[ ", $depends," == *", $owner "* || ", $depends," == *", $owner,"* ]] ||
      fail "$package loads $soname but does not depend on $owner"
  done
done
# The development files go with the library of exactly their version; the
# tool and the Python module have the library linked in, and the module
# works with the one Python version it was built for.
[ "$(dpkg-deb -f "$(deb libcondense-dev)" Depends)" = "libcondense1 (= $version)" ] ||
  fail "libcondense-dev does not depend on libcondense1 (= $version) alone"
python_version="$(/usr/bin/python3 -c 'import sys; print("%d.%d" % sys.version_info[:2])')"
[[ "$(dpkg-deb -f "$(deb python3-condense)" Depends)" == "python3 (>= $python_version~), python3 (<< "* ]] ||
  fail "python3-condense does not depend on python3 $python_version"
for package in condense python3-condense; do
  if dpkg-deb -f "$(deb "$package")" Depends | grep -q libcondense; then
    fail "$package depends on the shared library it does not load"
  fi
done

echo "--- lintian"
debs=()
for package in "${packages[@]}"; do debs+=("$(deb "$package")"); done
status=0
lintian --fail-on error,warning --display-info "${debs[@]}" >"$work/lintian.txt" 2>&1 ||
  status=$?
grep -v '^running with root privileges' "$work/lintian.txt" || true
((status == 0)) || fail "lintian found errors or warnings (status $status)"

echo "--- from the unpacked packages"
# The tool gives the reference bytes.
corpus=../shared/corpus/canterbury/alice29.txt
"$root/usr/bin/condense" S "$corpus" "$work/alice.cnd" >/dev/null
cmp "$work/alice.cnd" ../shared/golden/canterbury/alice29.txt.cnd
"$root/usr/bin/condense" U "$work/alice.cnd" "$work/alice.out" >/dev/null
cmp "$corpus" "$work/alice.out"
# A C program built with the development files' pkg-config file, which finds
# its prefix from where it lies, runs on the packaged shared library.
export PKG_CONFIG_PATH="$root/$libdir/pkgconfig"
# shellcheck disable=SC2046
cc -std=c11 -Wall -Werror examples/c/main.c -o "$work/example-c" $(pkg-config --cflags --libs condense)
readelf -d "$work/example-c" | grep -qF '[libcondense.so.1]' || fail "the C program does not load libcondense.so.1"
LD_LIBRARY_PATH="$root/$libdir" "$work/example-c" README.md
# The Python module imports from its Debian place.
PYTHONPATH="$root/usr/lib/python3/dist-packages" /usr/bin/python3 -c '
import sys, condense
assert condense.__file__.startswith(sys.argv[1]), condense.__file__
assert condense.expand(condense.compress(b"hello" * 100)) == b"hello" * 100
print("python3: import condense", condense.__version__, "from", condense.__file__)' "$root/"
echo "package check passed: ${debs[*]##*/}"
