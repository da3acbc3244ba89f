#!/usr/bin/env python3
# ./kit fleet: the playbook fleet.yml on every host of an inventory, then one comparison of what
# was fetched. ./kit starts it from the kit's folder once the controller has what it needs; the
# paths it is given are read from there. Python, because the options reach the hosts as quoted
# YAML strings, which a shell cannot write safely, and the controller has Python for Ansible.
import json
import os
import re
import signal
import subprocess
import sys
import tempfile
import time

USAGE = """\
usage: ./kit fleet INVENTORY [options] [benchkit run options]
  --presets LIST    presets every host builds and runs, comma-separated (default: release)
  --limit HOSTS     only these hosts of the inventory (an Ansible --limit pattern); the
                    comparison still shows the other hosts' latest fetched results
  --fleet-dir DIR   where the results land: DIR/<host>/<run folder>/ (default: fleet)
  --benchkit FILE   the benchkit that compares (default: build/release's, built first)
Every other option goes to benchkit run on each host, e.g. --repeat 5 --only dhrybench.
The fetched runs are added to the history store DIR/history.sqlite.
Exit status: 0 every host ran and passed, 1 a host or a check failed (the other hosts' results
are still fetched and compared) or the history store could not take the runs, 2 nothing could
be compared.
"""

OWN_OPTIONS = ("--presets", "--limit", "--fleet-dir", "--benchkit")
PRESET_LIST = re.compile(r"[A-Za-z0-9][A-Za-z0-9._-]*(,[A-Za-z0-9][A-Za-z0-9._-]*)*")


def fail(message, status=2):
    print("kit fleet: " + message, file=sys.stderr)
    sys.exit(status)


def parse(args):
    """The fleet's own settings and the options that go to benchkit run unchanged."""
    settings = {"--presets": "release", "--limit": "", "--fleet-dir": "fleet", "--benchkit": ""}
    run_args = []
    i = 0
    while i < len(args):
        arg = args[i]
        name, eq, value = arg.partition("=")
        if arg in OWN_OPTIONS:
            if i + 1 >= len(args):
                fail(arg + " needs a value")
            settings[arg] = args[i + 1]
            i += 2
            continue
        if eq and name in OWN_OPTIONS:
            settings[name] = value
        elif name in ("--build", "--out"):
            fail(arg + " is the fleet's to set (each host builds --presets, and the run folders"
                 " land in --fleet-dir)")
        else:
            run_args.append(arg)
        i += 1
    if not PRESET_LIST.fullmatch(settings["--presets"]):
        fail("--presets takes preset names separated by commas, not '%s'" % settings["--presets"])
    return settings, run_args


def run(argv, **kwargs):
    """The command's exit status, as a shell would have it: an interrupt from the terminal
    reaches the command, and ends the fleet too only if it ended the command."""
    previous = signal.signal(signal.SIGINT, lambda *_: None)
    try:
        status = subprocess.call(argv, **kwargs)
    except OSError as e:
        print("kit fleet: %s: %s" % (argv[0], e.strerror), file=sys.stderr)
        return 127 if isinstance(e, FileNotFoundError) else 126
    finally:
        signal.signal(signal.SIGINT, previous)
    if status == -signal.SIGINT:
        raise KeyboardInterrupt
    return status


def write_settings(path, fleet_dir, presets, run_args):
    """The playbook's settings. Every string is marked !unsafe, so that neither a shell nor
    Ansible's templating ever interprets it."""
    def text(s):
        return "!unsafe " + json.dumps(s, ensure_ascii=False)
    with open(path, "w", encoding="utf-8") as f:
        f.write("fleet_dir: " + text(fleet_dir) + "\n")
        f.write("fleet_presets: [" + ", ".join(text(p) for p in presets.split(",")) + "]\n")
        f.write("fleet_benchkit_args: [" + ", ".join(text(a) for a in run_args) + "]\n")


def read_if_there(path):
    """The file's bytes, or None where there is none."""
    try:
        with open(path, "rb") as f:
            return f.read()
    except FileNotFoundError:
        return None


def show(summary):
    """The hosts' report on standard error, as the playbook wrote it."""
    sys.stderr.flush()
    sys.stderr.buffer.write(summary)
    sys.stderr.buffer.flush()


def fleet(args):
    if not args:
        sys.stderr.write(USAGE)
        return 2
    if args[0] in ("--help", "-h"):
        sys.stdout.write(USAGE)
        return 0
    inventory = args[0]
    if not os.path.exists(inventory):
        fail("no inventory " + inventory)
    settings, run_args = parse(args[1:])

    benchkit = settings["--benchkit"]
    if not benchkit:
        # Through ./kit build: it takes the machine's lock for the build alone, as this machine
        # may be one of the hosts.
        built = run([os.path.join(os.curdir, "kit"), "build", "release", "benchkit"],
                    stdout=sys.stderr)
        if built != 0:
            return built
        benchkit = "build/release/benchkit/benchkit"
    fleet_dir = settings["--fleet-dir"]
    try:
        os.makedirs(fleet_dir, exist_ok=True)
    except OSError as e:
        fail("cannot make %s: %s" % (fleet_dir, e.strerror), 1)
    fleet_dir = os.path.realpath(fleet_dir)
    summary_file = os.path.join(fleet_dir, "summary.txt")
    list_file = os.path.join(fleet_dir, "compare.list")

    handle, settings_file = tempfile.mkstemp(prefix="kit-fleet.")
    os.close(handle)
    try:
        write_settings(settings_file, fleet_dir, settings["--presets"], run_args)
        playbook = ["ansible-playbook", "-i", inventory, "deploy/fleet.yml",
                    "-e", "@" + settings_file]
        if settings["--limit"]:
            playbook += ["--limit", settings["--limit"]]
        for stale in (list_file, summary_file):
            try:
                os.remove(stale)
            except FileNotFoundError:
                pass
        env = dict(os.environ)
        env["ANSIBLE_CONFIG"] = env.get("ANSIBLE_CONFIG") or "deploy/ansible.cfg"
        played = run(playbook, env=env)
    finally:
        os.remove(settings_file)

    runs = [os.fsdecode(line) for line in (read_if_there(list_file) or b"").split(b"\n") if line]
    summary = read_if_there(summary_file)
    if not runs:
        print("kit fleet: no host's results were fetched (ansible-playbook exit status %d)"
              % played, file=sys.stderr)
        if summary is not None:
            show(summary)
        return 2
    # The fetched runs join the fleet's history store (a run fetched before is kept once).
    stored = run([benchkit, "history", "import", "--history",
                  os.path.join(fleet_dir, "history.sqlite"), "--"] + runs)
    if stored != 0:
        print("kit fleet: the fetched runs could not be added to %s"
              % os.path.join(fleet_dir, "history.sqlite"), file=sys.stderr)
    out = os.path.join(fleet_dir, "compare-" + time.strftime("%Y%m%d-%H%M%S"))
    compared = run([benchkit, "compare", "--fleet", "--out", out, "--"] + runs)
    show(b"\n" + (summary or b""))
    print("kit fleet: comparison in " + out, file=sys.stderr)
    if compared >= 2:
        return 2
    return 0 if played == 0 and compared == 0 and stored == 0 else 1


if __name__ == "__main__":
    try:
        sys.exit(fleet(sys.argv[1:]))
    except KeyboardInterrupt:
        # Ended by the interrupt, as the shell that ran the fleet before would have.
        signal.signal(signal.SIGINT, signal.SIG_DFL)
        os.kill(os.getpid(), signal.SIGINT)
