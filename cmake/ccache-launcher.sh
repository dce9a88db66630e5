#!/bin/sh
# SPDX-License-Identifier: AGPL-3.0-or-later
# The compiler cache, with paths inside the checkout hashed relative to it so
# that a clone elsewhere (a CI run's fresh one) finds what another compiled.
# One program rather than a list: JUCE hands the launcher on to its helper's
# own configure as a single argument.
root="$(cd "$(dirname "$0")/.." && pwd)"
CCACHE_BASEDIR="$root" CCACHE_NOHASHDIR=1 exec ccache "$@"
