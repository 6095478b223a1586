#!/usr/bin/env bash
# `cmake --install` into a fresh prefix that the user of the program cannot
# write, then the program used from its menu entry by that ordinary user.
#
#   install-test.sh BUILD_DIR DRIVER
set -euo pipefail
here=$(dirname "$(readlink -f "$0")")
build=$1
driver=$2

tmp=$(mktemp -d)
trap 'chmod -R u+w "$tmp"; rm -rf "$tmp"' EXIT
chmod 755 "$tmp"
cmake --install "$build" --prefix "$tmp/prefix" >/dev/null
"$here/ordinary-user.sh" "$tmp/prefix" "$driver" "$tmp/work"
