#!/usr/bin/env bash
# cli_many_bench.sh: many files through `tessaro-cli` as a user's script runs
# it, next to peers measured in the same rounds, in alternation so that a busy
# disk or processor weighs on all of them alike. Prints the median of each and
# its ratio to the reference.
#
#   small: 2,000 files of 4 KiB in 20 folders, encrypted with the defaults;
#          reference `cp -r` of the tree followed by one `sync`; ours with the
#          sources kept, with --jobs 1, and with --remove delete.
#   large: 8 files of 32 MiB with FEAL, DES and IDEA in CBC; reference
#          `--jobs 1`, against the default (every usable core) and against
#          two `--jobs 1` processes at once on half of the files each.
#
# With --peer, a second tessaro-cli (another build, without --jobs) runs the
# same commands in the same rounds.
#
# Usage: bench/cli_many_bench.sh small|large [--cli PATH] [--peer PATH] [--rounds N] [--dir DIR]
set -euo pipefail

what=${1:-}
shift || true
cli=build/bin/tessaro-cli
peer=""
rounds=5
dir=""
while [ $# -gt 0 ]; do
  case "$1" in
    --cli) cli=$2; shift 2 ;;
    --peer) peer=$2; shift 2 ;;
    --rounds) rounds=$2; shift 2 ;;
    --dir) dir=$2; shift 2 ;;
    *) what="" ; break ;;
  esac
done
if [ "$what" != small ] && [ "$what" != large ]; then
  echo "usage: $0 small|large [--cli PATH] [--peer PATH] [--rounds N] [--dir DIR]" >&2
  exit 10
fi

work=$(mktemp -d "${dir:-${TMPDIR:-/tmp}}/tessaro-many-bench-XXXXXX")
trap 'rm -rf "$work"' EXIT
key="benchmark key"

# The tree of sources, made once; each command works on a fresh copy made
# (and synced) before its clock starts.
mkdir "$work/src"
if [ "$what" = small ]; then
  for d in $(seq 1 20); do
    mkdir "$work/src/d$d"
    for f in $(seq 1 100); do
      head -c 4096 /dev/urandom >"$work/src/d$d/f$f.txt"
    done
  done
else
  for f in $(seq 1 8); do
    head -c $((32 << 20)) /dev/urandom >"$work/src/f$f.bin"
  done
fi
sync

# Milliseconds that the command takes on a fresh copy of the tree.
timed() {
  rm -rf "$work/run" "$work/copy"
  cp -r "$work/src" "$work/run"
  sync
  local start end
  start=$(date +%s%N)
  if ! "$@" >"$work/log" 2>&1; then
    cat "$work/log" >&2
    echo "failed: $*" >&2
    exit 1
  fi
  end=$(date +%s%N)
  echo $(((end - start) / 1000000))
}

copy() { cp -r "$work/run" "$work/copy" && sync; }
run() { local program=$1; shift; echo "$key" | "$program" encrypt --key-stdin "$@" "$work/run"; }
# Two processes at once, each with one job on half of the files: what this
# machine gives two streams that share nothing, the ceiling for two jobs.
# (The processors of a shared virtual machine often give less than twice one.)
split() {
  local program=$1; shift
  local files=("$work"/run/*)
  local half=$((${#files[@]} / 2))
  echo "$key" | "$program" encrypt --key-stdin --jobs 1 "$@" "${files[@]:0:half}" &
  local first=$!
  local rc=0
  echo "$key" | "$program" encrypt --key-stdin --jobs 1 "$@" "${files[@]:half}" || rc=$?
  wait "$first" || rc=$?
  return "$rc"
}

declare -A times
if [ "$what" = small ]; then
  names=(copy ours ours-jobs1 ours-delete)
  [ -n "$peer" ] && names+=(peer peer-delete)
else
  names=(ours-jobs1 ours ours-split)
  [ -n "$peer" ] && names+=(peer)
fi
cbc=(--des --idea --cbc)
for ((r = 1; r <= rounds; r++)); do
  for name in "${names[@]}"; do
    case "$name" in
      copy) t=$(timed copy) ;;
      ours) if [ "$what" = small ]; then t=$(timed run "$cli"); else t=$(timed run "$cli" "${cbc[@]}"); fi ;;
      ours-jobs1) if [ "$what" = small ]; then t=$(timed run "$cli" --jobs 1); else t=$(timed run "$cli" --jobs 1 "${cbc[@]}"); fi ;;
      ours-delete) t=$(timed run "$cli" --remove delete) ;;
      ours-split) t=$(timed split "$cli" "${cbc[@]}") ;;
      peer) if [ "$what" = small ]; then t=$(timed run "$peer"); else t=$(timed run "$peer" "${cbc[@]}"); fi ;;
      peer-delete) t=$(timed run "$peer" --remove delete) ;;
    esac
    times[$name]+="$t "
  done
done

median() { tr ' ' '\n' | grep . | sort -n | awk '{v[NR] = $1} END {print v[int((NR + 1) / 2)]}'; }
reference=${names[0]}
ref=$(echo "${times[$reference]}" | median)
echo "$what: $rounds rounds, medians in ms; ratio to $reference (cores usable: $(nproc))"
for name in "${names[@]}"; do
  m=$(echo "${times[$name]}" | median)
  printf '%-12s %7d ms  %6.2f x   (all: %s)\n' "$name" "$m" "$(echo "$m / $ref" | bc -l)" "${times[$name]}"
done
