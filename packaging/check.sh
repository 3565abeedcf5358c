#!/usr/bin/env bash
# Builds the .tar.gz and .deb packages from the release build and checks
# that each installs qz, its man page and its bash completion into a
# scratch root, and that the installed qz runs.
set -euo pipefail
cd "$(dirname "$0")/.."
build=build/release
(cd "$build" && cpack -G "TGZ;DEB" > /dev/null)
root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT
wanted="bin/qz share/man/man1/qz.1 share/bash-completion/completions/qz"
check() {  # label, directory that holds usr-like tree
  for f in $wanted; do
    [ -f "$2/$f" ] || { echo "$1: $f missing"; exit 1; }
  done
  [ "$(printf 'define(`x'"'"', `ok'"'"')x\n' | "$2/bin/qz")" = ok ] || { echo "$1: installed qz does not run"; exit 1; }
  echo "$1: ok"
}
tgz=$(ls "$build"/qz-*-Linux.tar.gz)
mkdir "$root/tgz"
tar -xzf "$tgz" -C "$root/tgz"
check "tar.gz" "$root/tgz/$(basename "$tgz" .tar.gz)"
deb=$(ls "$build"/qz_*.deb)
dpkg-deb -x "$deb" "$root/deb"
check "deb" "$root/deb/usr"
