#!/usr/bin/env bash
# Times whole ./kit fleet runs on three hosts in network namespaces (three_hosts.sh beside this
# script) and prints a table: mode, wall seconds, each host's ok or FAILED.
#   cold       fresh work folders: every host copies the source, runs ./kit deps, builds release
#   warm       the same again at once: the builds redo nothing
#   ship-cold  fresh work folders with --ship-build (one host of the kind builds, for the three)
#   ship-warm  the same again at once: the build redoes nothing, the copies go out again
#   lost       h2 stops answering while the three measure (all its packets dropped, and kept so):
#              the time from the drop to the fleet's end, h1 and h3 still fetched, h2 named lost,
#              and what stays running on h2 while it is cut off and once it is back
# The timed runs hold the --slot-locks (a machine's build slots, so that nothing else builds
# meanwhile) and run on --cpus, the hosts' sshds too.
#
# usage: fleet_timings.sh [options] [-- benchkit run options]
#   --modes LIST      modes to run, comma-separated, in this order
#                     (default: cold,warm,ship-cold,ship-warm,lost)
#   --jobs N          build jobs on each host (default: 4)
#   --dir DIR         the hosts' keys, inventory, work folders and fleet results (default: a new
#                     /tmp/kit-fleet-timings.XXXXXX); kept afterwards, the network set-up is not
#   --out FILE        the table is written here too (default: DIR/timings.txt)
#   --benchkit FILE   the controller's benchkit (default: build/release/benchkit/benchkit here)
#   --cpus LIST       processors for the hosts and the controller (default: 2-14)
#   --slot-locks LIST lock files, comma-separated, all held (flock) while timing, e.g. the
#                     build slots of a shared machine (default: none)
#   --client-alive-interval S
#                     ClientAliveInterval of the hosts' sshds (default: 15; 0: sshd's own, none,
#                     and a host cut off keeps its session and its run going while it is cut off)
#   --lost-watch S    seconds h2 stays cut off after the lost fleet ended (default: 120)
# benchkit run options default to a short measurement:
#   --only dhrybench,resizebench --dhrybench-target-ms 2000 --resizebench-target-ms 100
# Needs root, iproute2, sshd, flock and taskset. Exit status: 0 every mode ran as
# expected, 1 a mode did not, 2 bad usage.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
source_dir=$(cd "$here/../.." && pwd)
readonly hosts=(h1 h2 h3)

die() {
    echo "fleet_timings.sh: $*" >&2
    exit 1
}
say() { echo "fleet_timings.sh: $*" >&2; }
# The comment block from "usage:" on.
usage() { awk '/^# usage:/ { on = 1 } on && !/^#/ { exit } on { sub(/^# ?/, ""); print }' "$0"; }

# --- the timed part: run under the build slots, in a process of its own ----------------------
# Settings come in the environment (FT_*), set by the outer part below.

now() { date +%s.%N; }
seconds() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.1f", b - a }'; }

host_status() {  # OUTPUT HOST: ok, FAILED or "-" as the fleet's report names it
    local line
    line=$(grep -m1 "^fleet: $2: " "$1" || true)
    case $line in
    "fleet: $2: ok"*) echo ok ;;
    "fleet: $2: FAILED"*) echo FAILED ;;
    *) echo - ;;
    esac
}

row() {  # MODE WALL STATUS OUTPUT NOTE
    local h line
    line=$(printf '%-10s %8s %6s' "$1" "$2" "$3")
    for h in "${hosts[@]}"; do line+=$(printf ' %-7s' "$(host_status "$4" "$h")"); done
    echo "$line ${5:-}" >>"$FT_DIR/rows"
}

failed_check() {
    echo "$*" >>"$FT_DIR/problems"
    say "check failed: $*"
}

fleet_env=()
fleet_command() {  # FLEET_DIR EXTRA...: the ./kit fleet command line
    local fleet_dir=$1
    shift
    fleet_env=(env ANSIBLE_HOME="$FT_DIR/ansible-home" ANSIBLE_LOCAL_TEMP="$FT_DIR/ansible-local"
        ANSIBLE_NOCOLOR=1 KIT_LOCK_FILE="$FT_DIR/lock-controller")
    fleet_cmd=("${fleet_env[@]}" "$source_dir/kit" fleet "$FT_DIR/hosts.ini" --fleet-dir "$fleet_dir"
        --benchkit "$FT_BENCHKIT" "$@" "${bench_options[@]}" -- -e "fleet_build_jobs=$FT_JOBS")
}

