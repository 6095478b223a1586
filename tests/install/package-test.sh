#!/usr/bin/env bash
# The Debian package as `cpack -G DEB` makes it: its contents and control
# fields, the menu entry and AppStream metadata through their validators,
# the manual page through groff, and an installation that touches nothing
# of this machine: dpkg installs it into a root of its own (--root, with a
# database of its own), apt only simulates installing it here, to show that
# this machine's packages satisfy its dependencies. The installed tree is
# then used by an ordinary user, as after `apt install`.
#
#   package-test.sh BUILD_DIR DRIVER VERSION
set -euo pipefail
here=$(dirname "$(readlink -f "$0")")
build=$1
driver=$2
version=$3

fail() {
    echo "FAIL: $*" >&2
    exit 1
}

tmp=$(mktemp -d)
trap 'chmod -R u+w "$tmp"; rm -rf "$tmp"' EXIT
chmod 755 "$tmp"

cpack -G DEB --config "$build/CPackConfig.cmake" -B "$tmp/out" >"$tmp/cpack.log" 2>&1 ||
    fail "cpack: $(cat "$tmp/cpack.log")"
deb=$(echo "$tmp"/out/dorvak_"$version"_*.deb)
[ -f "$deb" ] || fail "no package dorvak_${version}_*.deb: $(ls "$tmp/out")"

[ "$(dpkg-deb -f "$deb" Package)" = dorvak ] || fail "package name"
[ "$(dpkg-deb -f "$deb" Version)" = "$version" ] || fail "package version"
depends=$(dpkg-deb -f "$deb" Depends)
for library in libqt6core6 libqt6gui6 libqt6widgets6 libjpeg62-turbo; do
    [[ ", $depends," == *", $library "* ]] || fail "$library is not a dependency: $depends"
done

dpkg-deb -c "$deb" | awk '{print $6}' | sed 's|^\./||' | grep -v '/$' | sort >"$tmp/contents"
sort >"$tmp/expected" <<'LIST'
usr/bin/Dorvak
usr/bin/dorvak-db
usr/bin/dorvak-start
usr/share/applications/dorvak.desktop
usr/share/dorvak/demo/Dorvak.mdb
usr/share/dorvak/demo/Set.ini
usr/share/dorvak/demo/logo.jpg
usr/share/icons/hicolor/16x16/apps/dorvak.png
usr/share/icons/hicolor/24x24/apps/dorvak.png
usr/share/icons/hicolor/32x32/apps/dorvak.png
usr/share/icons/hicolor/48x48/apps/dorvak.png
usr/share/man/man1/dorvak-db.1
usr/share/metainfo/hr.dorvak.Dorvak.metainfo.xml
LIST
diff -u "$tmp/expected" "$tmp/contents" || fail "the package holds other files than expected"

root="$tmp/root"
mkdir -p "$root/var/lib/dpkg/info" "$root/var/lib/dpkg/updates" "$root/var/lib/dpkg/triggers"
touch "$root/var/lib/dpkg/status" "$root/var/lib/dpkg/available"
# The private root holds none of the libraries, so its database cannot
# satisfy the dependencies; the simulation below checks them against this
# machine instead.
dpkg --root="$root" --force-depends --force-not-root -i "$deb" >"$tmp/dpkg.log" 2>&1 ||
    fail "dpkg: $(cat "$tmp/dpkg.log")"
[ "$(dpkg --root="$root" -s dorvak | sed -n 's/^Status: //p')" = "install ok installed" ] ||
    fail "dpkg did not install the package"
apt-get install --simulate "$deb" >"$tmp/apt.log" 2>&1 || fail "apt: $(cat "$tmp/apt.log")"
grep -q "^Inst dorvak " "$tmp/apt.log" || fail "apt would not install it: $(cat "$tmp/apt.log")"

usr="$root/usr"
desktop-file-validate "$usr/share/applications/dorvak.desktop" ||
    fail "desktop-file-validate rejects the menu entry"
appstreamcli validate --no-net "$usr/share/metainfo/hr.dorvak.Dorvak.metainfo.xml" >"$tmp/as.log" ||
    fail "appstreamcli rejects the metadata: $(cat "$tmp/as.log")"
grep -q "<release version=\"$version\"" "$usr/share/metainfo/hr.dorvak.Dorvak.metainfo.xml" ||
    fail "the metadata lists no release $version"
warnings=$(LC_ALL=C.UTF-8 groff -man -ww -z "$usr/share/man/man1/dorvak-db.1" 2>&1)
[ -z "$warnings" ] || fail "groff: $warnings"
"$usr/bin/dorvak-db" --version | grep -qx "dorvak-db $version" || fail "dorvak-db --version"

"$here/ordinary-user.sh" "$usr" "$driver" "$tmp/work"
