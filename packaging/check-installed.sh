#!/usr/bin/env bash
# Checks an installed tree of Tessaro:
#   check-installed.sh LAYOUT ROOT
# LAYOUT is installed-layout.sh of the build (the relative install directories,
# the programs, the icon sizes); ROOT is where the install prefix is on disk
# (DESTDIR plus the prefix, or a package unpacked with dpkg -x plus /usr).
# Checks the layout, that no installed binary carries a run path, the desktop
# entry (desktop-file-validate), the file type (update-mime-database, then gio
# recognising containers by name and by content), the manual page, and a round
# trip of the installed tessaro-cli with and without compression, which loads
# the archiver library the way Tessaro does.
set -uo pipefail
layout=$1
root=$2
# shellcheck source=/dev/null
source "$layout"
unset TESSARO_ARCHIVER_DIR

failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

bin=$root/$bindir
archiver=$root/$libdir/tessaro/libunlha32.so
data=$root/$datadir
desktop=$data/applications/tessaro.desktop
mime=$data/mime/packages/tessaro.xml
man=$root/$mandir/man1/tessaro-cli.1.gz
completion=$root/$completionsdir/tessaro-cli
servicemenu=$data/kio/servicemenus/tessaro.desktop
extension=$data/nautilus-python/extensions/tessaro.py

echo "-- layout under $root"
for program in $programs; do
  [ -x "$bin/$program" ] || fail "program missing: $bin/$program"
done
for file in "$archiver" "$desktop" "$mime" "$man" "$completion" "$servicemenu" "$extension" \
  "$data/icons/hicolor/scalable/apps/tessaro.svg"; do
  [ -s "$file" ] || fail "missing or empty: $file"
done
for size in $icon_sizes; do
  png=$data/icons/hicolor/${size}x${size}/apps/tessaro.png
  if [ ! -s "$png" ]; then
    fail "icon missing: $png"
  elif ! file -b "$png" | grep -q "^PNG image data, $size x $size,"; then
    fail "icon of the wrong size: $png: $(file -b "$png")"
  fi
done

for size in $icon_sizes; do
  png=$data/icons/hicolor/${size}x${size}/mimetypes/application-x-tessaro-qav.png
  file -b "$png" 2>/dev/null | grep -q "^PNG image data, $size x $size," || fail "type icon missing or of the wrong size: $png"
done
[ -s "$data/icons/hicolor/scalable/mimetypes/application-x-tessaro-qav.svg" ] || fail "no scalable icon of the .QAV type"

