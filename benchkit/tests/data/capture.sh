#!/usr/bin/env bash
# Captures the programs' real outputs that the parser and validation tests read.
#   benchkit/tests/data/capture.sh BUILD_DIR [X87_EXTENDED_BUILD_DIR]
# (the release build and the x87-extended build; takes about three minutes)
# Every file is the exact standard output of one run of a real program of that build.
set -euo pipefail
build=$(cd "$1" && pwd)
data=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"   # whetbench appends to Whets.txt in the current folder

"$build/whetbench/whetbench" N >"$data/whetbench.stdout"
"$build/whetbench/whetbench_short" N >"$data/whetbench_short.stdout"
echo 200000000 | "$build/dhrybench/dhrybench" >"$data/dhrybench.stdout"
echo 1000 | "$build/dhrybench/dhrybench" >"$data/dhrybench_too_small.stdout"
"$build/sortbench/sortbench" >"$data/sortbench.stdout"
"$build/resizebench/resizebench" -c10 >"$data/resizebench.stdout"
# A clock that does not advance: resizebench prints --- for its time.
FAKE_CLOCK_PROCESS_MS=0 "$build/resizebench/resizebench_fakeclock" -c2 >"$data/resizebench_zero.stdout"
# The variant whose Result column differs most from the reference: x87 registers, unrounded.
if [ -n "${2:-}" ]; then
    "$(cd "$2" && pwd)/whetbench/whetbench_short" N >"$data/whetbench_x87_extended.stdout"
fi