fresh_work_dirs() {
    local h
    for h in "${hosts[@]}"; do rm -rf "${FT_DIR:?}/work-$h"; done
}

expect_all_ok() {  # MODE STATUS OUTPUT
    local h
    [ "$2" -eq 0 ] || failed_check "$1: ./kit fleet exit status $2 (see $3)"
    for h in "${hosts[@]}"; do
        grep -q "^fleet: $h: ok, 1 run(s) fetched" "$3" || failed_check "$1: $h not ok (see $3)"
    done
}

timed_fleet() {  # MODE EXTRA...
    local mode=$1 out="$FT_DIR/$1.out" started ended status=0
    shift
    fleet_command "$FT_DIR/fleet-$mode" "$@"
    say "$mode: ${fleet_cmd[*]:${#fleet_env[@]}}"
    started=$(now)
    "${fleet_cmd[@]}" </dev/null >"$out" 2>&1 || status=$?
    ended=$(now)
    row "$mode" "$(seconds "$started" "$ended")" "$status" "$out"
    expect_all_ok "$mode" "$status" "$out"
}

# Cutting h2 off as a dead network would: every packet dropped both ways where neither end's
# TCP can tell. A drop in a host's own interface (a tc qdisc on its eth0, which is all this
# kernel's tc can do without classifiers) is a local drop: its TCP gives up in seconds, which a
# host behind a dead switch never does. So the controller's side drops: a blackhole route to
# h2 swallows what goes there as if sent, and reverse-path filtering on the bridge drops what
# comes from it. Where that cannot be set up, h2's link goes down in its namespace.
cut_method="" rp_filter_was=""
cut_h2() {
    local rp=/proc/sys/net/ipv4/conf/kit-br0/rp_filter
    if ip route add blackhole 10.77.0.12/32 2>/dev/null; then
        rp_filter_was=$(cat "$rp")
        if echo 1 >"$rp"; then
            cut_method=blackhole
            return
        fi
        ip route del blackhole 10.77.0.12/32
    fi
    ip -n kit-h2 link set eth0 down
    cut_method=link-down
}

restore_h2() {
    case $cut_method in
    blackhole)
        ip route del blackhole 10.77.0.12/32
        echo "$rp_filter_was" >/proc/sys/net/ipv4/conf/kit-br0/rp_filter
        ;;
    link-down) ip -n kit-h2 link set eth0 up ;;
    esac
    cut_method=""
}

cut_name() {
    case $1 in
    blackhole) echo "a blackhole route to 10.77.0.12 and reverse-path filtering on kit-br0" ;;
    link-down) echo "h2's eth0 down in its namespace (no blackhole route could be set up)" ;;
    esac
}

h2_work() {  # the processes of h2's work folder: its kit, benchkit, programs, stop_with_connection
    pgrep -f -- "$FT_DIR/work-h2/" || true
}

h2_sessions() {  # h2's sshd processes other than its listener
    local listener pid
    listener=$(cat "$FT_DIR/sshd-h2.pid")
    for pid in $(ip netns pids kit-h2 2>/dev/null); do
        [ "$pid" = "$listener" ] && continue
        [[ "$(cat /proc/"$pid"/comm 2>/dev/null)" == sshd* ]] && echo "$pid"
    done
    return 0
}

controller_ssh_to_h2() {
    pgrep -f -- "ssh .*10\.77\.0\.12" || true
}

