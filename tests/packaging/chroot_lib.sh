# SPDX-License-Identifier: AGPL-3.0-or-later
# Minimal Debian roots for the packaging checks, made by debootstrap from the
# mirror this machine's apt already uses and kept as tarballs outside the
# checkout ($QARVEN_CHROOT_CACHE, default /var/cache/qarven/chroots), as the
# compiler cache is, so a fresh clone reuses them. Needs root.
# Sourced; the caller defines fail(), and WORK (a scratch directory) before
# calling make_root, sets `trap remove_work EXIT`, and unmounts with
# unmount_all "$DIR" before removing a root itself.

CACHE="${QARVEN_CHROOT_CACHE:-/var/cache/qarven/chroots}"
[ "$(id -u)" = 0 ] || fail "needs root (debootstrap, chroot, mount)"

MIRROR="$(apt-get indextargets --no-release-info --format '$(REPO_URI)' \
  "Release: $(. /etc/os-release; echo "$VERSION_CODENAME")" 'Identifier: Packages' | head -n1)"
[ -n "$MIRROR" ] || fail "no configured Debian mirror found"

# The mirror's apt settings that the chroot needs too (a snapshot mirror's
# Release files can be past their validity).
APT_SETTINGS="$(apt-config dump | grep -E '^Acquire::Check-(Valid-Until|Date) ' || true)"

DIR=""

# Unmounts everything under a root, deepest first; fails if anything stays,
# so that a tree with something still mounted in it is never removed.
unmount_all() {
  local root="$1" m
  for m in $(awk -v r="$root" 'index($2, r) == 1 { print $2 }' /proc/mounts | sort -r); do
    umount "$m" || umount -l "$m"
  done
  ! awk -v r="$root" 'index($2, r) == 1 { found = 1 } END { exit !found }' /proc/mounts
}

# The scratch directory, unless a root in it still has something mounted.
remove_work() {
  if [ -n "$DIR" ] && ! unmount_all "$DIR"; then
    echo "$DIR still has mounts; left in place" >&2
    return
  fi
  rm -rf "$WORK"
}

in_root() { chroot "$DIR" env DEBIAN_FRONTEND=noninteractive LC_ALL=C.UTF-8 PATH=/usr/sbin:/usr/bin:/sbin:/bin "$@"; }

# make_root RELEASE: a fresh root of the release in $WORK/RELEASE (DIR), from
# the cached tarball or debootstrap, with /proc mounted and apt's lists read.
make_root() {
  local release="$1" tarball="$CACHE/$1-minbase.tar"
  DIR="$WORK/$release"
  mkdir -p "$DIR"
  if [ ! -f "$tarball" ]; then
    echo "chroots: bootstrapping $release (cached afterwards in $CACHE)"
    mkdir -p "$CACHE"
    debootstrap --variant=minbase "$release" "$DIR" "$MIRROR" >"$WORK/debootstrap-$release.log" 2>&1 \
      || { tail -20 "$WORK/debootstrap-$release.log" >&2; fail "debootstrap $release failed"; }
    rm -rf "$DIR"/var/cache/apt/archives/*.deb "$DIR"/var/lib/apt/lists/*
    tar -C "$DIR" -cf "$tarball.tmp" . && mv "$tarball.tmp" "$tarball"
  else
    tar -C "$DIR" -xf "$tarball"
  fi
  mount -t proc proc "$DIR/proc"
  cp /etc/resolv.conf "$DIR/etc/resolv.conf"
  [ -z "$APT_SETTINGS" ] || printf '%s\n' "$APT_SETTINGS" >"$DIR/etc/apt/apt.conf.d/99mirror-settings"
  in_root apt-get update -qq >/dev/null
}
