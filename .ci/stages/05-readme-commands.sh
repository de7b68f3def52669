#!/usr/bin/env bash
# Every command that README.md, python/README.md, docs/PLATFORMS.md,
# docs/DEVELOPING.md and the man page's EXAMPLES give, run as it is written
# there: read from the files themselves, so that what a reader copies is what
# CI ran.
# - Each line of every ```sh block (comments and blank lines aside, a line
#   ending in a backslash joined to the next), one at a time, from the
#   checkout, with bash -o pipefail: a failure anywhere in a line fails the
#   stage, even one that its && chain would otherwise hide.
# - Every ```python block, with the module of build/python; when "prints" and
#   a plain block follow it, the output must be that block.
# - The man page's examples in a folder of their own, holding a report.txt
#   and a notes folder for them to work on, with build/condense on PATH as
#   condense.
# What the commands name under /tmp is removed before and after, so that a
# run never reuses an earlier one's files.
#
# The README's test command is the one command left out here: .ci/run runs
# it, word for word, before this stage (the stage checks that it does), and
# the README's first command and the later stages reuse its build/. The
# Python README's commands reuse it too (an incremental build, then pytest);
# they build the module once more, as the wheel of its source distribution,
# which both of their installs take. Those of docs/DEVELOPING.md run tests
# and benchmarks of build/, and build one fuzz harness in build-fuzz/, the
# folder that .ci/stages/30-fuzz.sh then completes. The README's WebAssembly
# build makes build-wasm/, which .ci/stages/65-wasm.sh reuses.
#
# Left out: the cross builds of docs/PLATFORMS.md, which need the cross
# toolchains and run in the stage that names their toolchain file
# (.ci/stages/50-s390x.sh, .ci/stages/55-windows.sh); a cross command that no
# stage names fails this one.
#
# On two cores (taskset -c 0,1), in a fresh clone over the build/ that the
# README's test command made there: 81 s, 24 of them the fuzz harness's build
# and 10 its run.
set -euo pipefail
cd "$(dirname "$0")/../.."

source .ci/install.sh
# The README builds the WebAssembly package too; the Python README's
# examples use the data stack's libraries.
install_missing python3-venv emcc:emscripten node:nodejs npm:npm node-acorn \
  python3-fsspec python3-dask python3-distributed python3-zarr python3-numcodecs python3-pandas

python=/usr/bin/python3
readmes=(README.md python/README.md docs/PLATFORMS.md docs/DEVELOPING.md)
manual=docs/condense.1

# The lines of each ```LANGUAGE block of a Markdown file, each block ended by
# a line holding only the block's number.
blocks() {  # $1: language, $2: file
  awk -v fence="\`\`\`$1" '
    $0 == fence { inside = 1; next }
    inside && $0 == "```" { inside = 0; print "\036" ++count; next }
    inside' "$2"
}

# The plain block that follows the Nth ```python block of a file after a
# line "prints", or nothing.
printed_by() {  # $1: block number, $2: file
  awk -v wanted="$1" '
    state == 0 && $0 == "```python" && ++count == wanted { state = 1; next }
    state == 1 && $0 == "```" { state = 2; next }
    state == 2 && /^$/ { next }
    state == 2 { if ($0 == "prints") { state = 3; next } exit }
    state == 3 && /^$/ { next }
    state == 3 { if ($0 == "```") { state = 4; next } exit }
    state == 4 && $0 == "```" { exit }
    state == 4' "$2"
}

