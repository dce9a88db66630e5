# SPDX-License-Identifier: AGPL-3.0-or-later
# Shared helpers for the integration tests (sourced).
set -euo pipefail

fail() { echo "FAIL: $*" >&2; exit 1; }

# Put before a command started with & to give it SIGINT and SIGTERM at their
# defaults, as a terminal's foreground job has them: a script's background
# jobs start with SIGINT ignored, which the host tool honours.
interruptible=(env --default-signal=INT,TERM)

# Put before a command started with & for a Ctrl-C at the very moment it
# starts: the job raises SIGINT at its default while holding it blocked, and
# the signal is still pending when the command begins (a signal mask and
# pending signals survive exec). Waiting for the command to start and then
# signalling would race it: a command can be done in milliseconds, and a
# signal sent before the job restores SIGINT's default is lost.
interrupted_at_start=(perl -MPOSIX -e 'sigprocmask (SIG_BLOCK, POSIX::SigSet->new (SIGINT)); $SIG{INT} = "DEFAULT";
  kill "INT", $$; exec { $ARGV[0] } @ARGV or die "exec $ARGV[0]: $!\n"')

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
