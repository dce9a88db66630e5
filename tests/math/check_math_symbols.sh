#!/bin/sh
# SPDX-License-Identifier: AGPL-3.0-or-later
# The engine decides every bit of its output with its own arithmetic: none of
# its objects may call the C library's mathematical functions, whose last bits
# differ between C libraries and processors. Square root is allowed (IEEE
# rounds it correctly everywhere), and so are the exact ones (fabs, floor and
# the like). Objects outside the engine's folders are skipped.
# usage: check_math_symbols.sh NM [--must-find] OBJECT...   (NM: the build's nm)
# With --must-find it passes only where it finds such a call (the fixture).
set -eu
nm="$1"
shift
mustFind=0
if [ "${1:-}" = --must-find ]; then
    mustFind=1
    shift
fi
status=0
checked=0
functions='sin|cos|tan|sincos|asin|acos|atan|atan2|sinh|cosh|tanh|asinh|acosh|atanh|exp|exp2|exp10|expm1|log|log2|log10|log1p|logb|pow|pow10|cbrt|hypot|erf|erfc|lgamma|tgamma|j0|j1|jn|y0|y1|yn'
for object in "$@"; do
    case "$object" in
        */Source/engine/* | */Source/math/* | *MathSymbolsFixture*) ;;
        *) continue ;;
    esac
    checked=$((checked + 1))
    symbols=$("$nm" --undefined-only "$object") || { echo "cannot read $object" >&2; exit 1; }
    calls=$(echo "$symbols" | awk '{ print $NF }' | sed 's/@.*//' \
        | grep -Ex "(__)?($functions)(f|l|f32|f64)?(_finite)?" || true)
    if [ -n "$calls" ]; then
        echo "$object calls the C library's $(echo $calls | tr ' ' ',')" >&2
        status=1
    fi
done
[ "$checked" -gt 0 ] || { echo "no engine objects among the arguments" >&2; exit 1; }
if [ $mustFind -eq 1 ]; then
    [ $status -eq 1 ] && echo "the fixture's call was found"
    exit $((1 - status))
fi
[ $status -eq 0 ] && echo "$checked engine objects: no mathematical function of the C library"
exit $status
