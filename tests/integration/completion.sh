#!/usr/bin/env bash
# SPDX-License-Identifier: AGPL-3.0-or-later
# The bash completion: typed prefixes complete to commands, options, option
# values and file names, and every command offers exactly the options its
# --help lists.
# usage: completion.sh HOST COMPLETION_SCRIPT WORKDIR
source "$(dirname "$0")/lib.sh"
host="$(realpath "$1")"; script="$(realpath "$2")"; work="$3"
rm -rf "$work" && mkdir -p "$work/stems" && cd "$work"
touch guitar.wav take.flac notes.txt stems/a.wav

[ -r /usr/share/bash-completion/bash_completion ] || fail "bash-completion is not installed"
# The completion code is written for interactive shells, not for set -eu.
set +eu
source /usr/share/bash-completion/bash_completion
source "$script"
complete -p qarven-host | grep -q -- "-F _qarven_host" || fail "qarven-host has no completion: $(complete -p qarven-host 2>&1)"

# complete WORD...: the candidates for the last word, sorted, on one line.
complete_line() {
  COMP_WORDS=(qarven-host "$@")
  COMP_CWORD=$(( ${#COMP_WORDS[@]} - 1 ))
  COMP_LINE="${COMP_WORDS[*]}"
  COMP_POINT=${#COMP_LINE}
  COMPREPLY=()
  _qarven_host qarven-host "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD-1]}"
  printf '%s\n' "${COMPREPLY[@]}" | sort | tr '\n' ' ' | sed 's/ $//'
}

expect() { # expect "WORDS" "CANDIDATES"
  local got
  read -ra words <<<"$1"
  [[ -z $1 || $1 == *" " ]] && words+=("")
  got="$(complete_line "${words[@]}")"
  [ "$got" = "$2" ] || fail "'qarven-host $1<Tab>' gives '$got', not '$2'"
}

expect "" "--help --version analyze demo editor info play render signal state-check"
expect "s" "signal state-check"
expect "render guitar.wav out.wav --m" "--mix --mode"
expect "render guitar.wav out.wav --mode " "1 2 3 4"
expect "render stems --out-dir out --format f" "flac"
expect "render guitar.wav - --format m" "mp3"
expect "render stems --out-dir out --bits " "16 24 32"
expect "play --driver " "alsa jack"
expect "play --no" "--no-window"
expect "render " "- guitar.wav stems take.flac"
expect "render --plugin " "stems"
expect "analyze " "stems"
expect "play --input " "guitar.wav stems take.flac"

# Each command offers what its help lists, no more and no less.
for command in render info state-check editor demo analyze play signal; do
  listed="$("$host" "$command" --help | grep -oE '^  (-h,)?--[a-z-]+' | sed 's/^ *-h,//; s/^ *//' | sort | tr '\n' ' ' | sed 's/ $//')"
  [ -n "$listed" ] || fail "$command --help lists no options"
  expect "$command --" "$listed"
  # Where render's file goes, - (standard input or output) is offered too.
  [ "$command" != render ] || expect "render guitar.wav -" "- $listed"
done
echo "completion: commands, options, values and file names complete"
