#!/usr/bin/env bash
# The kit as a user gets it without a build tree: installed with cmake --install into a prefix
# that is then moved, or made into the Debian package and unpacked. Each runs benchkit run from
# a folder with no build below it, so that benchkit can only find the programs it was installed
# with.
#
# usage: install_test.sh install|package BUILD_DIR BUILD_NAME VERSION
set -euo pipefail

mode=$1 build=$2 name=$3 version=$4
source_dir=$(cd "$(dirname "$0")/.." && pwd)
tmp=$(mktemp -d "${TMPDIR:-/tmp}/kit-install-test.XXXXXX")
trap 'rm -rf "$tmp"' EXIT
. "$source_dir/tests/support/checks.sh"

# What an installation holds, below its prefix: the programs' executables as the build lists
# them (cmake/KitPrograms.cmake), the rest as here.
program_files=$build/install/program_files.txt
if [ ! -s "$program_files" ]; then
    echo "install_test.sh: no list of the programs' files in $program_files" >&2
    exit 1
fi
expected_files=$( (sed "s|^|libexec/benchkit/$name/|" "$program_files"; echo "bin/benchkit
libexec/benchkit/$name/build-settings.txt
share/bash-completion/completions/benchkit
share/doc/benchkit/README.md
share/doc/benchkit/benchkit/README.md
share/doc/benchkit/changelog.gz
share/doc/benchkit/copyright
share/man/man1/benchkit-compare.1.gz
share/man/man1/benchkit-history.1.gz
share/man/man1/benchkit-import.1.gz
share/man/man1/benchkit-matrix.1.gz
share/man/man1/benchkit-run.1.gz
share/man/man1/benchkit.1.gz") | sort)

# run_from PREFIX LABEL ARGUMENT...: PREFIX/bin/benchkit run of resizebench alone, from a folder
# with nothing in it; LABEL.status, LABEL.out, LABEL.err, and the run in LABEL-results/.
run_from() {
    local prefix=$1 label=$2
    shift 2
    mkdir -p "$tmp/$label-cwd"
    local status=0
    (cd "$tmp/$label-cwd" && BENCHKIT_TEST_LOAD_SAMPLE_SECONDS=0.05 "$prefix/bin/benchkit" run \
        --only resizebench --resizebench-target-ms 50 --out "$tmp/$label-results" "$@" \
        >"$tmp/$label.out" 2>"$tmp/$label.err") || status=$?
    echo "$status" >"$tmp/$label.status"
}
# ran LABEL PROGRAMS: the run passed, and results.json names the programs' folder and the
# compiler of their build.
ran() {
    local json
    json=$(ls "$tmp/$1-results"/[0-9]*/results.json) &&
        same "$(cat "$tmp/$1.status") $(python3 -c 'import json, sys
r = json.load(open(sys.argv[1]))
print(r["validation"]["passed"], r["build"]["dir"], r["build"]["compiler_id"])' "$json")" \
            "0 True $2 $(sed -n 's/^CMAKE_CXX_COMPILER_ID:STRING=//p' "$2/build-settings.txt")"
}

case $mode in
install)
    cmake --install "$build" --prefix "$tmp/prefix" >"$tmp/install.log"
    check "cmake --install: benchkit, the build's programs, READMEs, man pages, completion" \
        same "$(cd "$tmp/prefix" && find . -type f | sed 's|^\./||' | sort)" "$expected_files"
    # A prefix is no fixed place: the installation works where it is moved to.
    mv "$tmp/prefix" "$tmp/moved"
    programs=$tmp/moved/libexec/benchkit/$name
    check "benchkit --version: the version and where its programs are" \
        same "$("$tmp/moved/bin/benchkit" --version)" "benchkit $version
programs: $programs"
    run_from "$tmp/moved" moved
    check "the moved installation runs the programs installed beside it" ran moved "$programs"
    # The build tree's benchkit takes an installed build folder.
    mkdir -p "$tmp/tree-cwd"
    status=0
    (cd "$tmp/tree-cwd" && BENCHKIT_TEST_LOAD_SAMPLE_SECONDS=0.05 "$build/benchkit/benchkit" run \
        --build "$programs" --only resizebench --resizebench-target-ms 50 \
        --out "$tmp/tree-results" >"$tmp/tree.out" 2>"$tmp/tree.err") || status=$?
    echo "$status" >"$tmp/tree.status"
    check "--build takes an installed build folder" ran tree "$programs"
    ;;
package)
    (cd "$build" && cpack -G DEB -B "$tmp/package" >"$tmp/cpack.log" 2>&1) || cat "$tmp/cpack.log"
    deb=$tmp/package/benchkit_${version}_$(dpkg --print-architecture).deb
    check "cpack makes benchkit_<version>_<arch>.deb" test -f "$deb"
    check "the package holds what an installation holds, below /usr" \
        same "$(dpkg-deb -c "$deb" | awk '$1 !~ /^d/ {print $6}' | sed 's|^\./usr/||' | sort)" \
        "$expected_files"
    depends=$(dpkg-deb -f "$deb" Depends)
    for library in libc6 libstdc++6 libre2 libhwloc; do
        check "the package depends on $library, read from its binaries" \
            grep -q "\(^\|, \)$library[-0-9]* (>= " <<<"$depends"
    done
    check "the package recommends bash-completion, which its completion is for" \
        same "$(dpkg-deb -f "$deb" Recommends)" "bash-completion"
    # Debian's own judge of a package: nothing at error or warning level.
    lintian_status=0
    lintian --fail-on error,warning --tag-display-limit 0 "$deb" >"$tmp/lintian.out" 2>&1 ||
        lintian_status=$?
    check "lintian finds no error and no warning in the package" \
        same "$lintian_status $(grep -E '^[EW]: ' "$tmp/lintian.out" || true)" "0 "
    dpkg-deb -x "$deb" "$tmp/root"
    run_from "$tmp/root/usr" unpacked
    check "benchkit from the unpacked package runs the programs it came with" \
        ran unpacked "$tmp/root/usr/libexec/benchkit/$name"
    ;;
esac
for label in moved tree unpacked; do
    [ ! -s "$tmp/$label.err" ] || [ "$failures" -eq 0 ] || { echo "--- $label:"; cat "$tmp/$label.err"; }
done
end_of_checks
