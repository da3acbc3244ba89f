#!/usr/bin/env bash
# Three fleet hosts that are really apart, on this machine: network namespaces kit-h1..kit-h3,
# each with its own address, loopback and sshd on port 22, joined by a bridge in this namespace
# (the controller's side), with keys and an inventory of the script's own in DIR. Processes stay
# visible to this namespace (only the network is apart), which lets a caller watch the hosts.
#
# usage: three_hosts.sh up DIR [--client-alive-interval S]   (sshd's; default 15, 0: none)
#        three_hosts.sh down DIR
# up writes DIR/hosts.ini (hosts h1..h3, each with its work folder DIR/work-hN and lock file
# DIR/lock-hN) and DIR/made, what it made; down undoes exactly what DIR/made lists. An up that
# fails half-way undoes what it made. Needs root and iproute2.
set -euo pipefail

readonly hosts=(h1 h2 h3)
readonly bridge=kit-br0 subnet_prefix=10.77.0 controller_address=10.77.0.1
netns_of() { echo "kit-$1"; }          # kit-h1
veth_of() { echo "kit-$1"; }           # the controller's end; the host's end is its eth0
address_of() { echo "$subnet_prefix.1${1#h}"; }  # h1: 10.77.0.11

die() {
    echo "three_hosts.sh: $*" >&2
    exit 1
}

usage() {
    sed -n '7,11s/^# \{0,1\}//p' "$0"
}

# --- down: what DIR/made lists, last made first ---------------------------------------------
stop_sshd() {  # pid file: the listener, if it is still the sshd this script started
    local pid_file=$1 config=$2 pid
    [ -s "$pid_file" ] || return 0
    pid=$(cat "$pid_file")
    if tr '\0' ' ' <"/proc/$pid/cmdline" 2>/dev/null | grep -qF -- "-f $config"; then
        kill "$pid" 2>/dev/null || true
    fi
}

stop_namespace_processes() {  # what still runs in a host: its sshd sessions and their commands
    local netns=$1 pids signal
    for signal in TERM KILL; do
        pids=$(ip netns pids "$netns" 2>/dev/null || true)
        [ -n "$pids" ] || return 0
        # shellcheck disable=SC2086  # one pid a word
        kill -"$signal" $pids 2>/dev/null || true
        for _ in $(seq 50); do
            [ -z "$(ip netns pids "$netns" 2>/dev/null || true)" ] && return 0
            sleep 0.1
        done
    done
    echo "three_hosts.sh: processes of $netns still there: $(ip netns pids "$netns" | tr '\n' ' ')" >&2
    return 1
}

undo_made() {  # DIR/made, in reverse; returns non-zero if something could not be undone
    local dir=$1 kind name rest status=0
    [ -f "$dir/made" ] || return 0
    while read -r kind name rest; do
        case $kind in
        sshd) stop_sshd "$name" "$rest" ;;
        netns)
            ip netns list | awk '{print $1}' | grep -qx -- "$name" || continue
            stop_namespace_processes "$name" || status=1
            ip netns del "$name" || { echo "three_hosts.sh: cannot remove namespace $name" >&2; status=1; }
            ;;
        link)
            if ip link show "$name" >/dev/null 2>&1; then
                ip link del "$name" || { echo "three_hosts.sh: cannot remove $name" >&2; status=1; }
            fi
            ;;
        esac
    done < <(tac "$dir/made")
    [ "$status" -ne 0 ] || rm -f "$dir/made"
    return "$status"
}

# --- up --------------------------------------------------------------------------------------
made() { echo "$*" >>"$dir/made"; }

refuse_taken_names() {
    local netns_list h
    netns_list=$(ip netns list | awk '{print $1}')
    ! ip link show "$bridge" >/dev/null 2>&1 || die "a network interface $bridge is there already"
    for h in "${hosts[@]}"; do
        ! grep -qx "$(netns_of "$h")" <<<"$netns_list" ||
            die "a network namespace $(netns_of "$h") is there already (three_hosts.sh down DIR removes ours)"
        ! ip link show "$(veth_of "$h")" >/dev/null 2>&1 ||
            die "a network interface $(veth_of "$h") is there already"
    done
    # Neither an address nor a route of this machine may be in the hosts' subnet.
    ! ip -4 addr show | grep -q "inet $subnet_prefix\." ||
        die "an address in $subnet_prefix.0/24 is in use on this machine"
    ! ip -4 route show | grep -q "^$subnet_prefix\." ||
        die "a route to $subnet_prefix.0/24 is there already"
}

wait_for_sshd() {  # host: its sshd accepts connections on its address
    local h=$1
    for _ in $(seq 100); do
        python3 -c 'import socket, sys; socket.create_connection((sys.argv[1], 22), 1)' \
            "$(address_of "$h")" 2>/dev/null && return 0
        sleep 0.1
    done
    cat "$dir/sshd-$h.log" >&2 2>/dev/null || true
    die "the sshd of $h does not answer on $(address_of "$h") port 22"
}