# The commands of every ```sh block, one to an array entry, and the file
# each comes from.
commands=()
sources=()
for readme in "${readmes[@]}"; do
  line=""
  while IFS= read -r text; do
    [[ $text == $'\036'* ]] && continue
    line+=$text
    if [[ $line == *\\ ]]; then
      line=${line%\\}
      continue
    fi
    if ! [[ $line =~ ^[[:space:]]*(#|$) ]]; then
      commands+=("$line")
      sources+=("$readme")
    fi
    line=""
  done < <(blocks sh "$readme")
done
((${#commands[@]} >= 4)) || { echo "only ${#commands[@]} commands found in the READMEs"; exit 1; }

# The man page's examples: the lines between .nf and .fi in EXAMPLES, with
# the roff escapes they use made plain text.
examples=()
while IFS= read -r text; do
  plain=${text//\\-/-}
  plain=${plain//\\&/}
  [[ $plain == *\\* ]] && { echo "a roff escape this stage does not know: $text"; exit 1; }
  examples+=("$plain")
done < <(awk '/^\.SH/ { inside = $2 == "EXAMPLES"; next }
  inside && /^\.nf/ { shown = 1; next }
  inside && /^\.fi/ { shown = 0; next }
  inside && shown' "$manual")
((${#examples[@]} >= 3)) || { echo "only ${#examples[@]} examples found in $manual"; exit 1; }

# The files under /tmp that the commands, the examples and the Python blocks
# name.
mapfile -t scratch < <({
  printf '%s\n' "${commands[@]}" "${examples[@]}"
  for readme in "${readmes[@]}"; do blocks python "$readme"; done
} | { grep -o '/tmp/[A-Za-z0-9._-]*' || true; } | grep -v -x -e /tmp/. -e /tmp/.. | sort -u)
work=$(mktemp -d)
trap 'rm -rf "$work" "${scratch[@]}"' EXIT
rm -rf "${scratch[@]}"

run() {  # $1: what, $2: command; from the current folder
  echo "\$ $2"
  if ! bash -o pipefail -c "$2" </dev/null; then
    echo "--- failed, as $1 gives it: $2"
    exit 1
  fi
}

for index in "${!commands[@]}"; do
  command=${commands[index]}
  if [[ $command =~ -DCMAKE_TOOLCHAIN_FILE=(cmake/toolchains/[^ ]+\.cmake) ]]; then
    toolchain=${BASH_REMATCH[1]}
    stage=$(grep -l -F -- "$toolchain" .ci/stages/*.sh | grep -v -F "${BASH_SOURCE[0]##*/}" | head -n 1)
    [ -n "$stage" ] || { echo "no stage builds with $toolchain, which ${sources[index]} names: $command"; exit 1; }
    echo "--- left to ${stage#.ci/stages/}: $command"
    continue
  fi
  # .ci/run runs the README's test command itself, word for word, before
  # the stages: it is not run twice.
  if grep -q -x -F -- "$command" .ci/run; then
    echo "--- run by .ci/run before this stage: $command"
    continue
  fi
  run "${sources[index]}" "$command"
done
# .ci/run must run the README's test command, its one command that builds
# build/ and runs ctest there, as the README gives it.
test_command=$(for index in "${!commands[@]}"; do
  [ "${sources[index]}" = README.md ] && printf '%s\n' "${commands[index]}"
done | grep '^cmake -S \. -B build .*ctest --test-dir build ' || true)
[ -n "$test_command" ] || { echo "README.md no longer gives a test command"; exit 1; }
[ "$(printf '%s\n' "$test_command" | wc -l)" -eq 1 ] ||
  { echo "README.md gives more than one test command: $test_command"; exit 1; }
grep -q -x -F -- "$test_command" .ci/run ||
  { echo ".ci/run does not run the README's test command as written: $test_command"; exit 1; }

for readme in "${readmes[@]}"; do
  count=$(blocks python "$readme" | grep -c $'^\036' || true)
  for ((number = 1; number <= count; ++number)); do
    program="$work/python-$number.py"
    # The whole of the blocks is read, not left at the wanted one: an awk that
    # left early would end `blocks` by SIGPIPE once they pass a pipe's buffer,
    # which pipefail makes a failure.
    blocks python "$readme" | awk -v wanted="$number" '/^\036/ { ++n; next } n == wanted - 1' >"$program"
    echo "--- the Python example $number of $readme"
    PYTHONPATH=build/python "$python" "$program" </dev/null >"$work/printed"
    cat "$work/printed"
    expected="$work/expected"
    printed_by "$number" "$readme" >"$expected"
    if [ -s "$expected" ] && ! diff -u "$expected" "$work/printed"; then
      echo "--- the example's output is not what $readme says it prints"
      exit 1
    fi
  done
done

echo "--- the man page's examples, in a folder holding report.txt and notes/"
examples_dir="$work/examples"
mkdir -p "$examples_dir/notes"
cp README.md "$examples_dir/report.txt"
cp README.md docs/FORMAT.md "$examples_dir/notes/"
cp -r "$examples_dir/notes" "$work/notes-before"
tool_dir="$PWD/build"
(
  cd "$examples_dir"
  export PATH="$tool_dir:$PATH"
  [ "$(command -v condense)" = "$tool_dir/condense" ] || { echo "build/condense is not first on PATH"; exit 1; }
  for example in "${examples[@]}"; do run "the man page" "$example"; done
)
diff -r "$work/notes-before" "$examples_dir/notes"
echo "every README command and man page example ran as written"
