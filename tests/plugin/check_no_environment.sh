#!/bin/sh
# SPDX-License-Identifier: AGPL-3.0-or-later
# The plug-in reads no environment: none of its own objects (those compiled
# from Source/) refers to getenv or its kin. JUCE's objects are not ours to
# judge and are skipped.
# usage: check_no_environment.sh NM OBJECT...   (NM: the build's nm)
set -eu
nm="$1"
shift
status=0
checked=0
for object in "$@"; do
    case "$object" in
        */Source/*) ;;
        *) continue ;;
    esac
    checked=$((checked + 1))
    calls=$("$nm" --undefined-only "$object" | awk '{ print $NF }' | sed 's/@.*//' \
        | grep -Ex '(secure_)?getenv|environ|__environ|_ZN4juce10SystemStats.*EnvironmentVariable.*' || true)
    if [ -n "$calls" ]; then
        echo "$object reads the environment: $(echo $calls | tr ' ' ',')" >&2
        status=1
    fi
done
[ "$checked" -gt 0 ] || { echo "no objects of Source/ given" >&2; exit 1; }
[ "$status" = 0 ] && echo "none of $checked objects of Source/ reads the environment"
exit "$status"