show_processes() {  # PIDS...: one line each, for the notes
    [ $# -gt 0 ] || { echo "    (none)"; return; }
    ps -o pid=,etime=,args= -p "$(echo "$@" | tr ' ' ,)" | cut -c1-160 | sed 's/^/    /' || true
}

notes() { echo "$*" >>"$FT_DIR/notes"; }

watch_h2() {  # TIME: notes when h2's work processes and its sshd sessions are first seen gone
    [ -n "$work_gone" ] || [ -n "$(h2_work)" ] || work_gone=$1
    [ -n "$sessions_gone" ] || [ -n "$(h2_sessions)" ] || sessions_gone=$1
}

watch_h2_until() {  # SINCE SECONDS: until both are gone, for at most SECONDS after SINCE
    while [ -z "$work_gone" ] || [ -z "$sessions_gone" ]; do
        [ "$(seconds "$1" "$(now)" | cut -d. -f1)" -lt "$2" ] || break
        sleep 0.5
        watch_h2 "$(now)"
    done
}

tell_gone() {  # WHAT GONE CUT RESTORED: a line of the notes on when WHAT ended
    if [ -z "$2" ]; then
        notes "  $1: still there $(seconds "$4" "$(now)") s after h2 was back on the network"
    elif awk -v g="$2" -v r="$4" 'BEGIN { exit !(g < r) }'; then
        notes "  $1: ended $(seconds "$3" "$2") s after the cut, while still cut off"
    else
        notes "  $1: ended $(seconds "$4" "$2") s after h2 was back on the network" \
            "($(seconds "$3" "$2") s after the cut)"
    fi
}

lost_fleet() {
    local out="$FT_DIR/lost.out" started cut ended status=0 t ssh_gone="" sshd_log_lines
    local restored
    work_gone="" sessions_gone=""
    fleet_command "$FT_DIR/fleet-lost"
    say "lost: ${fleet_cmd[*]:${#fleet_env[@]}}"
    started=$(now)
    "${fleet_cmd[@]}" </dev/null >"$out" 2>&1 &
    lost_pid=$!
    # h2 measures: its benchkit run is under way.
    while ! pgrep -f -- "$FT_DIR/work-h2/src/build/release/benchkit/benchkit run" >/dev/null; do
        if ! kill -0 "$lost_pid" 2>/dev/null; then
            wait "$lost_pid" || status=$?
            lost_pid=""
            row lost "$(seconds "$started" "$(now)")" "$status" "$out" "h2 never measured"
            failed_check "lost: the fleet ended (exit status $status) before h2 measured (see $out)"
            return 0
        fi
        sleep 0.2
    done
    sleep 1  # into the measurement, not its first instant
    cut_h2
    cut=$(now)
    say "lost: h2 cut off: $(cut_name "$cut_method")"
    notes "lost: h2 cut off $(seconds "$started" "$cut") s into the fleet run: $(cut_name "$cut_method")"
    notes "  what ran on h2's work folder at the cut:"
    # shellcheck disable=SC2046  # one pid a word
    notes "$(show_processes $(h2_work))"
    sshd_log_lines=$(wc -l <"$FT_DIR/sshd-h2.log")
    while kill -0 "$lost_pid" 2>/dev/null; do
        t=$(now)
        [ -n "$ssh_gone" ] || [ -n "$(controller_ssh_to_h2)" ] || ssh_gone=$t
        watch_h2 "$t"
        sleep 0.5
    done
    wait "$lost_pid" || status=$?
    lost_pid=""
    ended=$(now)
    row lost "$(seconds "$started" "$ended")" "$status" "$out" \
        "cut off $(seconds "$cut" "$ended") s before the end"
    [ "$status" -eq 1 ] || failed_check "lost: ./kit fleet exit status $status, not 1 (see $out)"
    for h in h1 h3; do
        grep -q "^fleet: $h: ok, 1 run(s) fetched" "$out" || failed_check "lost: $h not ok (see $out)"
        if ! [ -f "$FT_DIR/fleet-lost/$h/latest" ] ||
            ! [ -f "$FT_DIR/fleet-lost/$h/$(cat "$FT_DIR/fleet-lost/$h/latest")/results.json" ]; then
            failed_check "lost: $h's results were not fetched"
        fi
    done
    grep -q "^fleet: h2: FAILED: connection lost during " "$out" ||
        failed_check "lost: h2 not named \"FAILED: connection lost during ...\" (see $out)"
    notes "  the fleet's report on h2: $(grep -m1 '^fleet: h2: ' "$out" || echo '(none)')"
    if [ -n "$ssh_gone" ]; then
        notes "  the controller's last ssh to h2 ended $(seconds "$cut" "$ssh_gone") s after the cut;" \
            "the fleet ended $(seconds "$cut" "$ended") s after it"
    else
        notes "  the controller's ssh to h2 lasted until the fleet ended, $(seconds "$cut" "$ended") s after the cut"
    fi
    notes "  on h2 when the fleet ended (still cut off):"
    # shellcheck disable=SC2046
    notes "$(show_processes $(h2_work) $(h2_sessions))"

    # Still cut off: does h2 stop by itself? Then back on the network: whatever is left must go.
    watch_h2_until "$ended" "$FT_LOST_WATCH"
    restore_h2
    restored=$(now)
    watch_h2_until "$restored" 150
    tell_gone "h2's work processes" "$work_gone" "$cut" "$restored"
    tell_gone "h2's sshd sessions" "$sessions_gone" "$cut" "$restored"
    if [ -z "$work_gone" ]; then
        failed_check "lost: h2's work processes still run 150 s after it is back on the network"
        # shellcheck disable=SC2046
        notes "$(show_processes $(h2_work))"
    fi
    notes "  h2's sshd logged after the cut:"
    notes "$(tail -n +"$((sshd_log_lines + 1))" "$FT_DIR/sshd-h2.log" | sed 's/^/    /' | grep . || echo '    (nothing)')"
    notes "  h2's log: $(ls -d "$FT_DIR"/fleet-lost/runs/*/logs/h2.log 2>/dev/null || echo '(none)')"
}

# An interrupted timed part stops its fleet and puts h2 back before the hosts go.
timed_part_exit() {
    local status=$?
    if [ -n "$lost_pid" ]; then
        kill -INT "$lost_pid" 2>/dev/null || true
        wait "$lost_pid" 2>/dev/null || true
    fi
    [ -z "$cut_method" ] || restore_h2 || say "could not put h2 back on the network"
    exit "$status"
}

timed_part() {
    lost_pid=""
    trap timed_part_exit EXIT
    trap 'exit 130' INT
    trap 'exit 143' TERM
    IFS=' ' read -r -a bench_options <<<"$FT_BENCH_OPTIONS"
    local mode
    for mode in ${FT_MODES//,/ }; do
        case $mode in
        cold) fresh_work_dirs; timed_fleet cold ;;
        warm) timed_fleet warm ;;
        ship-cold) fresh_work_dirs; timed_fleet ship-cold --ship-build ;;
        ship-warm) timed_fleet ship-warm --ship-build ;;
        lost) lost_fleet ;;
        esac
    done
}

