#!/usr/bin/env bash
# check-package.sh BUILD
# Builds the Debian package of BUILD with cpack, shows its control fields and
# contents, checks the declared dependencies, unpacks it with dpkg -x into a
# throwaway root and checks the unpacked tree as an installed one
# (check-installed.sh: layout, desktop entry, file type, manual page, and
# round trips of the unpacked tessaro-cli with and without compression).
set -euo pipefail
build=$(cd "$1" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=/dev/null
source "$build/installed-layout.sh"

out=$build/package
rm -rf "$out"
cpack --config "$build/CPackConfig.cmake" -G DEB -B "$out" >"$build/cpack.log" 2>&1 ||
  { cat "$build/cpack.log"; exit 1; }
debs=("$out"/tessaro_*.deb)
if [ ${#debs[@]} -ne 1 ] || [ ! -s "${debs[0]}" ]; then
  echo "FAIL: cpack made no single tessaro_*.deb in $out" >&2
  exit 1
fi
deb=${debs[0]}
echo "$(basename "$deb"): $(stat -c %s "$deb") bytes"
dpkg-deb -f "$deb" Package Version Architecture Section Maintainer Depends Recommends
dpkg-deb -c "$deb" | awk '$1 !~ /^d/ {print "  " $1, $3, $6}'

failures=0
field() { dpkg-deb -f "$deb" "$1"; }
[ "$(field Package)" = tessaro ] || { echo "FAIL: package name $(field Package)" >&2; failures=1; }
[ "$(field Version)" = "$version" ] || { echo "FAIL: version $(field Version), not $version" >&2; failures=1; }
# shlibdeps saw the programs and the archiver library; the platform plugins
# are declared by hand.
for dependency in libqt6widgets6 liblhasa0 liburing2 libc6 libqt6keychain1 qt6-qpa-plugins; do
  field Depends | grep -q "\b$dependency\b" || { echo "FAIL: Depends lacks $dependency" >&2; failures=1; }
done
for recommended in fonts-ipafont-gothic fonts-noto-cjk gnome-keyring; do
  field Recommends | grep -q "\b$recommended\b" || { echo "FAIL: Recommends lacks $recommended" >&2; failures=1; }
done

root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT
dpkg -x "$deb" "$root"
"$here/check-installed.sh" "$build/installed-layout.sh" "$root/usr" || failures=1
exit $failures
