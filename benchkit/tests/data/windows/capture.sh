#!/usr/bin/env bash
# Captures the outputs of a Windows build's programs as a user brings them back from Windows,
# saved by cmd.exe (Wine's) from the batch file that README.md gives, for benchkit import's tests:
#   benchkit/tests/data/windows/capture.sh build/ci-windows-x64   (about 15 s under Wine)
# whetbench is the build's one-second test build, whetbench_short.exe, run as whetbench.exe.
set -euo pipefail
build=$(cd "$1" && pwd)
data=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp "$build/whetbench/whetbench_short.exe" "$work/whetbench.exe"
cp "$build/dhrybench/dhrybench.exe" "$build/sortbench/sortbench.exe" \
   "$build/resizebench/resizebench.exe" "$work/"
cd "$work"
printf '%s\r\n' '@echo off' \
    'whetbench.exe N > whetbench.txt' 'echo %ERRORLEVEL% > whetbench.status' \
    'echo 200000000| dhrybench.exe > dhrybench.txt' 'echo %ERRORLEVEL% > dhrybench.status' \
    'sortbench.exe > sortbench.txt 2> sortbench.stderr' 'echo %ERRORLEVEL% > sortbench.status' \
    'resizebench.exe -c10 > resizebench.txt' 'echo %ERRORLEVEL% > resizebench.status' > run.bat
"$build/wine/launcher" cmd /c run.bat
cp Whets.txt ./*.txt ./*.status sortbench.stderr "$data/"
