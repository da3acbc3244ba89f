#!/usr/bin/env bash
# Records the runs that the compare tests read: real results.json files of real builds, with
# short settings so that the whole matrix takes about three minutes.
#   benchkit/tests/data/compare/capture.sh BENCHKIT   (a benchkit executable of a tree with all
#                                                      four programs; run from that tree)
# matrix-short/: benchkit matrix over the six variant presets, whetbench aiming at 3 s.
# <date>-<time>-clang/: dhrybench and resizebench of the clang build, three times each.
# copies/<date>-<time>-release/: dhrybench and resizebench of the release build as 1, 2 and 4
# copies at once.
# repeat-pair/: benchkit matrix over release and clang, every program five times (whetbench
#               included), for the intervals and verdicts of repeated runs.
# counts/: benchkit matrix --instructions over release and clang, whetbench aiming at 3 s.
set -euo pipefail
benchkit=$(realpath "$1")
data=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

"$benchkit" matrix --build-root "$work/builds" -D WHETBENCH_TARGET_SECONDS=3 \
    --dhrybench-target-ms 2500 --resizebench-target-ms 300 --out "$work/out" || true
"$benchkit" run --build "$work/builds/clang" --only dhrybench,resizebench --repeat 3 \
    --dhrybench-target-ms 2200 --resizebench-target-ms 300 --out "$work/repeat" || true
"$benchkit" run --build "$work/builds/release" --only dhrybench,resizebench --copies 1,2,4 \
    --dhrybench-target-ms 2200 --resizebench-target-ms 300 --out "$work/copies" || true

"$benchkit" matrix --presets release,clang --build-root "$work/builds" \
    -D WHETBENCH_TARGET_SECONDS=3 --repeat 5 --repeat-whetbench \
    --dhrybench-target-ms 3000 --resizebench-target-ms 300 --out "$work/pair" || true

"$benchkit" matrix --presets release,clang --build-root "$work/builds" \
    -D WHETBENCH_TARGET_SECONDS=3 --instructions --only whetbench,dhrybench,resizebench \
    --out "$work/counts" || true

rm -rf "$data/matrix-short" "$data"/*-clang "$data/repeat-pair" "$data/copies" "$data/counts"
for run in "$work"/out/matrix-*/*/results.json; do
    mkdir -p "$data/matrix-short/$(basename "$(dirname "$run")")"
    cp "$run" "$data/matrix-short/$(basename "$(dirname "$run")")/"
done
for run in "$work"/repeat/*/results.json; do
    mkdir -p "$data/$(basename "$(dirname "$run")")"
    cp "$run" "$data/$(basename "$(dirname "$run")")/"
done
for run in "$work"/copies/*/results.json; do
    mkdir -p "$data/copies/$(basename "$(dirname "$run")")"
    cp "$run" "$data/copies/$(basename "$(dirname "$run")")/"
done
for run in "$work"/counts/matrix-*/*/results.json; do
    mkdir -p "$data/counts/$(basename "$(dirname "$run")")"
    cp "$run" "$data/counts/$(basename "$(dirname "$run")")/"
done
for run in "$work"/pair/matrix-*/*/results.json; do
    mkdir -p "$data/repeat-pair/$(basename "$(dirname "$run")")"
    cp "$run" "$data/repeat-pair/$(basename "$(dirname "$run")")/"
done
