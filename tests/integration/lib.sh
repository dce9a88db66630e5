# Shared helpers for the integration tests (sourced).
set -euo pipefail

fail() { echo "FAIL: $*" >&2; exit 1; }

# Put before a command started with & to give it SIGINT and SIGTERM at their
# defaults, as a terminal's foreground job has them: a script's background
# jobs start with SIGINT ignored, which the host tool honours.
interruptible=(env --default-signal=INT,TERM)

# expect_line FILE TEXT: FILE must contain TEXT as a whole line (after trimming).
expect_line() {
  sed 's/^[[:space:]]*//; s/[[:space:]]*$//' "$1" | grep -xF -- "$2" >/dev/null || fail "missing line '$2' in $(basename "$1")"
}

# Output of a JUCE program must not carry assertion or leak reports.
expect_clean() {
  if grep -q "JUCE Assertion failure\|Leaked objects\|\*\*\* Leaked" "$1"; then
    grep "JUCE Assertion failure\|Leaked" "$1" >&2
    fail "assertion or leak report in $(basename "$1")"
  fi
}

# wait_for PATTERN...: until one of the files exists (up to 60 s).
wait_for() {
  for _ in $(seq 1200); do
    for p in "$@"; do compgen -G "$p" >/dev/null && return 0; done
    sleep 0.05
  done
  fail "never saw $*"
}

# running_as PID PROGRAM: until the background job PID is PROGRAM itself with
# SIGINT at its default (up to 60 s), or has ended. A job started with & runs
# with SIGINT ignored until `env --default-signal` restores it and executes
# the program; a signal sent before then is lost, as it must be for a program
# started ignoring it. After this, the program has not yet reached its own
# set-up, so a signal still comes "at once".
running_as() {
  local pid="$1" program ignored state
  program="$(readlink -f "$2")"
  for _ in $(seq 6000); do
    state="$(sed -n 's/^State:[[:space:]]*\([A-Z]\).*/\1/p' "/proc/$pid/status" 2>/dev/null)"
    case "$state" in "" | Z | X) return 0 ;; esac
    if [ "$(readlink "/proc/$pid/exe" 2>/dev/null)" = "$program" ]; then
      ignored="$(sed -n 's/^SigIgn:[[:space:]]*//p' "/proc/$pid/status" 2>/dev/null)"
      [ -n "$ignored" ] && (( (16#$ignored & 2) == 0 )) && return 0
    fi
    sleep 0.01
  done
  fail "process $pid never became $program with SIGINT at its default"
}

# jack_ports_up PID: until qarven's JACK ports exist (up to 60 s), or the
# player PID has ended.
jack_ports_up() {
  for _ in $(seq 1200); do
    kill -0 "$1" 2>/dev/null || return 0
    jack_lsp 2>/dev/null | grep -qx 'qarven:out_2' && return 0
    sleep 0.05
  done
  fail "qarven's JACK ports never appeared"
}
