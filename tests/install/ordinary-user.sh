#!/usr/bin/env bash
# Shared by the install tests: an installed tree of Dorvak used by an
# ordinary user who cannot write it, from the menu's first start to a
# discount typed, kept and read back at the next start.
#
#   ordinary-user.sh PREFIX DRIVER WORKDIR
#
# PREFIX is the installed tree (PREFIX/bin/Dorvak ...), owned by someone
# else; DRIVER the install_discount_driver program, which is copied beside
# the installed Dorvak so that it looks for settings where Dorvak does;
# WORKDIR a fresh folder for the user's home. Run as root, the user is uid
# 65534 (nobody); run as anyone else, the tree is made read-only instead,
# which is what the user meets either way.
set -euo pipefail

prefix=$1
driver=$2
work=$3

fail() {
    echo "FAIL: $*" >&2
    exit 1
}

cp "$driver" "$prefix/bin/install_discount_driver"
home="$work/home"
mkdir -p "$home/runtime"
chmod 700 "$home/runtime"
if [ "$(id -u)" -eq 0 ]; then
    chown -R 65534:65534 "$home"
    chmod 755 "$work"
    as_user=(setpriv --reuid=65534 --regid=65534 --clear-groups --)
else
    chmod -R a-w "$prefix"
    as_user=()
fi

# The user's session: only what a desktop session would hand down.
session=(env -i HOME="$home" PATH="$prefix/bin:/usr/bin:/bin" LC_ALL=C.UTF-8
    QT_QPA_PLATFORM=offscreen XDG_RUNTIME_DIR="$home/runtime")
user() {
    "${session[@]}" "${as_user[@]}" "$@"
}
[ "$(user id -u)" -ne 0 ] || fail "the user is root"
if user touch "$prefix/bin/probe" 2>/dev/null; then
    fail "the user can write the installed tree"
fi

# Runs the menu entry's command as the menu does, from the home folder, and
# prints the folder the program runs in once the launcher has become Dorvak.
entry="$prefix/share/applications/dorvak.desktop"
command=$(sed -n 's/^Exec=//p' "$entry")
[ -x "$prefix/bin/$command" ] || fail "the menu entry runs '$command', which is not installed"
start_from_menu() {
    env -C "$home" "${session[@]}" "${as_user[@]}" "$command" >"$work/launcher.log" 2>&1 &
    local launcher=$! folder=""
    for _ in $(seq 100); do
        if [ "$(readlink "/proc/$launcher/exe" 2>/dev/null)" = "$prefix/bin/Dorvak" ]; then
            folder=$(readlink "/proc/$launcher/cwd")
            break
        fi
        sleep 0.1
    done
    kill "$launcher" 2>/dev/null || true
    wait "$launcher" 2>/dev/null || true
    echo "$folder"
}

[ "$(start_from_menu)" = "$home/Dorvak" ] ||
    fail "the menu entry did not start Dorvak in $home/Dorvak: $(cat "$work/launcher.log")"
for f in Dorvak.mdb logo.jpg; do
    cmp -s "$prefix/share/dorvak/demo/$f" "$home/Dorvak/$f" || fail "$f was not set up from the demo"
done
settings="$home/.config/Dorvak/Set.ini"
cmp -s "$prefix/share/dorvak/demo/Set.ini" "$settings" || fail "the demo settings were not set up"

# First start: the demo's discount and VAT; then the user types a discount.
env -C "$home/Dorvak" "${session[@]}" "${as_user[@]}" install_discount_driver type 12.5 >"$work/typed" ||
    fail "typing the discount failed: $(cat "$work/typed")"
printf 'rabat=10\npdv=25\nwww=https://www.example.com\nrabat=12.5\n' | cmp -s - "$work/typed" ||
    fail "the window showed: $(cat "$work/typed")"
grep -q '^Rabat=12.5' "$settings" || fail "the discount was not saved: $(cat "$settings")"
[ "$(stat -c %u "$settings")" = "$(user id -u)" ] || fail "the settings are not the user's own"
[ ! -e "$prefix/bin/Set.ini" ] || fail "a Set.ini appeared in the installed tree"

# Next start: the discount is still there.
env -C "$home/Dorvak" "${session[@]}" "${as_user[@]}" install_discount_driver show >"$work/shown" ||
    fail "the next start failed: $(cat "$work/shown")"
printf 'rabat=12.5\npdv=25\nwww=https://www.example.com\n' | cmp -s - "$work/shown" ||
    fail "the next start showed: $(cat "$work/shown")"

# A later start from the menu keeps the shop's folder and the user's settings.
echo "the shop's own" >"$home/Dorvak/logo.jpg"
rm "$home/Dorvak/Dorvak.mdb"
[ "$(start_from_menu)" = "$home/Dorvak" ] || fail "the second start from the menu failed"
[ "$(cat "$home/Dorvak/logo.jpg")" = "the shop's own" ] || fail "the launcher replaced the shop's logo"
[ ! -e "$home/Dorvak/Dorvak.mdb" ] || fail "the launcher put the demo in place of a missing price list"
grep -q '^Rabat=12.5' "$settings" || fail "the launcher replaced the user's settings"

echo "ok: an ordinary user's discount is kept in $settings"
