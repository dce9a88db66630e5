#!/bin/sh
# SPDX-License-Identifier: AGPL-3.0-or-later
# A wider compilation of the kernels (AVX2, AVX-512) may define no global
# symbol outside its own namespace. An inline function or template
# instantiated there under a shared name (a weak symbol) could be the copy the
# linker keeps for every file, and would then run its instructions on a
# processor without them.
# usage: check_kernel_symbols.sh NAMESPACE OBJECT...
set -eu
space="$1"
shift
status=0
for object in "$@"; do
    # Global symbols (upper-case types), by their mangled names: ours begin
    # with namespaces, one of them avx2 (`_ZN7kernels4avx2...`) or avx512, or are the
    # local entities of such a function, a lambda the compiler did not inline
    # (`_ZZN5exact4avx2...`), named after it as it is. Data that is
    # the same whatever the instruction set may be shared: the personality
    # routine's reference, which every C++ object carries, clang's helper that
    # calls std::terminate (two calls, no vector instruction), the type
    # descriptions (typeinfo) UndefinedBehaviorSanitizer emits for function
    # types, and AddressSanitizer's indicator for each global it guards.
    stray=$(nm --defined-only "$object" | awk '$2 ~ /^[A-Z]$/ { print $3 }' | sed 's/^__odr_asan\.//' \
        | grep -v '^DW\.ref\.__gxx_personality_v0$' | grep -v '^__clang_call_terminate$' | grep -Ev '^_ZT[IS]' \
        | grep -Ev "^_ZZ?N(K)?([0-9]+[A-Za-z_][A-Za-z_0-9]*)*${#space}${space}" || true)
    if [ -n "$stray" ]; then
        echo "$object defines symbols outside its instruction set's namespace:" >&2
        echo "$stray" | c++filt >&2
        status=1
    fi
done
[ $status -eq 0 ] && echo "$space kernels: every global symbol inside a namespace $space"
exit $status
