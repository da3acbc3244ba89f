# shellcheck shell=bash
# What the controller's benchmarks share, sourced by each: their options and an inventory of
# generated hosts that reach nothing (connection local).

# bench_options SCRIPT HELP_LINES NAME... -- ARG...: each --NAME VALUE among ARG sets the variable
# NAME; --help prints the script's own comment lines HELP_LINES (a sed range such as 8,9). An
# option it does not take, or one without its value, ends the script with status 2. The tasks
# file is then made absolute.
bench_options() {
    local script=$1 help=$2 names=" "
    shift 2
    while [ "$1" != -- ]; do names+="$1 "; shift; done
    shift
    while [ $# -gt 0 ]; do
        case $1 in
        -h | --help) sed -n "${help}s/^# \{0,1\}//p" "$0"; exit 0 ;;
        --*)
            if [[ $names == *" ${1#--} "* ]]; then
                [ $# -ge 2 ] || { echo "$script: $1 needs a value" >&2; exit 2; }
                printf -v "${1#--}" '%s' "$2"
                shift 2
                continue
            fi
            ;;
        esac
        echo "$script: unknown option $1" >&2
        exit 2
    done
    tasks=$(cd "$(dirname "$tasks")" && pwd)/$(basename "$tasks")
}

# generated_inventory FILE HOSTS [LINE...]: HOSTS hosts gen-0001 … in the group fleet, which
# reach nothing and may fail by half; each LINE is one more of the group's variables.
generated_inventory() {
    local file=$1 hosts=$2 i
    shift 2
    {
        echo "[fleet]"
        for i in $(seq "$hosts"); do printf 'gen-%04d\n' "$i"; done
        echo "[fleet:vars]"
        echo "ansible_connection=local"
        [ $# -eq 0 ] || printf '%s\n' "$@"
        echo "fleet_max_fail_percentage=50"
    } >"$file"
}
