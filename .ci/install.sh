# Sourced by the CI scripts: install_missing installs, from Debian's packages,
# whatever of its arguments is missing. An argument COMMAND:PACKAGE installs
# PACKAGE when COMMAND is not found; a plain PACKAGE installs it when dpkg
# does not have it.
install_missing() {
  local item packages=()
  for item in "$@"; do
    if [[ $item == *:* ]]; then
      command -v "${item%%:*}" >/dev/null 2>&1 || packages+=("${item#*:}")
    else
      dpkg -s "$item" >/dev/null 2>&1 || packages+=("$item")
    fi
  done
  if ((${#packages[@]})); then
    echo "Installing: ${packages[*]}"
    export DEBIAN_FRONTEND=noninteractive
    apt-get update -q
    apt-get install -y -q "${packages[@]}"
  fi
}