if [ "${1:-}" = --timed-part ]; then
    timed_part
    exit 0
fi

# --- the outer part: options, the hosts, the slots, the table ---------------------------------
modes=cold,warm,ship-cold,ship-warm,lost jobs=4 dir="" out="" benchkit="$source_dir/build/release/benchkit/benchkit"
cpus=2-14 slot_locks="" client_alive=15 lost_watch=120
# shellcheck disable=SC2054  # the commas are dhrybench,resizebench
bench_options=(--only dhrybench,resizebench --dhrybench-target-ms 2000 --resizebench-target-ms 100)
need_value() { [ "$1" -ge 2 ] || { echo "fleet_timings.sh: $2 needs a value" >&2; exit 2; }; }
while [ $# -gt 0 ]; do
    case $1 in
    -h | --help) usage; exit 0 ;;
    --modes) need_value $# "$1"; modes=$2; shift 2 ;;
    --jobs) need_value $# "$1"; jobs=$2; shift 2 ;;
    --dir) need_value $# "$1"; dir=$2; shift 2 ;;
    --out) need_value $# "$1"; out=$2; shift 2 ;;
    --benchkit) need_value $# "$1"; benchkit=$2; shift 2 ;;
    --cpus) need_value $# "$1"; cpus=$2; shift 2 ;;
    --slot-locks) need_value $# "$1"; slot_locks=$2; shift 2 ;;
    --client-alive-interval) need_value $# "$1"; client_alive=$2; shift 2 ;;
    --lost-watch) need_value $# "$1"; lost_watch=$2; shift 2 ;;
    --) shift; [ $# -eq 0 ] || bench_options=("$@"); break ;;
    *) echo "fleet_timings.sh: unknown option $1 (--help lists them)" >&2; exit 2 ;;
    esac
done
bad_usage() { echo "fleet_timings.sh: $*" >&2; exit 2; }
for mode in ${modes//,/ }; do
    case $mode in
    cold | warm | ship-cold | ship-warm | lost) ;;
    *) bad_usage "unknown mode $mode (cold, warm, ship-cold, ship-warm, lost)" ;;
    esac
