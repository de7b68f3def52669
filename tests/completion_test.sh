#!/usr/bin/env bash
# The bash completion, loaded in a non-interactive bash as bash-completion
# loads it: what it offers for each line, in a folder of a condensed file, a
# plain one and a subfolder. $1: the completion script.
set -uo pipefail
script=$1
source "$script"
failures=0

expect() {  # $1: what is checked, $2: the words offered, in order; then the line's words
  local what=$1 wanted=$2
  shift 2
  COMP_WORDS=(condense "$@")
  COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
  COMPREPLY=()
  _condense 2>/dev/null
  local got
  got=$(printf '%s\n' "${COMPREPLY[@]}" | sort | tr '\n' ' ')
  got=${got% }
  if [[ $got != "$wanted" ]]; then
    echo "FAIL $what: offered '$got', expected '$wanted'"
    failures=$((failures + 1))
  fi
}

[[ $(complete -p condense) == "complete -F _condense condense" ]] ||
  { echo "FAIL: the completion is not registered for condense"; failures=$((failures + 1)); }

folder=$(mktemp -d)
trap 'rm -rf "$folder"' EXIT
cd "$folder" || exit 1
touch notes.txt notes.txt.cnd
mkdir sub

expect "the mode letters first" "S U" ""
expect "a mode letter after options" "S U" --best ""
expect "an option by its start" "--balanced --best" --b
expect "the thread count option" "--threads=" --thr
expect "the input of U: condensed files and folders" "notes.txt.cnd sub" U ""
expect "the output of U: any name" "notes.txt notes.txt.cnd sub" U notes.txt.cnd ""
expect "the input of S: any file" "notes.txt notes.txt.cnd sub" S ""
expect "expanding in the peers' form" "notes.txt.cnd sub" -d ""
expect "expanding, options clustered" "notes.txt.cnd sub" -dc ""
expect "testing" "notes.txt.cnd sub" --test ""
expect "condensing in the peers' form" "notes.txt notes.txt.cnd sub" -z ""

[[ $failures -eq 0 ]] && echo "every completion as expected"
exit $((failures != 0))
