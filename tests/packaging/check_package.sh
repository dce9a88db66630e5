#!/usr/bin/env bash
# SPDX-License-Identifier: AGPL-3.0-or-later
# The Debian package: lintian's verdict, its files with their owners and modes,
# the unpacked bundle and host tool working from the system's libraries, and a
# real install and purge with apt. An arm64 package is checked the same way,
# its programs run through qemu, except for the install.
# usage: check_package.sh DEB VALIDATOR (a validator for the package's architecture)
. "$(dirname "$0")/../integration/lib.sh"
deb="$(realpath "$1")" validator="$2"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

arch="$(dpkg-deb -f "$deb" Architecture)"
case "$arch" in
  amd64) folder=x86_64-linux run=() ;;
  arm64) folder=aarch64-linux run=(qemu-aarch64-static) ;;
  *) fail "unexpected architecture $arch" ;;
esac
# The libraries a binary resolves, from its architecture's own loader.
libraries() {
  if [ "$arch" = amd64 ]; then ldd "$1"; else qemu-aarch64-static /lib/ld-linux-aarch64.so.1 --list "$1"; fi
}

# lintian at pedantic level: no errors, no warnings (overrides in debian/, each
# with its reason).
lintian --pedantic --display-info --fail-on error,warning --tag-display-limit 0 "$deb" > "$work/lintian.txt" 2>&1 \
  || { cat "$work/lintian.txt" >&2; fail "lintian reports errors or warnings"; }
echo "lintian: no errors, no warnings, $(grep -cE '^[IP]: ' "$work/lintian.txt" || true) notes"

# Contents: every file owned by root, programs 0755, data and the module 0644, folders 0755.
dpkg-deb -c "$deb" > "$work/contents.txt"
expect_entry() { # MODE PATH
  grep -Eq "^$1 root/root +[0-9]+ [0-9-]+ [0-9:]+ \.$2\$" "$work/contents.txt" || { cat "$work/contents.txt" >&2; fail "no $2 with mode $1 and owner root"; }
}
expect_entry -rw-r--r-- /usr/lib/vst3/QARVEN.vst3/Contents/$folder/QARVEN.so
expect_entry -rw-r--r-- /usr/lib/vst3/QARVEN.vst3/Contents/Resources/moduleinfo.json
expect_entry -rwxr-xr-x /usr/bin/qarven-host
expect_entry -rw-r--r-- /usr/share/man/man1/qarven-host.1.gz
expect_entry -rw-r--r-- /usr/share/bash-completion/completions/qarven-host
expect_entry -rw-r--r-- /usr/share/doc/qarven/copyright
expect_entry -rw-r--r-- /usr/share/doc/qarven/changelog.Debian.gz
if awk '{print $2}' "$work/contents.txt" | grep -vqx root/root; then fail "a file not owned by root"; fi
if grep '^d' "$work/contents.txt" | grep -vq '^drwxr-xr-x'; then fail "a folder whose mode is not 0755"; fi
echo "contents: $(grep -c '^-' "$work/contents.txt") files, owned by root, modes as expected"

# Unpacked: stripped, linked against the system only, valid, loadable.
root="$work/root"
dpkg-deb -x "$deb" "$root"
bundle="$root/usr/lib/vst3/QARVEN.vst3"
machine="$([ "$arch" = amd64 ] && echo x86-64 || echo "ARM aarch64")"
for bin in "$bundle/Contents/$folder/QARVEN.so" "$root/usr/bin/qarven-host"; do
  file "$bin" | grep -q ", $machine,.*, stripped" || { file "$bin" >&2; fail "$(basename "$bin") is not a stripped $arch binary"; }
  if libraries "$bin" 2>&1 | grep -q "not found"; then libraries "$bin" >&2; fail "$(basename "$bin") has unresolved libraries"; fi
done
"${run[@]}" "$validator" "$bundle" > "$work/validator.txt" 2>&1 || { tail -20 "$work/validator.txt" >&2; fail "validator on the unpacked bundle"; }
"${run[@]}" "$root/usr/bin/qarven-host" info --plugin "$bundle" > "$work/info.txt" 2>&1 || { cat "$work/info.txt" >&2; fail "unpacked qarven-host info"; }
expect_line "$work/info.txt" "name: QARVEN"
version="$(dpkg-deb -f "$deb" Version)"
upstream="${version%-*}"
expect_line "$work/info.txt" "version: ${upstream%+ds}" # the upstream version, without Debian's revision or repack mark
echo "unpacked: stripped, libraries resolved, validator passes, qarven-host info works"

# A real install and purge, unless the machine already has the package or the
# package is for another architecture.
if [ "$arch" != "$(dpkg --print-architecture)" ]; then
  echo "install: left out for $arch on $(dpkg --print-architecture)"
  exit 0
fi
if dpkg-query -W -f='${Status}' qarven 2>/dev/null | grep -q "install ok installed"; then
  echo "install: qarven is already installed here; leaving this machine as it is"
  exit 0
fi
as_root() { if [ "$(id -u)" = 0 ]; then "$@"; else sudo "$@"; fi; }
as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "$deb" > "$work/apt.txt" 2>&1 || { cat "$work/apt.txt" >&2; fail "apt-get install"; }
purge() { as_root env DEBIAN_FRONTEND=noninteractive apt-get purge -y -qq qarven > "$work/purge.txt" 2>&1; }
trap 'purge || true; rm -rf "$work"' EXIT
# A HOME without ~/.vst3, so the system folder is what the tool finds.
(cd / && HOME="$work" qarven-host info) > "$work/installed.txt" 2>&1 || { cat "$work/installed.txt" >&2; fail "installed qarven-host info"; }
expect_line "$work/installed.txt" "bundle: /usr/lib/vst3/QARVEN.vst3"
expect_line "$work/installed.txt" "name: QARVEN"
# bash-completion finds the completion by the command's name.
bash -c 'source /usr/share/bash-completion/bash_completion && _completion_loader qarven-host; complete -p qarven-host' \
  > "$work/completion.txt" 2>&1 || { cat "$work/completion.txt" >&2; fail "no completion for the installed qarven-host"; }
purge || { cat "$work/purge.txt" >&2; fail "apt-get purge"; }
trap 'rm -rf "$work"' EXIT
left=""
while read -r path; do
  [ -e "$path" ] && [ ! -d "$path" ] && left="$left $path"
done < <(awk '{print $6}' "$work/contents.txt" | sed 's|^\.||')
[ -d /usr/lib/vst3/QARVEN.vst3 ] && left="$left /usr/lib/vst3/QARVEN.vst3"
[ -z "$left" ] || fail "purge left files behind:$left"
echo "install: apt-get install, qarven-host finds /usr/lib/vst3/QARVEN.vst3 and completes, purge leaves nothing"
