# SPDX-License-Identifier: AGPL-3.0-or-later
# Sourced by the build scripts: how many compilations run at once.
# QARVEN_JOBS if set; otherwise every core the machine has, but no more than
# one per 2 GiB of available memory (JUCE's largest module takes 1.8 GiB to
# compile), and at least one.
qarven_jobs() {
  if [ -n "${QARVEN_JOBS:-}" ]; then
    echo "$QARVEN_JOBS"
    return
  fi
  local cores memory
  cores=$(nproc)
  memory=$(awk '/^MemAvailable:/ { print int($2 / 2097152) }' /proc/meminfo 2>/dev/null || echo 1)
  [ "${memory:-0}" -ge 1 ] || memory=1
  echo $((cores < memory ? cores : memory))
}
