#!/usr/bin/env bash
# ./kit itself, on a copy of it in a folder of the test's own (the kit works in its own folder):
# its help and errors, the machine lock (where it is, how it is made, what it refuses, which
# commands take it) and what run, matrix and test hand to CMake. Stand-ins on PATH for cmake,
# dpkg-query, apt-get and sudo keep it from building or installing anything.
#
# usage: kit_entry_test.sh SOURCE_DIR
set -euo pipefail

source_dir=$1
tmp=$(mktemp -d "${TMPDIR:-/tmp}/kit-entry-test.XXXXXX")
trap 'rm -rf "$tmp"' EXIT

# check WHAT COMMAND..., same GOT EXPECTED, end_of_checks
. "$source_dir/tests/support/checks.sh"

# --- the kit's copy and the stand-ins -------------------------------------------------------
kitdir=$tmp/kit
kit=$kitdir/kit
mkdir -p "$kitdir/build/release/benchkit" "$tmp/bin"
cp "$source_dir/kit" "$kit"
# Workflows around the ones ./kit test takes (ci, ci-*), in an order of their own.
workflow() {
    printf '{"name": "%s", %s"steps": [{"type": "configure", "name": "c"}]}' "$1" "${2:-}"
}
cat >"$kitdir/CMakePresets.json" <<EOF
{
  "version": 6,
  "configurePresets": [{"name": "c", "binaryDir": "\${sourceDir}/build/c"},
                       {"name": "d", "displayName": "another", "binaryDir": "\${sourceDir}/build/d"}],
  "workflowPresets": [
    $(workflow ci), $(workflow other), $(workflow ci-b), $(workflow cix),
    $(workflow ci-a '"displayName": "shown beside its name", ')
  ]
}
EOF

log=$tmp/commands.log
real_cmake=$(command -v cmake)
# cmake lists the presets and workflows for real and only notes everything else; KIT_TEST_FAILING names a
# workflow that fails.
cat >"$tmp/bin/cmake" <<EOF
#!/bin/sh
case "\$*" in "--workflow --list-presets" | --list-presets) exec "$real_cmake" "\$@" ;; esac
echo "cmake \$*\${CMAKE_BUILD_PARALLEL_LEVEL:+ (jobs \$CMAKE_BUILD_PARALLEL_LEVEL)}" >>"$log"
[ "\$*" != "--workflow --preset \${KIT_TEST_FAILING:-}" ]
EOF
# Every package is there. With KIT_TEST_PROBE set, each query notes whether the lock is held,
# once the test has let go of it (it says so in KIT_TEST_PROBE.released first).
cat >"$tmp/bin/dpkg-query" <<'EOF'
#!/bin/sh
[ -z "${KIT_TEST_QUERIED:-}" ] || echo "$3" >>"$KIT_TEST_QUERIED"
case " ${KIT_TEST_MISSING:-} " in *" $3 "*) echo "unknown ok not-installed"; exit 0 ;; esac
if [ -n "${KIT_TEST_PROBE:-}" ]; then
    if [ ! -e "$KIT_TEST_PROBE.released" ]; then
        echo "while the test held the lock"
    elif flock -n "$KIT_LOCK_FILE" true; then
        echo free
    else
        echo held
    fi >>"$KIT_TEST_PROBE"
fi
echo "install ok installed"
EOF
# cpack notes its arguments and the folder it makes the package in.
cat >"$tmp/bin/cpack" <<EOF
#!/bin/sh
echo "cpack \$* (in \${PWD#$kitdir/})" >>"$log"
EOF
for tool in apt-get sudo localedef; do
    printf '#!/bin/sh\necho "%s must not run in this test" >&2\nexit 99\n' "$tool" >"$tmp/bin/$tool"