done
[ -n "${modes//,/}" ] || bad_usage "--modes names no mode"
[[ $jobs =~ ^[1-9][0-9]*$ ]] || bad_usage "--jobs needs a positive whole number"
[[ $lost_watch =~ ^[0-9]+$ ]] || bad_usage "--lost-watch needs whole seconds"
[[ $client_alive =~ ^[0-9]+$ ]] || bad_usage "--client-alive-interval needs whole seconds"
for option in "${bench_options[@]}"; do
    # The timed part gets them through one variable, split at blanks.
    [[ $option != *[[:space:]]* ]] || bad_usage "a benchkit option with a blank in it is not passed on: '$option'"
done

[ "$(id -u)" -eq 0 ] || die "needs root (network namespaces); run it with sudo"
for tool in ip flock taskset pgrep ansible-playbook /usr/sbin/sshd; do
    command -v "$tool" >/dev/null || die "$tool is not installed"
done
[ -x "$benchkit" ] || die "no benchkit at $benchkit: build it (./kit build release benchkit) or give --benchkit"
benchkit=$(cd "$(dirname "$benchkit")" && pwd)/$(basename "$benchkit")
taskset -c "$cpus" true 2>/dev/null || die "taskset cannot use processors $cpus"
slots=()
IFS=, read -r -a slot_files <<<"$slot_locks"
for lock in "${slot_files[@]}"; do
    [ -n "$lock" ] || continue
    [ -f "$lock" ] || die "no build slot lock file $lock (--slot-locks '' holds none)"
    slots+=(flock -o "$lock")
done

if [ -z "$dir" ]; then
    dir=$(mktemp -d /tmp/kit-fleet-timings.XXXXXX)
else
    mkdir -p "$dir"
    dir=$(cd "$dir" && pwd)
    [ -z "$(ls -A "$dir")" ] || die "$dir is not empty: give a new or empty folder"
fi
out=${out:-$dir/timings.txt}
: >"$out" || die "cannot write $out"

hosts_up=no
cleanup() {
    local status=$? sock
    # Ansible's persistent connections to the hosts go before the hosts do.
    for sock in "$dir"/ansible-home/cp/*; do
        [ -S "$sock" ] || continue
        ssh -o ControlPath="$sock" -O exit controller 2>/dev/null || true
    done
    if [ "$hosts_up" = yes ]; then
        "$here/three_hosts.sh" down "$dir" >&2 || { say "the hosts could not be removed: $dir/made lists what is left"; status=1; }
    fi
    say "files kept in $dir"
    exit "$status"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

# The hosts' sshds start on the timed processors: their sessions, and so the builds and the
# measurement, inherit them.
hosts_up=yes
taskset -c "$cpus" "$here/three_hosts.sh" up "$dir" --client-alive-interval "$client_alive" >&2

say "waiting for the build slots (${slot_locks:-none}) ..."
started=$SECONDS
FT_DIR=$dir FT_MODES=$modes FT_JOBS=$jobs FT_BENCHKIT=$benchkit \
    FT_LOST_WATCH=$lost_watch FT_BENCH_OPTIONS="${bench_options[*]}" \
    "${slots[@]}" taskset -c "$cpus" bash "$0" --timed-part || status=$?
say "slots released, $((SECONDS - started)) s after asking for them (the wait for them included)"
status=${status:-0}

{
    echo "# ./kit fleet on three hosts in network namespaces, $jobs build jobs each, processors $cpus," \
        "sshd ClientAliveInterval $client_alive"
    echo "# benchkit run ${bench_options[*]}"
    printf '%-10s %8s %6s' mode wall_s exit
    for h in "${hosts[@]}"; do printf ' %-7s' "$h"; done
    echo
    cat "$dir/rows" 2>/dev/null || true
    [ ! -f "$dir/notes" ] || { echo; cat "$dir/notes"; }
    if [ -f "$dir/problems" ]; then
        echo
        echo "not as expected:"
        sed 's/^/  /' "$dir/problems"
    fi
} >"$out" || die "cannot write $out"
cat "$out"
[ "$status" -eq 0 ] || die "the timed part ended with exit status $status"
[ ! -f "$dir/problems" ] || exit 1
