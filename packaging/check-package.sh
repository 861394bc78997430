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
dpkg-deb -f "$deb" Package Version Architecture Section Maintainer Depends Recommends Suggests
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

[ "$(field Suggests)" = python3-nautilus ] || { echo "FAIL: Suggests is '$(field Suggests)'" >&2; failures=1; }

# No maintainer script: the caches have triggers of their own, and the
# archiver library is private (no ldconfig).
control=$(mktemp -d)
dpkg-deb --control "$deb" "$control"
for script in preinst postinst prerm postrm; do
  [ ! -e "$control/$script" ] || { echo "FAIL: the package has a $script: $(cat "$control/$script")" >&2; failures=1; }
done
rm -rf "$control"

root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT
dpkg -x "$deb" "$root"

echo "-- hardening of the programs and the library"
# As Debian builds its packages: stack protector, fortified calls, relro with
# bind-now, position-independent executables.
for elf in "$root/usr/bin/"* "$root/usr/lib/tessaro/libunlha32.so"; do
  dynamic=$(readelf -d "$elf")
  symbols=$(readelf --dyn-syms -W "$elf")
  grep -q 'GNU_RELRO' <<<"$(readelf -lW "$elf")" || { echo "FAIL: $elf has no relro segment" >&2; failures=1; }
  grep -Eq '\(FLAGS\).*BIND_NOW|\(FLAGS_1\).*NOW' <<<"$dynamic" || { echo "FAIL: $elf is not bound at start (bind-now)" >&2; failures=1; }
  grep -q '__stack_chk_fail' <<<"$symbols" || { echo "FAIL: $elf has no stack protector" >&2; failures=1; }
  grep -Eq '__[a-z0-9_]+_chk\b' <<<"$(grep -v __stack_chk_fail <<<"$symbols")" ||
    { echo "FAIL: $elf calls no fortified function" >&2; failures=1; }
  if [ "${elf%.so}" = "$elf" ]; then
    grep -q '(FLAGS_1).*PIE' <<<"$dynamic" || { echo "FAIL: $elf is no position-independent executable" >&2; failures=1; }
  fi
  echo "  $(basename "$elf"): relro, bind-now, stack protector, fortify$([ "${elf%.so}" = "$elf" ] && echo ", PIE")"
done

echo "-- lintian --pedantic"
# Every tag of warning or error level is a fault; infos and pedantic notes
# are shown. As root lintian says so first: that line is not a tag.
lintian_out=$(lintian --pedantic --display-info "$deb" 2>&1 | grep -v '^running with root privileges' || true)
[ -z "$lintian_out" ] || echo "$lintian_out" | sed 's/^/  /'
if grep -Eq '^[EW]: ' <<<"$lintian_out"; then
  echo "FAIL: lintian reports errors or warnings" >&2
  failures=1
fi

echo "-- AppStream metadata"
metainfo=("$root/usr/share/metainfo/"*.metainfo.xml)
if [ ! -s "${metainfo[0]}" ]; then
  echo "FAIL: no AppStream metadata in the package" >&2
  failures=1
elif ! appstreamcli validate --no-net --explain "${metainfo[0]}"; then
  echo "FAIL: appstreamcli validate" >&2
  failures=1
fi
"$here/check-installed.sh" "$build/installed-layout.sh" "$root/usr" || failures=1
exit $failures
