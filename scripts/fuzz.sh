#!/bin/sh
# Runs every fuzz target for a bounded time, seeded from the vectors: the
# files of the target's subsystem folder, without their expected outputs
# (pictures, frames and sound), which are no inputs and would only make the
# fuzzer's inputs huge.
# Targets with a folder of their own in fuzz/seeds/ (small files the tests
# make) are seeded from it as well.
# usage: fuzz.sh BIN_DIR SECONDS VECTORS_DIR
set -e
bin=$1; secs=$2; vectors=$3
own=$(cd "$(dirname "$0")/../fuzz/seeds" 2>/dev/null && pwd || true)
found=0
for t in "$bin"/fuzz_*; do
  [ -x "$t" ] || continue
  found=1
  name=${t##*/fuzz_}
  work=$(mktemp -d)
  seeds=$(mktemp -d)
  for f in "$vectors/${name%%_*}"/*; do
    case $f in
      *.y4m|*.wav|*.wfr) ;;
      *) [ -f "$f" ] && cp "$f" "$seeds/" ;;
    esac
  done
  if [ -n "$own" ] && [ -d "$own/$name" ]; then
    cp "$own/$name"/* "$seeds/"
  fi
  echo "== fuzzing $name for ${secs}s (seeds: $(ls "$seeds" | wc -l) files)"
  "$t" -max_total_time="$secs" -rss_limit_mb=4096 -timeout=20 -print_final_stats=1 "$work" "$seeds"
  rm -rf "$work" "$seeds"
done
[ $found = 1 ] || echo "no fuzz targets"