write_sshd_config() {
    local h=$1 client_alive=$2
    cat >"$dir/sshd-$h.config" <<EOF
ListenAddress $(address_of "$h")
Port 22
HostKey $dir/host_key-$h
PidFile $dir/sshd-$h.pid
AuthorizedKeysFile $dir/authorized_keys
UsePAM no
PermitRootLogin prohibit-password
PasswordAuthentication no
KbdInteractiveAuthentication no
StrictModes no
Subsystem sftp internal-sftp
LogLevel INFO
EOF
    # sshd's own default is no keepalives: a session whose controller vanished in silence lasts,
    # and so does the run tied to it, until TCP gives up on data it sends (or the network is
    # back); with them the host ends the session itself, like the controller's side does.
    [ "$client_alive" -eq 0 ] || printf 'ClientAliveInterval %s\nClientAliveCountMax 3\n' \
        "$client_alive" >>"$dir/sshd-$h.config"
}

write_inventory() {
    {
        echo "[fleet]"
        for h in "${hosts[@]}"; do
            echo "$h ansible_host=$(address_of "$h") fleet_work_dir=$dir/work-$h" \
                "fleet_lock_file=$dir/lock-$h ansible_remote_tmp=$dir/ansible-remote-$h"
        done
        cat <<EOF
[fleet:vars]
ansible_port=22
ansible_user=root
ansible_ssh_private_key_file=$dir/client_key
ansible_ssh_common_args='-F /dev/null -o UserKnownHostsFile=$dir/known_hosts -o StrictHostKeyChecking=yes -o BatchMode=yes -o IdentitiesOnly=yes -o ConnectTimeout=10'
ansible_python_interpreter=/usr/bin/python3
EOF
    } >"$dir/hosts.ini"
}

up() {
    local client_alive=$1 h netns veth
    [ "$(id -u)" -eq 0 ] || die "up needs root (it makes network namespaces, a bridge and sshds)"
    for tool in ip /usr/sbin/sshd ssh-keygen python3 tac; do
        command -v "$tool" >/dev/null || die "$tool is not installed"
    done
    [ ! -e "$dir/made" ] || die "$dir/made is there: the hosts are up already (three_hosts.sh down $dir)"
    refuse_taken_names
    making=1  # from here on a failure undoes what this up made, and only that
    # Whether this machine lets us make a namespace at all, before anything else is made.
    ip netns add "$(netns_of h1)" 2>"$dir/probe.err" ||
        die "cannot make a network namespace: $(cat "$dir/probe.err")"
    rm -f "$dir/probe.err"
    made netns "$(netns_of h1)"

    ssh-keygen -q -t ed25519 -N '' -C kit-fleet-client -f "$dir/client_key" <<<y >/dev/null
    cp "$dir/client_key.pub" "$dir/authorized_keys"
    : >"$dir/known_hosts"
    [ -d /run/sshd ] || mkdir -m 0755 /run/sshd  # sshd's privilege separation folder

    ip link add "$bridge" type bridge
    made link "$bridge"
    ip addr add "$controller_address/24" dev "$bridge"
    ip link set "$bridge" up
    for h in "${hosts[@]}"; do
        netns=$(netns_of "$h")
        veth=$(veth_of "$h")
        if [ "$h" != h1 ]; then
            ip netns add "$netns"
            made netns "$netns"
        fi
        # Made with its far end in the host at once: no eth0 of ours ever shows here.
        ip link add "$veth" type veth peer name eth0 netns "$netns"
        made link "$veth"
        ip link set "$veth" master "$bridge"
        ip link set "$veth" up
        ip -n "$netns" link set lo up
        ip -n "$netns" addr add "$(address_of "$h")/24" dev eth0
        ip -n "$netns" link set eth0 up

        ssh-keygen -q -t ed25519 -N '' -C "kit-fleet-$h" -f "$dir/host_key-$h" <<<y >/dev/null
        echo "$(address_of "$h") $(cut -d' ' -f1,2 "$dir/host_key-$h.pub")" >>"$dir/known_hosts"
        write_sshd_config "$h" "$client_alive"
        ip netns exec "$netns" /usr/sbin/sshd -f "$dir/sshd-$h.config" -E "$dir/sshd-$h.log"
        made sshd "$dir/sshd-$h.pid" "$dir/sshd-$h.config"
    done
    for h in "${hosts[@]}"; do wait_for_sshd "$h"; done
    write_inventory
    echo "three_hosts.sh: hosts ${hosts[*]} up ($(address_of h1)-$(address_of h3)," \
        "controller $controller_address on $bridge); inventory $dir/hosts.ini"
}

case ${1:-} in -h | --help) usage; exit 0 ;; esac
[ $# -ge 2 ] || { usage >&2; exit 2; }
action=$1
dir=$2
shift 2
client_alive=15
while [ $# -gt 0 ]; do
    case $1 in
    --client-alive-interval)
        if [ $# -lt 2 ] || ! [[ $2 =~ ^[0-9]+$ ]]; then
            die "--client-alive-interval needs whole seconds"
        fi
        client_alive=$2
        shift 2
        ;;
    *) usage >&2; exit 2 ;;
    esac
done

case $action in
up)
    mkdir -p "$dir"
    dir=$(cd "$dir" && pwd)
    # Whatever fails half-way, nothing made stays behind.
    making=0
    trap 'status=$?; [ "$status" -eq 0 ] || [ "$making" -eq 0 ] || undo_made "$dir" || true; exit "$status"' EXIT
    trap 'exit 130' INT
    trap 'exit 143' TERM
    up "$client_alive"
    ;;
down)
    [ -d "$dir" ] || die "no folder $dir"
    dir=$(cd "$dir" && pwd)
    undo_made "$dir" || die "not everything could be removed; what is left is listed in $dir/made"
    echo "three_hosts.sh: hosts down"
    ;;
*) usage >&2; exit 2 ;;
esac
