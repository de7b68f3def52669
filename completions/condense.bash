# bash completion for condense: options, the mode letters of the format's
# own line, and condensed files (*.cnd) wherever an expanded name is wanted.

_condense_expanding() {
  # True when the words before the cursor ask to expand, test or list.
  local word
  for word in "${COMP_WORDS[@]:1:COMP_CWORD-1}"; do
    case $word in
      U | --expand | --decompress | --test | --list) return 0 ;;
      --*) ;;
      -*[dtl]*) return 0 ;;
    esac
  done
  return 1
}

_condense() {
  local cur=${COMP_WORDS[COMP_CWORD]}
  COMPREPLY=()
  if [[ $cur == -* && $cur != - ]]; then
    local options="-z -d -c -f -k -q -v -t -l -r -1 -2 -3 -4 -5 -6 -7 -8 -9
      --condense --expand --decompress --stdout --force --keep --rm --quiet
      --verbose --test --list --recursive --fast --balanced --best --threads=
      --to-stdout --stdio -h -V --help --version"
    mapfile -t COMPREPLY < <(compgen -W "$options" -- "$cur")
    [[ ${COMPREPLY[*]} == --threads= ]] && compopt -o nospace
    return
  fi
  # The format's own line: a mode letter first, unless an option of the
  # peers' form (-z, -d and the like) has chosen the form already.
  local word operands=0 peers_form=
  for word in "${COMP_WORDS[@]:1:COMP_CWORD-1}"; do
    case $word in
      --stdio | --fast | --balanced | --best | --threads=* | --quiet | --force) ;;
      -q | -f) ;;
      -*) peers_form=1 ;;
      *) ((operands++)) ;;
    esac
  done
  if [[ -z $peers_form && $operands -eq 0 ]]; then
    mapfile -t COMPREPLY < <(compgen -W "S U" -- "$cur")
    return
  fi
  # The input of U, and every file of the peers' form that expands.
  if _condense_expanding && [[ -n $peers_form || $operands -eq 1 ]]; then
    mapfile -t COMPREPLY < <(compgen -o plusdirs -f -X '!*.cnd' -- "$cur")
  else
    mapfile -t COMPREPLY < <(compgen -f -- "$cur")
  fi
  compopt -o filenames 2>/dev/null
}

complete -F _condense condense
