#!/usr/bin/env python3
# Runs a command of the fleet on a host and stops it when the controller's SSH connection ends:
# sshd does not signal what a session without a terminal left running, so an interrupted or
# vanished controller would otherwise leave the benchmark holding the host's lock.
#
# usage: stop_with_connection.py [--deadline SECONDS] COMMAND [ARGUMENT...]
# The command runs in a process group of its own; when the nearest sshd above this process is
# gone, the group gets SIGTERM (benchkit passes it on to its program and writes what it has),
# and SIGKILL if it is still there after GRACE seconds. A controller that vanished without a
# word leaves sshd unaware unless its ClientAliveInterval is set, so --deadline (the step's time
# limit, after which the controller has given up on it anyway) stops the command all the same.
# Exit status: the command's own, or 128 + the signal that ended it. Without an sshd above it
# the command just runs.
import os
import signal
import subprocess
import sys
import time

GRACE = 20
POLL = 1.0


def process_stat(pid):
    """(command name, parent pid, start time) of a process, or None once it is gone."""
    try:
        with open("/proc/%d/stat" % pid, "rb") as f:
            stat = f.read().decode("utf-8", "replace")
    except OSError:
        return None
    name = stat[stat.index("(") + 1:stat.rindex(")")]
    fields = stat[stat.rindex(")") + 2:].split()
    return name, int(fields[1]), fields[19]


def connection_process():
    """(pid, start time) of the nearest sshd above this process, or None."""
    pid = os.getppid()
    while pid > 1:
        stat = process_stat(pid)
        if stat is None:
            return None
        if stat[0].startswith("sshd"):
            return pid, stat[2]
        pid = stat[1]
    return None


def still_there(connection):
    stat = process_stat(connection[0])
    return stat is not None and stat[2] == connection[1]


def stop(child):
    """SIGTERM to the command's group, SIGKILL after the grace; returns once the command ended."""
    for sig in (signal.SIGTERM, signal.SIGKILL):
        try:
            os.killpg(child.pid, sig)
        except ProcessLookupError:
            pass
        try:
            return child.wait(timeout=GRACE)
        except subprocess.TimeoutExpired:
            continue
    return child.wait()


def say(message):
    try:
        sys.stderr.write(message + "\n")
        sys.stderr.flush()
    except OSError:
        pass  # nobody may be reading any more


def main(argv):
    deadline = None
    if argv[:1] == ["--deadline"]:
        try:
            seconds = float(argv[1])
        except (IndexError, ValueError):
            argv = []
        else:
            deadline = time.monotonic() + seconds if seconds > 0 else None
            argv = argv[2:]
    if not argv:
        sys.stderr.write("usage: stop_with_connection.py [--deadline SECONDS] COMMAND [ARGUMENT...]\n")
        return 2
    connection = connection_process()
    try:
        child = subprocess.Popen(argv, start_new_session=True)
    except OSError as e:
        sys.stderr.write("stop_with_connection.py: %s: %s\n" % (argv[0], e.strerror))
        return 127
    while True:
        try:
            status = child.wait(timeout=POLL)
            break
        except subprocess.TimeoutExpired:
            pass
        if connection is not None and not still_there(connection):
            say("the controller's connection ended: stopping %s" % argv[0])
            status = stop(child)
            break
        if deadline is not None and time.monotonic() >= deadline:
            say("past the step's time limit of %g s: stopping %s" % (seconds, argv[0]))
            status = stop(child)
            break
    # Whatever the command left running in its group goes with it.
    try:
        os.killpg(child.pid, signal.SIGKILL)
    except ProcessLookupError:
        pass
    return status if status >= 0 else 128 - status


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
