#!/usr/bin/env bash
# SPDX-License-Identifier: AGPL-3.0-or-later
# Set-up while another package manager holds the system's apt and dpkg locks,
# as unattended upgrades do on a fresh desktop: it says what it waits for,
# waits, and carries on with real apt once the locks are free. One package
# reads as missing, so that set-up calls apt at all. Root only: the locks are
# the system's (skipped otherwise).
# usage: setup_lock.sh ROOT WORKDIR
. "$(dirname "$0")/lib.sh"
root="$1" work="$2"
[ "$(id -u)" = 0 ] || { echo "skipped: needs root"; exit 77; }
rm -rf "$work"; mkdir -p "$work/bin"

cat >"$work/bin/dpkg-query" <<'STUB'
#!/bin/sh
for last; do :; done
[ "$last" = cmake ] && exit 1
exec /usr/bin/dpkg-query "$@"
STUB
chmod +x "$work/bin/dpkg-query"

# The other package manager: holds the locks as apt does (fcntl) until killed.
python3 -c '
import fcntl, signal, sys
held = [open(p, "a") for p in sys.argv[1:]]
for f in held: fcntl.lockf(f, fcntl.LOCK_EX)
print("held", flush=True)
signal.pause()' /var/lib/apt/lists/lock /var/lib/dpkg/lock-frontend /var/lib/dpkg/lock >"$work/holder.txt" &
holder=$!
trap 'kill $holder 2>/dev/null || true' EXIT
for _ in $(seq 1200); do grep -q held "$work/holder.txt" && break; sleep 0.05; done
grep -q held "$work/holder.txt" || fail "the locks were never taken"

PATH="$work/bin:$PATH" "$root/scripts/setup.sh" >"$work/setup.txt" 2>&1 &
setup=$!
# Freed only once set-up has said it waits, so no timing decides the outcome.
for _ in $(seq 1200); do grep -q "waiting for the package manager" "$work/setup.txt" && break; sleep 0.05; done
kill "$holder"
rc=0; wait "$setup" || rc=$?
cat "$work/setup.txt"
[ "$rc" = 0 ] || fail "set-up exits $rc"
grep -q "^setup: waiting for the package manager: Could not get lock /var/lib/apt/lists/lock. It is held by process $holder (python3)" \
  "$work/setup.txt" || fail "set-up never said what it waits for"
expect_line "$work/setup.txt" "setup: the package manager is free again"
echo "setup lock: ok"
