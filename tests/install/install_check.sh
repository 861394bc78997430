#!/usr/bin/env bash
# install_check.sh CMAKE BUILD PREFIX CHECKER
# Installs BUILD twice: staged under a temporary DESTDIR (as a package is
# made), and straight into another prefix than the configured one. Checks each
# installed tree; the straight install must also have refreshed the file type
# cache of its prefix.
set -uo pipefail
cmake=$1 build=$2 prefix=$3 checker=$4
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
status=0

DESTDIR=$scratch/staged "$cmake" --install "$build" >/dev/null || exit 1
"$checker" "$build/installed-layout.sh" "$scratch/staged$prefix" || status=1

"$cmake" --install "$build" --prefix "$scratch/elsewhere" >/dev/null || exit 1
"$checker" "$build/installed-layout.sh" "$scratch/elsewhere" || status=1
if [ ! -s "$scratch/elsewhere/share/mime/mime.cache" ]; then
  echo "FAIL: the install into $scratch/elsewhere did not refresh its file type cache" >&2
  status=1
fi
exit $status
