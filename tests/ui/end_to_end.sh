#!/usr/bin/env bash
# A whole run as a user does it: Tessaro on a display of its own (Xvfb, the
# real X11 platform), started with two files on its command line; the key is
# typed on the key page and Execute pressed from the keyboard. The two
# containers appear and the list empties; a second start with the containers
# decrypts them back to the same bytes.
#
# Usage: tests/ui/end_to_end.sh [BUILD_DIR]   (default: build)
set -euo pipefail
cd "$(dirname "$0")/../.."
build=${1:-build}
tessaro=$(realpath "$build/bin/Tessaro")
[ -x "$tessaro" ] || { echo "no Tessaro in $build/bin" >&2; exit 1; }

work=$(mktemp -d /tmp/tessaro-e2e-XXXXXX)
xvfb_pid=
app_pid=
cleanup() {
  if [ -n "$app_pid" ] && kill -0 "$app_pid" 2>/dev/null; then kill "$app_pid" 2>/dev/null || true; fi
  if [ -n "$xvfb_pid" ]; then kill "$xvfb_pid" 2>/dev/null || true; wait "$xvfb_pid" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT

fail() {
  echo "end-to-end: $*" >&2
  [ -f "$work/app.log" ] && sed 's/^/  Tessaro: /' "$work/app.log" >&2
  exit 1
}

source "$(dirname "$0")/display.sh"
start_display

# A fresh settings file and a session bus of its own; nothing of the user's.
export TESSARO_REGISTRY="$work/registry"
export HOME="$work/home" XDG_CONFIG_HOME="$work/home/.config" XDG_RUNTIME_DIR="$work/runtime"
mkdir -p "$HOME" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"
export QT_QPA_PLATFORM=xcb
unset TESSARO_ARCHIVER_DIR

data="$work/data"
mkdir -p "$data" "$work/originals"
printf '暗号のテスト\nend-to-end text\n' >"$data/letter.txt"
head -c 3000000 /dev/urandom >"$data/photo.bin"
cp "$data/letter.txt" "$data/photo.bin" "$work/originals/"

key='e2e-Secret-42'

# Starts Tessaro with the arguments and waits for its window; sets $window.
start() {
  dbus-run-session -- "$tessaro" "$@" >"$work/app.log" 2>&1 &
  app_pid=$!
  window=$(timeout 60 xdotool search --sync --onlyvisible --name '^Tessaro$' | head -n 1) ||
    fail "no window"
  xdotool windowfocus --sync "$window" || fail "the window takes no focus"
}

# Selects the key page, types the key and presses Execute, all from the
# keyboard.
run() {
  # "鍵管理" is the next page after "ﾌｧｲﾙ登録"; Alt+I goes to the key input
  # methods, Tab on to the key edit.
  xdotool key ctrl+Tab
  sleep 0.3
  xdotool key alt+i
  sleep 0.2
  xdotool key Tab
  sleep 0.2
  xdotool type --delay 15 "$key"
  sleep 0.2
  xdotool key alt+a # 実行(&A)
}

# Whether a dialog titled $1 is on the screen.
shown() {
  xdotool search --onlyvisible --name "^$1\$" >/dev/null 2>&1
}

# Gives the keyboard back to the main window: without a window manager
# nobody does when a dialog closes.
refocus() {
  xdotool windowfocus --sync "$window" 2>/dev/null || true
  sleep 0.3
}

# Waits for the run's end, then checks that the list is empty. During a run
# the Execute button reads "中止(&C)", so Alt+C opens the cancel dialog,
# answered "続行(&A)"; once the run is over Alt+C is the key page's
# "確認(&C)", whose dialog Esc closes. Then Alt+A: rows left over would
# start a second run that asks for a new output name; an empty list leaves
# Execute disabled.
expect_list_empty() {
  local over=
  for _ in $(seq 40); do
    xdotool key alt+c
    sleep 1.5
    if shown '処理の中止'; then
      xdotool key alt+a # 続行(&A)
      sleep 1
      refocus
    elif shown '確認'; then
      xdotool key Escape
      sleep 0.5
      refocus
      over=1
      break
    fi
  done
  [ -n "$over" ] || fail "the run does not end"
  xdotool key alt+a
  sleep 3
  if shown 'ファイルネームエラー'; then
    fail "rows are still listed after the run"
  fi
}

# The menu's exit; waits until the program has ended.
quit() {
  xdotool key alt+f
  sleep 0.3
  xdotool key x # 終了(&X)
  wait_for bash -c "! kill -0 $app_pid 2>/dev/null" || fail "Tessaro did not end"
  wait "$app_pid" || fail "Tessaro ended with status $?"
  app_pid=
}

# 1. Encrypt.
start "$data/letter.txt" "$data/photo.bin"
run
wait_for test -s "$data/letter.QAV" -a -s "$data/photo.QAV" || fail "no containers"
expect_list_empty
quit
for name in letter photo; do
  [ "$(head -c 5 "$data/$name.QAV")" = "QAV01" ] || fail "$name.QAV has no header"
done
# The sources stay (removal is off at the first start); move them aside so
# the decryption writes them anew.
mv "$data/letter.txt" "$data/photo.bin" "$work/"

# 2. Decrypt with a second start that hands the containers to the window
# already open (one window per session): it ends at once, with no window of
# its own, and the open window registers them.
start
(cd "$data" && timeout 60 "$tessaro" letter.QAV "$data/photo.QAV" >"$work/second.log" 2>&1) ||
  fail "the second start did not hand its paths over: $(cat "$work/second.log")"
[ "$(xdotool search --onlyvisible --name '^Tessaro$' | wc -l)" -eq 1 ] ||
  fail "the second start opened a window of its own"
kill -0 "$app_pid" 2>/dev/null || fail "the first window ended"
xdotool windowfocus --sync "$window" || fail "the window takes no focus"
run
wait_for test -s "$data/letter.txt" -a -s "$data/photo.bin" || fail "nothing decrypted"
expect_list_empty
quit
cmp "$data/letter.txt" "$work/originals/letter.txt" || fail "letter.txt differs"
cmp "$data/photo.bin" "$work/originals/photo.bin" || fail "photo.bin differs"
# 3. A name that is not UTF-8 on the command line is still its file: the
# window is started with its bytes and encrypts it. The program runs with
# core dumps off: a crash with the key typed leaves no core file.
odd=$'bad\xff\xfe.txt'
printf 'odd name\n' >"$data/$odd"
start "$data/$odd"
app=$(xdotool getwindowpid "$window")
grep -Eq '^Max core file size +0 +0 ' "/proc/$app/limits" || fail "core dumps are not off"
run
# The header cannot hold the name as it is: the user is told once.
wait_for shown 'ﾌｧｲﾙ名の警告' || fail "no word that the header changes the name"
xdotool search --onlyvisible --name '^ﾌｧｲﾙ名の警告$' | head -n 1 | xargs -r xdotool windowfocus --sync
xdotool key Return
refocus
wait_for test -s "$data/bad"$'\xff\xfe'".QAV" || fail "the file with a name that is not UTF-8 was not encrypted"
expect_list_empty
quit
echo "end-to-end: two files encrypted and decrypted back from the window (the containers handed over by a second start); a name that is not UTF-8 encrypted"
