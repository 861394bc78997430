#!/usr/bin/env bash
# cli_bench.sh: the whole command as a user feels it. Times `tessaro-cli
# encrypt` and `decrypt` of one file with the defaults (FEAL-16, ECB, header)
# as whole processes, next to `cp` of the same file followed by `sync`, in
# alternation so that a busy disk or processor weighs on all of them alike;
# prints the median of each and the ratios to cp + sync. With --peer, a second
# tessaro-cli (another build) runs in the same rounds.
#
# Usage: bench/cli_bench.sh [--cli PATH] [--peer PATH] [--size MIB] [--rounds N] [--dir DIR]
set -euo pipefail

cli=build-bench/bin/tessaro-cli
peer=""
size=256
rounds=7
dir=""
while [ $# -gt 0 ]; do
  case "$1" in
    --cli) cli=$2; shift 2 ;;
    --peer) peer=$2; shift 2 ;;
    --size) size=$2; shift 2 ;;
    --rounds) rounds=$2; shift 2 ;;
    --dir) dir=$2; shift 2 ;;
    *) echo "usage: $0 [--cli PATH] [--peer PATH] [--size MIB] [--rounds N] [--dir DIR]" >&2; exit 10 ;;
  esac
done

work=$(mktemp -d "${dir:-${TMPDIR:-/tmp}}/tessaro-cli-bench-XXXXXX")
trap 'rm -rf "$work"' EXIT
mkdir "$work/out"
head -c $((size << 20)) /dev/urandom >"$work/plain.bin"
sync

# Milliseconds that the command takes, after a sync of what came before; its
# messages go to a log, shown when it fails.
timed() {
  local start end
  sync
  start=$(date +%s%N)
  if ! "$@" >"$work/log" 2>&1; then
    cat "$work/log" >&2
    echo "failed: $*" >&2
    exit 1
  fi
  end=$(date +%s%N)
  echo $(((end - start) / 1000000))
}

copy() { cp "$work/plain.bin" "$work/copy.bin" && sync; }
encrypt() { echo "benchmark key" | "$1" encrypt --key-stdin "$work/plain.bin"; }
decrypt() { echo "benchmark key" | "$1" decrypt --key-stdin --out "$work/out" "$work/plain.QAV"; }

median() { sort -n | awk '{v[NR] = $1} END {print v[int((NR + 1) / 2)]}'; }

declare -A times
names=(copy ours-encrypt ours-decrypt)
[ -n "$peer" ] && names+=(peer-encrypt peer-decrypt)
for ((r = 1; r <= rounds; r++)); do
  times[copy]+="$(timed copy) "
  rm -f "$work/copy.bin"
  for who in ours peer; do
    [ "$who" = peer ] && [ -z "$peer" ] && continue
    bin=$cli
    [ "$who" = peer ] && bin=$peer
    times[$who-encrypt]+="$(timed encrypt "$bin") "
    times[$who-decrypt]+="$(timed decrypt "$bin") "
    if [ "$r" = 1 ] && ! cmp -s "$work/plain.bin" "$work/out/plain.bin"; then
      echo "$who: the decrypted file differs from the original" >&2
      exit 1
    fi
    rm -f "$work/plain.QAV" "$work/out/plain.bin"
  done
done

echo "one file of $size MiB, $rounds rounds, medians (all runs in ms)"
declare -A med
for n in "${names[@]}"; do
  med[$n]=$(echo "${times[$n]}" | tr ' ' '\n' | grep . | median)
  printf "  %-14s %6d ms   (%s)\n" "$n" "${med[$n]}" "${times[$n]% }"
done
echo "ratios to cp + sync (target <= 1.30):"
for n in "${names[@]}"; do
  [ "$n" = copy ] && continue
  awk -v a="${med[$n]}" -v b="${med[copy]}" -v n="$n" 'BEGIN {printf "  %-14s %6.2f\n", n, a / b}'
done