done
printf '#!/bin/sh\necho de_DE.utf8\n' >"$tmp/bin/locale"
# benchkit notes its arguments and whether the kit's lock is held while it runs.
cat >"$kitdir/build/release/benchkit/benchkit" <<EOF
#!/bin/sh
if flock -n "\$KIT_LOCK_FILE" true; then lock=free; else lock=held; fi
echo "benchkit \$* (lock \$lock)" >>"$log"
EOF
chmod +x "$tmp/bin"/* "$kitdir/build/release/benchkit/benchkit"
export PATH=$tmp/bin:$PATH
export KIT_LOCK_FILE=$tmp/machine.lock
# The builds' jobs are the test's to set.
unset CMAKE_BUILD_PARALLEL_LEVEL KIT_LOCK_WAIT

# kit_run NAME ARGUMENT...: the kit's copy with no input; NAME.out, NAME.err, NAME.status.
kit_run() {
    local name=$1
    shift
    local status=0
    "$kit" "$@" >"$tmp/$name.out" 2>"$tmp/$name.err" </dev/null || status=$?
    echo "$status" >"$tmp/$name.status"
}
status_is() { test "$(cat "$tmp/$1.status")" = "$2"; }

# --- help and errors ------------------------------------------------------------------------
for form in help --help -h; do
    kit_run "help$form" "$form"
    check "kit $form: exit status 0, nothing on standard error" \
        test "$(cat "$tmp/help$form.status")" = 0 -a ! -s "$tmp/help$form.err"
    check "kit $form: the help text" cmp -s "$tmp/help$form.out" "$tmp/helphelp.out"
done
check "the help text's first line" \
    same "$(head -n 1 "$tmp/helphelp.out")" "usage: ./kit [--wait SECONDS] [-j N] COMMAND [ARGUMENTS]"
for command in run test matrix fleet deps build package locked help; do
    check "help names $command" grep -q "^  $command " "$tmp/helphelp.out"
done
kit_run unknown frobnicate
check "unknown command: exit status 2, nothing on standard output" \
    test "$(cat "$tmp/unknown.status")" = 2 -a ! -s "$tmp/unknown.out"
check "unknown command: named, then the commands" \
    same "$(cat "$tmp/unknown.err")" "kit: unknown command 'frobnicate'
$(cat "$tmp/helphelp.out")"
kit_run none
check "no command: exit status 2 and the help on standard error" \
    test "$(cat "$tmp/none.status")" = 2 -a ! -s "$tmp/none.out"
check "no command: the help text" cmp -s "$tmp/none.err" "$tmp/helphelp.out"

# --- what run, matrix and test hand on --------------------------------------------------------
: >"$log"
KIT_TEST_QUERIED=$tmp/run.queried kit_run run run --only dhrybench
check "run: looks for valgrind among the packages it installs (for --instructions)" \
    grep -qx valgrind "$tmp/run.queried"
check "run: builds benchkit and the four programs only, then runs benchkit run holding the lock" \
    same "$(cat "$log")" "cmake --preset release
cmake --build --preset release --target benchkit kit_programs
benchkit run --only dhrybench (lock held)"
: >"$log"
kit_run matrix matrix --presets clang
check "matrix: builds benchkit only (matrix builds its presets), then runs it holding the lock" \
    same "$(cat "$log")" "cmake --preset release
cmake --build --preset release --target benchkit
benchkit matrix --presets clang (lock held)"
: >"$log"
kit_run test test
check "test: the ci and ci-* workflows of CMakePresets.json, in its order" \
    same "$(cat "$log")" "cmake --workflow --preset ci
cmake --workflow --preset ci-b
cmake --workflow --preset ci-a"
check "test: exit status 0" status_is test 0
: >"$log"
KIT_TEST_FAILING=ci-b kit_run test-failing test
check "test: a failing workflow fails the test, and no workflow runs after it" \
    same "$(cat "$log")" "cmake --workflow --preset ci
cmake --workflow --preset ci-b"
check "test: a failing workflow's exit status" status_is test-failing 1
: >"$log"
kit_run package package -D CPACK_DEBIAN_PACKAGE_RELEASE=2
check "package: builds what the installation holds and makes the Debian package in build/release" \
    same "$(cat "$log")" "cmake --preset release
cmake --build --preset release --target kit_installed
cpack -G DEB -D CPACK_DEBIAN_PACKAGE_RELEASE=2 (in build/release)"

# --- presets --------------------------------------------------------------------------------
: >"$log"
kit_run build-known build c benchkit
check "build: configures the preset and builds the targets named" \
    same "$(cat "$log")" "cmake --preset c
cmake --build --preset c --target benchkit"
: >"$log"
kit_run build-unknown build relase
check "build: a preset CMakePresets.json does not have is named, with the presets, exit status 2" \
    same "$(cat "$tmp/build-unknown.status") $(cat "$tmp/build-unknown.err")" \
    "2 kit build: no configure preset 'relase' in CMakePresets.json; the presets are:
  c
  d"
check "build: an unknown preset runs nothing" test ! -s "$log"

# --- the lock file --------------------------------------------------------------------------
lock=$tmp/locks/new.lock
mkdir -p "$tmp/locks"
KIT_LOCK_FILE=$lock kit_run made locked sh -c 'exit 7'
check "locked: the command's own exit status" status_is made 7
KIT_LOCK_FILE=$lock kit_run held locked flock -n "$lock" true
check "locked: the command runs holding the lock" status_is held 1
check "a missing lock file is made: a plain file, readable by all, writable by its owner only" \
    same "$(stat -c '%a %F %u' "$lock")" "644 regular file $(id -u)"
check "the lock file is made with nothing left beside it" \
    same "$(ls -A "$tmp/locks")" "new.lock"

# A link at the lock's name: every command that takes the lock refuses it before any work, and
# the file the link names is never made.
for command in deps run matrix "build c" package "locked true" "fleet inventory.ini" test; do
    rm -rf "$tmp/planted" && mkdir "$tmp/planted"
    ln -s "$tmp/planted/target" "$tmp/planted/lock"
    : >"$log"
    # shellcheck disable=SC2086  # the command and its arguments
    KIT_LOCK_FILE=$tmp/planted/lock kit_run planted $command
    check "$command refuses a symbolic link as the lock, exit status 2" status_is planted 2
    check "$command says why" same "$(cat "$tmp/planted.err")" "kit: the machine lock \
$tmp/planted/lock is a symbolic link, which the kit does not follow; KIT_LOCK_FILE names another \
lock file"
    check "$command leaves the link's target unmade and builds nothing" \
        test ! -e "$tmp/planted/target" -a ! -s "$log"
done
# A link to a file that is there, a folder and a named pipe (which the kit must not open).
mkdir -p "$tmp/refused"
echo precious >"$tmp/refused/file"
chmod 600 "$tmp/refused/file"
ln -s "$tmp/refused/file" "$tmp/refused/link"
mkdir "$tmp/refused/folder"
mkfifo "$tmp/refused/fifo"
for case in "link:is a symbolic link, which the kit does not follow" \
    "folder:is not a regular file" "fifo:is not a regular file"; do
    name=${case%%:*}
    KIT_LOCK_FILE=$tmp/refused/$name kit_run "refused-$name" deps
    check "a lock that is a $name is refused, exit status 2" status_is "refused-$name" 2
    check "a lock that is a $name is refused with the reason" \
        same "$(cat "$tmp/refused-$name.err")" \
        "kit: the machine lock $tmp/refused/$name ${case#*:}; KIT_LOCK_FILE names another lock file"
done
check "the linked file is untouched" \
    same "$(stat -c %a "$tmp/refused/file") $(cat "$tmp/refused/file")" "600 precious"

# --- deps takes the lock --------------------------------------------------------------------
# With the lock held here, deps says it waits (the first line it writes, read through a pipe, so
# no timing is involved); released, deps goes on and installs while holding it.
lock=$tmp/deps.lock
: >"$lock"
exec 8<"$lock"
flock 8
mkfifo "$tmp/deps.pipe"
(
    status=0
    KIT_LOCK_FILE=$lock KIT_TEST_PROBE=$tmp/deps.probe "$kit" deps 2>"$tmp/deps.pipe" 8<&- ||
        status=$?
    echo "$status" >"$tmp/deps.status"
) &
exec 7<"$tmp/deps.pipe"
IFS= read -r first <&7 || first=""
: >"$tmp/deps.probe.released"
flock -u 8
wait
cat <&7 >"$tmp/deps.rest"
exec 7<&- 8<&-
check "deps waits for the lock another holds, at most an hour" same "$first" \
    "kit: waiting for the machine lock $lock, held by a process that did not say which \
(another user's, or an older kit); giving up after 1 h 0 min (--wait SECONDS)"
check "deps, the lock released: exit status 0, nothing more said" \
    test "$(cat "$tmp/deps.status")" = 0 -a ! -s "$tmp/deps.rest"
check "deps looks for the packages holding the lock, after the test let go of it" \
    test -s "$tmp/deps.probe" -a "$(sort -u "$tmp/deps.probe")" = held

# --- the holder named, and a wait that ends ----------------------------------------------------
# A kit holds the lock until the test writes to the pipe it reads; one that comes along and may
# not wait names it and gives up at once.
lock=$tmp/held.lock
mkfifo "$tmp/hold.pipe"
KIT_LOCK_FILE=$lock "$kit" locked sh -c ': >"$1.ready"; cat "$1" >/dev/null' sh "$tmp/hold.pipe" &
holder=$!
for _ in $(seq 300); do [ -e "$tmp/hold.pipe.ready" ] && break; sleep 0.1; done
KIT_LOCK_FILE=$lock kit_run given-up --wait 0 locked true
KIT_LOCK_WAIT=0 KIT_LOCK_FILE=$lock kit_run given-up-env locked true
echo >"$tmp/hold.pipe"
wait "$holder"
held_by="held by pid $holder (./kit locked sh -c : >\"\$1.ready\"; cat \"\$1\" >/dev/null sh \
$tmp/hold.pipe) for [0-9]+ s"
check "--wait 0: the lock held, the kit gives up at once, exit status 75" status_is given-up 75
check "it names the holder's pid, command and time held, then gives up" \
    grep -Ezq "^kit: waiting for the machine lock $lock, $held_by; giving up after 0 s \
\(--wait SECONDS\)
kit: gave up after 0 s: the machine lock $lock is still $held_by
\$" "$tmp/given-up.err"
check "KIT_LOCK_WAIT=0 gives up at once too" status_is given-up-env 75
KIT_LOCK_FILE=$lock kit_run after-holder --wait 0 locked true
check "the holder gone, the lock is free again" status_is after-holder 0
for bad in "--wait soon" "-j 0" "-j x" "-jx"; do
    kit_run bad-option $bad help
    check "kit $bad is refused with exit status 2" status_is bad-option 2
done

# --- the builds' jobs ------------------------------------------------------------------------
: >"$log"
kit_run jobs -j 3 build c
check "-j N: every build runs N jobs (CMAKE_BUILD_PARALLEL_LEVEL)" \
    same "$(cat "$log")" "cmake --preset c (jobs 3)
cmake --build --preset c (jobs 3)"
: >"$log"
CMAKE_BUILD_PARALLEL_LEVEL=2 kit_run jobs-env --wait 60 -j4 run
check "-jN before or after --wait, over CMAKE_BUILD_PARALLEL_LEVEL" \
    same "$(sed -n 2p "$log")" "cmake --build --preset release --target benchkit kit_programs (jobs 4)"

# --- where the lock is without KIT_LOCK_FILE ----------------------------------------------------
# In a mount namespace of its own, /run/lock is a fresh folder: writable, the lock is there; not
# writable, it is in the kit's own folder.
if unshare --mount true 2>/dev/null; then
    # in_namespace MOUNT_OPTIONS NAME ARGUMENT...: the kit under a /run/lock of its own, then
    # the lock files made, as "path mode type".
    in_namespace() {
        local options=$1 name=$2
        shift 2
        local status=0
        env -u KIT_LOCK_FILE unshare --mount sh -c '
            mount -t tmpfs -o "$1" kit-test /run/lock || exit 90
            shift
            "$@" || exit
            for f in /run/lock/benchkit.lock "$(dirname "$0")/.benchkit.lock"; do
                [ ! -e "$f" ] || stat -c "%n %a %F" "$f"
            done' "$kit" "$options" "$kit" "$@" >"$tmp/$name.out" 2>"$tmp/$name.err" || status=$?
        echo "$status" >"$tmp/$name.status"
    }
    in_namespace mode=1777 run-lock-help help
    check "help names the lock in /run/lock" \
        grep -q "The lock here: /run/lock/benchkit.lock$" "$tmp/run-lock-help.out"
    in_namespace mode=1777 run-lock locked true
    check "where /run/lock is writable, the lock is made there" \
        same "$(cat "$tmp/run-lock.status") $(cat "$tmp/run-lock.out")" \
        "0 /run/lock/benchkit.lock 644 regular file"
    in_namespace ro own-folder-help help
    check "help names the lock in the kit's folder" \
        grep -q "The lock here: $kitdir/.benchkit.lock$" "$tmp/own-folder-help.out"
    in_namespace ro own-folder locked true
    check "where /run/lock is not writable, the lock is made in the kit's folder" \
        same "$(cat "$tmp/own-folder.status") $(cat "$tmp/own-folder.out")" \
        "0 $kitdir/.benchkit.lock 644 regular file"
else
    echo "skipped: where the lock is without KIT_LOCK_FILE (needs unshare --mount)"
fi

# --- deps: the Windows builds' compilers and Wine ----------------------------------------------
# 32-bit Wine missing: the i386 architecture is added before the package lists are read, and
# only where dpkg lacks it. apt-get and dpkg here note what they are asked.
mkdir -p "$tmp/installing"
cat >"$tmp/installing/apt-get" <<EOF
#!/bin/sh
echo "apt-get \$*" >>"$log"
EOF
cat >"$tmp/installing/dpkg" <<EOF
#!/bin/sh
case "\$1" in --print-foreign-architectures) echo "\${KIT_TEST_FOREIGN:-}"; exit 0 ;; esac
echo "dpkg \$*" >>"$log"
EOF
chmod +x "$tmp/installing"/*
for foreign in "" i386; do
    : >"$log"
    PATH=$tmp/installing:$PATH KIT_TEST_MISSING="wine32:i386" KIT_TEST_FOREIGN=$foreign \
        KIT_TEST_QUERIED=$tmp/deps-$foreign.queried kit_run "deps-windows-$foreign" deps
    adding=""
    [ -n "$foreign" ] || adding="dpkg --add-architecture i386
"
    check "deps, wine32 missing and foreign architectures '$foreign': what is installed" \
        same "$(cat "$log")" "${adding}apt-get update -qq
apt-get install -y -qq wine32:i386"
done
check "deps: looks for the MinGW-w64 compilers and Wine" \
    same "$(grep -E 'mingw|wine' "$tmp/deps-.queried")" "g++-mingw-w64-x86-64
g++-mingw-w64-i686
wine
wine64
wine32:i386"

end_of_checks