echo "-- no run path in the installed binaries"
for elf in "$bin"/* "$archiver"; do
  [ -f "$elf" ] || continue
  if readelf -d "$elf" 2>/dev/null | grep -E '\((RPATH|RUNPATH)\)'; then
    fail "carries a run path: $elf"
  fi
done

echo "-- desktop entry"
if [ -f "$desktop" ]; then
  # A hint is a suggestion, not a fault: "Security" could be joined by
  # "System", which would list Tessaro among the system tools as well.
  if ! out=$(desktop-file-validate "$desktop" 2>&1) || grep -qv ': hint: ' <<<"$out"; then
    fail "desktop-file-validate: $out"
  fi
  [ -z "$out" ] || echo "  $out"
  grep -qx 'Exec=Tessaro %F' "$desktop" || fail "Exec does not pass the chosen files to Tessaro"
  for key in 'StartupNotify=true' 'StartupWMClass=Tessaro' 'Categories=Utility;FileTools;Security;Qt;'; do
    grep -qxF "$key" "$desktop" || fail "the desktop entry lacks $key"
  done
  grep -qx 'Icon=tessaro' "$desktop" || fail "Icon is not the installed icon's name"
  grep -qx 'MimeType=application/x-tessaro-qav;' "$desktop" || fail "MimeType is not the containers' type"
fi

echo "-- the file managers' menus"
if [ -f "$servicemenu" ]; then
  # desktop-file-validate knows the entries of menus (Application) but not
  # KIO's service menus (Type=Service), which carry MimeType and Actions as
  # an application's entry does: those two remarks are expected, any other
  # is a fault.
  out=$(desktop-file-validate "$servicemenu" 2>&1 |
    grep -Ev 'key "(MimeType|Actions)" is present in group "Desktop Entry", but the type is "Service" while this key is only valid for type "Application"' || true)
  [ -z "$out" ] || fail "desktop-file-validate of the service menu: $out"
  grep -qx 'Type=Service' "$servicemenu" || fail "the service menu is no KIO service"
  grep -qx 'MimeType=application/octet-stream;inode/directory;' "$servicemenu" ||
    fail "the service menu is not offered for every file and folder"
  grep -qx 'Name\[ja\]=Tessaroに登録' "$servicemenu" || fail "the service menu's Japanese caption"
  grep -qx 'Exec=Tessaro -- %F' "$servicemenu" ||
    fail "the service menu does not hand the selected paths to Tessaro after --"
fi
if [ -f "$extension" ]; then
  python3 -c 'import ast, sys; ast.parse(open(sys.argv[1], encoding="utf-8").read())' "$extension" ||
    fail "the Nautilus extension is not valid Python"
fi

echo "-- file type of the containers"
if [ -f "$mime" ]; then
  xmllint --noout "$mime" || fail "the MIME package is not well-formed XML"
  mkdir -p "$scratch/share/mime/packages"
  cp "$mime" "$scratch/share/mime/packages/"
  # (within the search path, or it adds a note that the directory is not)
  if ! out=$(XDG_DATA_DIRS="$scratch/share:/usr/share" update-mime-database "$scratch/share/mime" 2>&1) ||
    [ -n "$out" ]; then
    fail "update-mime-database: $out"
  fi
  files=$scratch/files
  mkdir -p "$files"
  head -c 64 /dev/urandom >"$files/upper.QAV"
  head -c 64 /dev/urandom >"$files/lower.qav"
  { printf 'QAV01'; head -c 64 /dev/urandom; } >"$files/noname"
  { printf 'QAV02'; head -c 64 /dev/urandom; } >"$files/older"
  { printf 'QAX01'; head -c 64 /dev/urandom; } >"$files/other"
  printf 'plain text\n' >"$files/note.txt"
  for expect in upper.QAV:ours lower.qav:ours noname:ours older:ours other:not note.txt:not; do
    name=${expect%%:*}
    type=$(XDG_DATA_HOME="$scratch/share" XDG_DATA_DIRS=/usr/share \
      gio info -a standard::content-type "$files/$name" | sed -n 's/^ *standard::content-type: //p')
    if [ "${expect##*:}" = ours ] && [ "$type" != application/x-tessaro-qav ]; then
      fail "$name is recognised as '$type', not as a container"
    elif [ "${expect##*:}" = not ] && [ "$type" = application/x-tessaro-qav ]; then
      fail "$name is taken for a container"
    fi
  done
fi

echo "-- manual pages"
# Each program has its page; rendered with every warning of groff on, at the
# width man takes when its output is no terminal, it says nothing on
# standard error and holds every section a page of a command has.
for program in $programs; do
  page=$root/$mandir/man1/$program.1.gz
  if [ ! -s "$page" ]; then
    fail "no manual page for $program: $page"
    continue
  fi
  warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings=w -l "$page" 2>&1 >/dev/null)
  [ -z "$warnings" ] || fail "man --warnings on the page of $program: $warnings"
  text=$(LC_ALL=C.UTF-8 MANWIDTH=80 man -l "$page" 2>/dev/null)
  for section in NAME SYNOPSIS DESCRIPTION OPTIONS "EXIT STATUS" ENVIRONMENT FILES EXAMPLES \
    SECURITY "SEE ALSO"; do
    grep -qx "$section" <<<"$text" || fail "the page of $program has no section $section"
  done
  # The NAME line as apropos and lintian read it.
  lexgrog "$page" | grep -q ": \"$program - " || fail "the page of $program has no NAME line: $(lexgrog "$page")"
done
if [ -f "$man" ]; then
  text=$(LC_ALL=C.UTF-8 MANWIDTH=100 man -l "$man" 2>/dev/null)
  for word in "tessaro-cli - encrypt" --key-stdin --key-file --compress --remove --version \
    "tessaro-cli test" --tree --porcelain --jobs "tessaro-cli $version" QAVTMP shred; do
    grep -qF -- "$word" <<<"$text" || fail "the manual page lacks '$word'"
  done
fi

echo "-- bash completion"
# offered WORD... : what the installed completion offers for the last WORD of
# "tessaro-cli WORD...", sorted, on one line (bash-completion loaded first, as
# an interactive shell has it).
offered() {
  bash --norc --noprofile -c '
    source /usr/share/bash-completion/bash_completion || exit 3
    source "$1" || exit 4
    shift
    COMP_WORDS=(tessaro-cli "$@")
    COMP_CWORD=$#
    COMP_LINE="${COMP_WORDS[*]}"
    COMP_POINT=${#COMP_LINE}
    _tessaro_cli tessaro-cli "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD-1]}"
    printf "%s\n" "${COMPREPLY[@]}"' offered "$completion" "$@" | sort | xargs
}
if [ -f "$completion" ]; then
  bash -n "$completion" || fail "the completion is not valid bash"
  # WORDS (the last one is being completed; '' for an empty one) | what is offered
  while IFS='|' read -r words want; do
    eval "set -- $words"
    got=$(offered "$@")
    [ "$got" = "$want" ] || fail "completion of 'tessaro-cli $words': '$got', expected '$want'"
  done <<'WORDS'
e|encrypt
t|test
encrypt --key-method ''|direct file hex normal
decrypt --remove w|wipe
test --key-m|--key-method
test --tr|
decrypt --tr|--tree
auto --porc|--porcelain
encrypt --feal 1|16
WORDS
fi

echo "-- round trip of the installed tessaro-cli"
cli=$bin/tessaro-cli
work=$scratch/work
mkdir -p "$work/enc" "$work/dec"
seq 1 20000 >"$work/text.txt"
head -c 100000 /dev/urandom >"$work/random.bin"
# round_trip NAME OPTION... : encrypts NAME into enc/, decrypts it into dec/,
# compares the bytes; prints the container's size.
round_trip() {
  local name=$1 stem=${1%.*} status
  shift
  rm -f "$work/enc/"* "$work/dec/"*
  (cd "$work" && printf 'k3y\n' | "$cli" encrypt --key-stdin --out enc "$@" "$name" >/dev/null 2>"$work/log")
  status=$?
  if [ "$status" -ne 0 ]; then
    fail "encrypt $name $*: exit status $status: $(cat "$work/log")"
    return
  fi
  (cd "$work" && printf 'k3y\n' | "$cli" decrypt --key-stdin --out dec "$@" "enc/$stem.QAV" >/dev/null 2>"$work/log")
  status=$?
  if [ "$status" -ne 0 ]; then
    fail "decrypt $name $*: exit status $status: $(cat "$work/log")"
    return
  fi
  cmp -s "$work/$name" "$work/dec/$name" || fail "round trip $name $*: the bytes differ"
  echo "$name $*: $(stat -c %s "$work/$name") bytes, container $(stat -c %s "$work/enc/$stem.QAV")"
}
round_trip random.bin --des --idea --cbc
round_trip text.txt --compress
# Compressed, the text's container is much smaller than the text: the
# archiver library did the work.
if [ -f "$work/enc/text.QAV" ] && [ "$(stat -c %s "$work/enc/text.QAV")" -ge "$(stat -c %s "$work/text.txt")" ]; then
  fail "the compressed container is not smaller than its text"
fi
# The library that was used is the installed one: without it, a compressing
# run stops with 9 (unless the build's own install location holds one).
if [ -f "$archiver" ] && [ ! -e "$compiled_libdir/libunlha32.so" ]; then
  mv "$archiver" "$archiver.away"
  (cd "$work" && printf 'k3y\n' | "$cli" encrypt --key-stdin --compress --out enc text.txt >/dev/null 2>&1)
  status=$?
  mv "$archiver.away" "$archiver"
  [ "$status" -eq 9 ] || fail "without the installed library a compressing run ended with $status, not 9"
fi

if [ "$failures" -gt 0 ]; then
  echo "$failures check(s) of the installed tree failed" >&2
  exit 1
fi
echo "the installed tree under $root is complete and works"
