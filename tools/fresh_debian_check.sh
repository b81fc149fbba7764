#!/usr/bin/env bash
# Runs the README's set-up commands as a new user would on a fresh machine: a minimal Debian
# made with debootstrap (the release and mirror of this machine's own apt sources), with sudo
# and one ordinary user allowed to use it. Each command, read from the README itself, runs in a
# fresh copy of that system with this tree copied in (the files git knows, as they are now),
# with /proc, /dev and a tmpfs /tmp mounted; the mounts are undone before the copy is deleted.
# After the demo, the copy that ran it installs zolt in each of the README's ways, and a login
# shell must then find zolt on its PATH where that way puts it.
# Needs root (debootstrap, mount, chroot) and debootstrap.
# Usage: tools/fresh_debian_check.sh
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
say() { echo "fresh-debian: $*"; }
die() { echo "fresh-debian: $*" >&2; exit 1; }

[ "$(id -u)" -eq 0 ] || die "needs root (debootstrap, mount and chroot)"
command -v debootstrap >/dev/null || die "debootstrap is not installed (tools/setup-debian.sh ci)"

# The release and the mirror this machine installs from: the first source of the release in
# /etc/apt/sources.list (one-line form) or /etc/apt/sources.list.d/*.sources (deb822 form).
suite=$(. /etc/os-release && echo "${VERSION_CODENAME:-}")
[ -n "$suite" ] || die "/etc/os-release names no release (VERSION_CODENAME)"
mirror_of_sources() {
  local f
  if [ -r /etc/apt/sources.list ]; then
    # deb [options] URI SUITE COMPONENTS...
    sed -e 's/#.*//' -e 's/\[[^]]*\]//' /etc/apt/sources.list |
      awk -v s="$suite" '$1 == "deb" && $3 == s { print $2; exit }'
  fi
  for f in /etc/apt/sources.list.d/*.sources; do
    [ -r "$f" ] || continue
    # Stanzas separated by blank lines; fields Types, URIs, Suites (space-separated lists).
    awk -v s="$suite" '
      function flush() { if (deb && uris != "" && (" " suites " ") ~ (" " s " ")) { split(uris, u, " "); print u[1]; found = 1; exit }
                         deb = 0; uris = ""; suites = "" }
      /^[ \t]*#/ { next }
      /^[ \t]*$/ { flush(); next }
      tolower($1) == "types:" { for (i = 2; i <= NF; i++) if ($i == "deb") deb = 1 }
      tolower($1) == "uris:" { $1 = ""; uris = $0 }
      tolower($1) == "suites:" { $1 = ""; suites = $0 }
      END { if (!found) flush() }' "$f"
  done
}
mirror=$(mirror_of_sources | head -n 1)
[ -n "$mirror" ] || die "no apt source for $suite in /etc/apt/sources.list or /etc/apt/sources.list.d/*.sources"

# The README's two commands, each one line in its set-up section starting with the setup script.
mapfile -t commands < <(sed -n 's/^    \(tools\/setup-debian\.sh .*\)$/\1/p' "$here/README.md")
[ "${#commands[@]}" -eq 2 ] || die "expected the README's two set-up commands, found ${#commands[@]}"
# The three ways of its Installing section, and where each puts zolt. They run in the copy that
# ran the demo, in this order, each putting zolt ahead of the one before on a login shell's PATH:
# the Debian package's /usr/bin, then /usr/local/bin, then ~/.local/bin.
mapfile -t ways < <(awk '/^## / { inside = ($0 == "## Installing") } inside && /^    [^ ]/ { sub(/^    /, ""); print }' "$here/README.md")
installs=()
for pattern in '*cpack*' '*cmake --install build' '*cmake --install build --prefix ~/.local'; do
  for way in "${ways[@]}"; do
    if [[ $way == $pattern ]]; then installs+=("$way"); fi
  done
done
expected=(/usr/bin/zolt /usr/local/bin/zolt /home/builder/.local/bin/zolt)
[ "${#ways[@]}" -eq 3 ] && [ "${#installs[@]}" -eq 3 ] ||
  die "expected the README's three ways of installing (the Debian package, /usr/local, ~/.local), found: $(printf '\n  %s' "${ways[@]}")"

work=$(mktemp -d "${TMPDIR:-/var/tmp}/zolt-fresh.XXXXXX")
mounted=()   # mount points of the copy now in use, in the order they were made
mount_at() { local target=$1; shift; mount "$@" "$target"; mounted+=("$target"); }

# Undoes the mounts (innermost first) and deletes a copy only when nothing is mounted under it.
mounts_under() { findmnt -rn -o TARGET | awk -v p="$1" 'index($0, p) == 1 && (length($0) == length(p) || substr($0, length(p) + 1, 1) == "/")'; }
unmount_all() {
  local i
  for ((i = ${#mounted[@]} - 1; i >= 0; i--)); do
    umount -R "${mounted[i]}" || echo "fresh-debian: could not unmount ${mounted[i]}" >&2
  done
  mounted=()
}
remove_tree() {
  local left
  left=$(mounts_under "$1")
  if [ -n "$left" ]; then
    echo "fresh-debian: still mounted, so $1 is left in place:"$'\n'"$left" >&2
    return 1
  fi
  rm -rf --one-file-system "$1"
}
cleanup() {
  unmount_all
  remove_tree "$work" || true
}
trap cleanup EXIT
trap 'exit 130' INT TERM

# Processes a command left behind in a copy (none are expected) would keep its mounts busy.
stop_leftovers() {
  local root=$1 p pids=()
  for p in /proc/[0-9]*; do
    [ "$(readlink "$p/root" 2>/dev/null)" = "$root" ] && pids+=("${p#/proc/}")
  done
  if [ ${#pids[@]} -gt 0 ]; then
    echo "fresh-debian: stopping processes left in $root: ${pids[*]}" >&2
    kill "${pids[@]}" 2>/dev/null || true
    sleep 2
  fi
}

# bash with ARGS... as user builder in the copy at ROOT, in the environment of a fresh login.
as_builder() {
  local root=$1
  shift
  chroot "$root" /usr/sbin/runuser -u builder -- env -i HOME=/home/builder USER=builder LOGNAME=builder \
    PATH=/usr/local/bin:/usr/bin:/bin LANG=C.UTF-8 TERM=dumb bash "$@"
}

start=$(date +%s)
elapsed() { echo "$(($(date +%s) - start)) s"; }

say "debootstrap --variant=minbase --include=sudo $suite from $mirror"
base=$work/base
debootstrap --variant=minbase --include=sudo "$suite" "$base" "$mirror" >"$work/debootstrap.log" 2>&1 ||
  { tail -n 30 "$work/debootstrap.log" >&2; die "debootstrap failed"; }
cp -L /etc/resolv.conf "$base/etc/resolv.conf"
printf '127.0.0.1 localhost %s\n' "$(hostname)" >"$base/etc/hosts"
# No services start from the packages installed in a copy.
printf '#!/bin/sh\nexit 101\n' >"$base/usr/sbin/policy-rc.d"
chmod 755 "$base/usr/sbin/policy-rc.d"
chroot "$base" useradd --create-home --shell /bin/bash builder
echo 'builder ALL=(ALL) NOPASSWD: ALL' >"$base/etc/sudoers.d/builder"
chmod 440 "$base/etc/sudoers.d/builder"
say "base system ready after $(elapsed) ($(du -sh "$base" | cut -f1))"

# The tree as it is now: the files git knows (and new ones it does not ignore), build trees left out.
tree=$work/tree.tar
if git -C "$here" rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  git -C "$here" ls-files -z --cached --others --exclude-standard |
    (cd "$here" && while IFS= read -r -d '' f; do if [ -e "$f" ]; then printf '%s\0' "$f"; fi; done) |
    tar -C "$here" --null -T - -cf "$tree"
else
  tar -C "$here" --exclude='./build*' -cf "$tree" .
fi

# Both copies share one download cache, so the second fetches no package again.
mkdir -p "$work/apt-archives/partial"
status=0
for i in "${!commands[@]}"; do
  command=${commands[i]}
  root=$work/run$i
  step=$(date +%s)
  cp -a "$base" "$root"
  mkdir "$root/home/builder/zolt"
  tar -C "$root/home/builder/zolt" -xf "$tree"
  chroot "$root" chown -R builder:builder /home/builder/zolt

  mount_at "$root/proc" -t proc proc
  mount_at "$root/dev" --rbind /dev
  mount --make-rslave "$root/dev"
  mount_at "$root/tmp" -t tmpfs -o mode=1777 tmpfs
  mount_at "$root/var/cache/apt/archives" --bind "$work/apt-archives"

  say "as user builder in ~/zolt of a fresh copy: $command"
  result=0
  as_builder "$root" -c 'cd ~/zolt && eval "$1"' bash "$command" || result=$?
  if [ "$result" -eq 0 ] && [[ $command == *tools/demo.sh* ]]; then
    for j in "${!installs[@]}"; do
      say "installing: ${installs[j]}"
      as_builder "$root" -c 'cd ~/zolt && eval "$1"' bash "${installs[j]}" >"$work/install.log" 2>&1 ||
        { cat "$work/install.log"; echo "fresh-debian: installing failed: ${installs[j]}" >&2; result=1; break; }
      found=$(as_builder "$root" -lc 'zolt --version >/dev/null && type -P zolt') || found="(zolt did not run)"
      if [ "$found" = "${expected[j]}" ]; then
        say "a login shell runs zolt from ${expected[j]}"
      else
        echo "fresh-debian: after '${installs[j]}' a login shell finds zolt at $found, not ${expected[j]}" >&2
        result=1
        break
      fi
    done
  fi
  stop_leftovers "$root"
  unmount_all
  remove_tree "$root" || die "a mount of $root could not be undone"
  say "exit status $result after $(($(date +%s) - step)) s: $command"
  [ "$result" -eq 0 ] || status=1
done
say "total $(elapsed)"
[ "$status" -eq 0 ] || die "a README set-up command failed on a fresh $suite"
