#!/usr/bin/env bash
# Fails unless the Windows DLL given as $1 exports the public interface alone:
# every C name must be declared in include/condense/condense.h, and every C++
# name must belong to a class or function that include/condense/condense.hpp
# declares directly in namespace condense (so nothing of the engine, nor of
# its nested namespaces, leaks out).
set -euo pipefail
cd "$(dirname "$0")/.."
dll=$1
objdump=${OBJDUMP:-x86_64-w64-mingw32-objdump}
cxxfilt=${CXXFILT:-x86_64-w64-mingw32-c++filt}

exports=$("$objdump" -p "$dll" | sed -n '/\[Ordinal\/Name Pointer\] Table/,/^$/p' |
  sed -n 's/^\s*\[ *[0-9]*\] //p')
if [ -z "$exports" ]; then
  echo "no exports found in $dll" >&2
  exit 1
fi
bad=0
count=0
while read -r name; do
  count=$((count + 1))
  if [[ $name != _Z* ]]; then
    grep -Eq "\b${name}\b *\(" include/condense/condense.h || {
      echo "internal C symbol exported: $name"
      bad=1
    }
    continue
  fi
  readable=$("$cxxfilt" "$name")
  # "condense::Compressor::update(...)", "typeinfo for condense::Sink", ...:
  # the first name after "condense::".
  owner=$(sed -E 's/^(typeinfo name for |typeinfo for |vtable for )?//' <<<"$readable" |
    sed -nE 's/^condense::([A-Za-z_][A-Za-z0-9_]*).*/\1/p')
  if [ -z "$owner" ] || ! grep -Eq "\b(class|struct|enum class) +(CONDENSE_API +)?${owner}\b|\b${owner} *\(" \
    include/condense/condense.hpp; then
    echo "internal C++ symbol exported: $readable"
    bad=1
  fi
done <<<"$exports"
if ((bad)); then
  echo "$dll exports more than the public interface" >&2
  exit 1
fi
echo "$dll exports $count public symbols and nothing else"
