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
