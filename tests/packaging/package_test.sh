#!/usr/bin/env bash
# The Debian package as scripts/package.sh makes it (CPack on this build): its name, the
# layout, dependencies computed from the binaries, no maintainer scripts, no lintian errors
# (warnings are printed), and apt can install it on this system (simulated, nothing changes).
#   package_test.sh BUILD_DIR
set -euo pipefail
build=$1
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

(cd "$build" && cpack -G DEB -B "$out" >/dev/null)
version=$(sed -n 's/^CPACK_PACKAGE_VERSION:.*=//p; s/^set(CPACK_PACKAGE_VERSION "\(.*\)")/\1/p' "$build/CPackConfig.cmake" | head -1)
deb=$out/tessaro_${version}_$(dpkg --print-architecture).deb
[ -f "$deb" ] || { ls "$out" >&2; fail "no $deb"; }

contents=$(dpkg-deb -c "$deb" | awk '{print $6}')
for path in ./usr/bin/tessaro ./usr/bin/tessaro-qr ./usr/bin/tessaro-server \
            ./usr/share/applications/app.tessaro.Tessaro.desktop \
            ./usr/share/metainfo/app.tessaro.Tessaro.metainfo.xml \
            ./usr/share/icons/hicolor/scalable/apps/app.tessaro.Tessaro.svg \
            ./usr/share/icons/hicolor/48x48/apps/app.tessaro.Tessaro.png \
            ./usr/share/man/man1/tessaro.1.gz ./usr/share/man/man1/tessaro-qr.1.gz ./usr/share/man/man8/tessaro-server.8.gz \
            ./usr/share/bash-completion/completions/tessaro-qr ./usr/share/doc/tessaro/copyright; do
  printf '%s\n' "$contents" | grep -qx -- "$path" || fail "the package lacks $path"
done
printf '%s\n' "$contents" | grep -q '/systemd/system/tessaro-server.service$' || fail "the package lacks the unit"

depends=$(dpkg-deb -f "$deb" Depends)
for lib in libqt6widgets6 libcurl4 libsqlite3-0 libzxing; do
  printf '%s\n' "$depends" | grep -q "$lib" || fail "Depends lacks $lib: $depends"
done
mkdir "$out/control"
dpkg-deb -e "$deb" "$out/control"
scripts=$(ls "$out/control" | grep -vxE 'control|md5sums|conffiles' || true)
[ -z "$scripts" ] || fail "maintainer scripts: $scripts"

lintian --no-tag-display-limit "$deb" >"$out/lintian.txt" 2>&1 || true
cat "$out/lintian.txt"
if grep -q '^E:' "$out/lintian.txt"; then fail "lintian errors"; fi

# apt resolves the dependencies from this system's package lists (simulation only).
apt-get install --simulate --no-install-recommends "$deb" >"$out/apt.txt" 2>&1 || { cat "$out/apt.txt" >&2; fail "apt cannot install the package"; }
grep -q '^Inst tessaro ' "$out/apt.txt" || { cat "$out/apt.txt" >&2; fail "apt would not install tessaro"; }
echo "package OK: $(basename "$deb")"
