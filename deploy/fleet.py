#!/usr/bin/env python3
# ./kit fleet: the playbook fleet.yml on every host of an inventory, then one comparison of what
# was fetched. ./kit starts it from the kit's folder once the controller has what it needs; the
# paths it is given are read from there. Python, because the options reach the hosts as quoted
# YAML strings, which a shell cannot write safely, and the controller has Python for Ansible.
import fcntl
import json
import os
import re
import secrets
import shutil
import signal
import subprocess
import sys
import tempfile
import time

USAGE = """\
usage: ./kit fleet INVENTORY [options] [benchkit run options] [-- ansible-playbook options]
  --presets LIST    presets every host builds and runs, comma-separated (default: release)
  --limit HOSTS     only these hosts of the inventory (an Ansible --limit pattern); the
                    comparison still shows the other hosts' latest fetched results
  --fleet-dir DIR   where the results land: DIR/<host>/<run folder>/ (default: fleet); each
                    fleet run's report, logs and comparison go to DIR/runs/<id>/, and
                    DIR/latest names the last complete one
  --benchkit FILE   the benchkit that checks the options and compares (default:
                    build/release's, built first)
  --ship-build      build once for each kind of host (architecture and distribution), on the
                    first host of that kind, and copy the programs and benchkit to the others,
                    so that the hosts run the same binaries (default: each host builds its own)
  --serial N        hosts measured at a time, in batches: a count of hosts, or a share of
                    them with % (e.g. 25%); default: every host at once
  --max-fail-percentage P
                    start no further host once more than P% of the hosts started so far
                    failed (default: 100)
  --keep-host-runs N
                    each host keeps the results folders of its last N fleet runs
                    (results/fleet-<id>-*/), older ones are removed and named (default: 10;
                    0 keeps all)
Every other option goes to benchkit run on each host, e.g. --repeat 5 --only dhrybench; they
are checked here before any host is touched. After --, options go to ansible-playbook as they
are, e.g. -- --tags measure,fetch -v (tags: deps, build, measure, fetch).
The fetched runs are added to the history store DIR/history.sqlite, and with --history URL
(a PostgreSQL store; its password in each host's ~/.pgpass, never in the URL) to that one,
where each host also stores its own run.
Exit status: 0 every host ran and passed, 1 a host or a check failed (the other hosts' results
are still fetched and compared) or the history store could not take the runs, 2 nothing could
be compared; interrupted, it ends by the signal that stopped it.
"""

OWN_OPTIONS = ("--presets", "--limit", "--fleet-dir", "--benchkit", "--serial",
               "--max-fail-percentage", "--keep-host-runs")
OWN_FLAGS = ("--ship-build",)
WHOLE = re.compile(r"[0-9]+")
PRESET_LIST = re.compile(r"[A-Za-z0-9][A-Za-z0-9._-]*(,[A-Za-z0-9][A-Za-z0-9._-]*)*")


def fail(message, status=2):
    print("kit fleet: " + message, file=sys.stderr)
    sys.exit(status)


def parse(args):
    """The fleet's own settings, the options that go to benchkit run unchanged and those that
    go to ansible-playbook."""
    settings = {"--presets": "release", "--limit": "", "--fleet-dir": "fleet", "--benchkit": "",
                "--serial": "0", "--max-fail-percentage": "100", "--keep-host-runs": "10",
                "--ship-build": False}
    run_args = []
    playbook_args = []
    if "--" in args:
        playbook_args = args[args.index("--") + 1:]
        args = args[:args.index("--")]
    i = 0
    while i < len(args):
        arg = args[i]
        name, eq, value = arg.partition("=")
        if arg in OWN_FLAGS:
            settings[arg] = True
            i += 1
            continue
        if eq and name in OWN_FLAGS:
            fail(name + " takes no value")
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
    serial = settings["--serial"]
    if not (WHOLE.fullmatch(serial) or (serial.endswith("%") and WHOLE.fullmatch(serial[:-1])
                                        and 1 <= int(serial[:-1]) <= 100)):
        fail("--serial takes a whole number of hosts, or a percentage from 1%% to 100%%, not '%s'"
             % serial)
    for name, most in (("--max-fail-percentage", 100), ("--keep-host-runs", None)):
        if not WHOLE.fullmatch(settings[name]) or (most is not None and int(settings[name]) > most):
            fail("%s takes a whole number%s, not '%s'"
                 % (name, " from 0 to %d" % most if most is not None else "", settings[name]))
    return settings, run_args, playbook_args


def option_value(run_args, name):
    """The last value given to a benchkit run option (--name V or --name=V), or None."""
    value = None
    for i, arg in enumerate(run_args):
        if arg == name and i + 1 < len(run_args):
            value = run_args[i + 1]
        elif arg.startswith(name + "="):
            value = arg[len(name) + 1:]
    return value


def measure_timeout(benchkit, run_args, presets):
    """Seconds the measuring step of one host may take: benchkit's own plan of a run with these
    options (every program run at its time limit, as many runs as the options allow, with the
    count search's probes and retries, for every copy count), for every preset. A backstop for
    a host that answers but never finishes; a host that stops answering is found by the
    connection's keepalives much sooner."""
    try:
        planned = subprocess.run([benchkit, "run", "--plan"] + run_args, stdout=subprocess.PIPE,
                                 check=False)
    except OSError as e:
        fail("%s: %s" % (benchkit, e.strerror), 2)
    try:
        budget = float(json.loads(planned.stdout)["budget_seconds"])
    except (ValueError, KeyError, TypeError):
        budget = None
    if planned.returncode != 0 or budget is None:
        fail("benchkit run --plan gave no time budget for the options (%s run --plan, exit "
             "status %d); no host was touched" % (benchkit, planned.returncode), 2)
    return int(budget * len(presets.split(","))) + 600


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


def write_settings(path, values, lists):
    """The playbook's settings. Every string is marked !unsafe, so that neither a shell nor
    Ansible's templating ever interprets it."""
    def text(s):
        return "!unsafe " + json.dumps(s, ensure_ascii=False)
    with open(path, "w", encoding="utf-8") as f:
        for name, value in values.items():
            f.write(name + ": " + (str(value) if isinstance(value, int) else text(value)) + "\n")
        for name, items in lists.items():
            f.write(name + ": [" + ", ".join(text(a) for a in items) + "]\n")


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


def lock_fleet_dir(fleet_dir):
    """Holds the fleet folder for this run, or ends with the reason: two runs on one folder
    would replace each other's latest results while the other still compares them."""
    lock_path = os.path.join(fleet_dir, ".fleet.lock")
    try:
        fd = os.open(lock_path, os.O_RDWR | os.O_CREAT | os.O_NOFOLLOW | os.O_CLOEXEC, 0o644)
    except OSError as e:
        fail("cannot open %s: %s" % (lock_path, e.strerror), 1)
    try:
        fcntl.flock(fd, fcntl.LOCK_EX | fcntl.LOCK_NB)
    except BlockingIOError:
        holder = (read_if_there(lock_path) or b"").decode("utf-8", "replace").strip()
        fail("another ./kit fleet is running on %s (%s); wait for it to end, or give this one "
             "a --fleet-dir of its own" % (fleet_dir, holder or "its run id unknown"))
    return fd


def make_run_dir(fleet_dir):
    """DIR/runs/<date>-<time>[-N]/, new for this run."""
    runs = os.path.join(fleet_dir, "runs")
    os.makedirs(runs, exist_ok=True)
    stamp = time.strftime("%Y%m%d-%H%M%S")
    for n in range(1, 1000):
        run_id = stamp if n == 1 else "%s-%d" % (stamp, n)
        try:
            os.mkdir(os.path.join(runs, run_id))
            return run_id, os.path.join(runs, run_id)
        except FileExistsError:
            continue
    fail("cannot make a run folder in " + runs, 1)


def point_latest(fleet_dir, run_id):
    """DIR/latest -> runs/<id>, replaced in one step."""
    link = os.path.join(fleet_dir, "latest")
    new = link + ".new"
    try:
        os.remove(new)
    except FileNotFoundError:
        pass
    os.symlink(os.path.join("runs", run_id), new)
    os.replace(new, link)


class Interrupted(Exception):
    def __init__(self, signum):
        super().__init__(signum)
        self.signum = signum


def end_connection_masters(control_dir):
    """Ends the shared SSH connections whose sockets are in control_dir. Ansible's SSH keeps a
    master per host for a while after its last task (ControlPersist), in a session of its own,
    out of reach of a signal to the playbook's process group: while it lasts, the host's sshd
    session and what the fleet runs in it go on."""
    try:
        sockets = [os.path.join(control_dir, n) for n in os.listdir(control_dir)]
    except FileNotFoundError:
        return
    for sock in sockets:
        try:
            subprocess.run(["ssh", "-o", "ControlPath=" + sock, "-O", "exit", "kit-fleet-host"],
                           stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                           stderr=subprocess.DEVNULL, timeout=5)
        except (OSError, subprocess.TimeoutExpired):
            pass
    # A master that did not take the word: its command line names its socket.
    marker = os.fsencode(control_dir + os.sep)
    try:
        pids = [int(p) for p in os.listdir("/proc") if p.isdigit()]
    except FileNotFoundError:
        return
    for pid in pids:
        try:
            with open("/proc/%d/cmdline" % pid, "rb") as f:
                if marker in f.read():
                    os.kill(pid, signal.SIGTERM)
        except (OSError, ProcessLookupError):
            pass


def play(argv, env, control_dir):
    """ansible-playbook in a process group of its own, so that an interrupt stops all of it,
    its SSH connections and their shared masters included, and the fleet says what happened.
    Raises Interrupted."""
    caught = []

    def on_signal(signum, _frame):
        caught.append(signum)
        try:
            os.killpg(child.pid, signal.SIGTERM)
        except ProcessLookupError:
            pass
        end_connection_masters(control_dir)
    try:
        child = subprocess.Popen(argv, env=env, start_new_session=True)
    except OSError as e:
        print("kit fleet: %s: %s" % (argv[0], e.strerror), file=sys.stderr)
        return 127 if isinstance(e, FileNotFoundError) else 126
    previous = {s: signal.signal(s, on_signal) for s in (signal.SIGINT, signal.SIGTERM, signal.SIGHUP)}
    try:
        status = child.wait()
        if caught:
            # What the playbook started goes too, however it took the SIGTERM.
            deadline = time.monotonic() + 10
            while time.monotonic() < deadline:
                try:
                    os.killpg(child.pid, 0)
                except ProcessLookupError:
                    break
                time.sleep(0.2)
            try:
                os.killpg(child.pid, signal.SIGKILL)
            except ProcessLookupError:
                pass
            raise Interrupted(caught[0])
        return status
    finally:
        for s, handler in previous.items():
            signal.signal(s, handler)
        # Masters made after the signal, or left by the playbook's normal end.
        end_connection_masters(control_dir)


def fetched_hosts(run_dir):
    """The hosts whose results this run fetched and put in place."""
    try:
        return sorted(os.listdir(os.path.join(run_dir, "fetched")))
    except FileNotFoundError:
        return []


def report_interrupt(signum, fleet_dir, run_dir):
    kept = fetched_hosts(run_dir)
    shutil.rmtree(run_dir, ignore_errors=True)
    print("kit fleet: interrupted by %s: the playbook and its SSH connections, shared ones"
          " included, were stopped; each host stops its benchkit run when its connection ends"
          " and releases its lock"
          % signal.Signals(signum).name, file=sys.stderr)
    if kept:
        print("kit fleet: kept the results fetched before the interrupt: "
              + ", ".join("%s (%s/%s/latest)" % (h, fleet_dir, h) for h in kept), file=sys.stderr)
    else:
        print("kit fleet: no results were fetched; %s is as it was" % fleet_dir, file=sys.stderr)
    print("kit fleet: removed this run's report, logs and packed copies (%s)" % run_dir,
          file=sys.stderr)


def check_run_options(benchkit, run_args):
    """benchkit run's own verdict on the options, before any host copies and builds."""
    checked = run([benchkit, "run", "--check-options"] + run_args, stdout=subprocess.DEVNULL)
    if checked != 0:
        fail("benchkit run refused the options above (%s run --check-options); no host was "
             "touched" % benchkit, 2)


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
    settings, run_args, playbook_args = parse(args[1:])
    shared = option_value(run_args, "--history")
    if shared and re.match(r"postgres(ql)?://[^/?#@]*:[^/?#@]*@|.*[?&]password=", shared):
        fail("--history: give the password in each host's ~/.pgpass, not in the URL, which "
             "the hosts' command lines and the fleet's files would show")

    benchkit = settings["--benchkit"]
    if not benchkit:
        # Through ./kit build: it takes the machine's lock for the build alone, as this machine
        # may be one of the hosts.
        built = run([os.path.join(os.curdir, "kit"), "build", "release", "benchkit"],
                    stdout=sys.stderr)
        if built != 0:
            return built
        benchkit = "build/release/benchkit/benchkit"
    check_run_options(benchkit, run_args)
    measure_limit = measure_timeout(benchkit, run_args, settings["--presets"])
    fleet_dir = settings["--fleet-dir"]
    try:
        os.makedirs(fleet_dir, exist_ok=True)
    except OSError as e:
        fail("cannot make %s: %s" % (fleet_dir, e.strerror), 1)
    fleet_dir = os.path.realpath(fleet_dir)
    lock = lock_fleet_dir(fleet_dir)
    run_id, run_dir = make_run_dir(fleet_dir)
    os.ftruncate(lock, 0)
    os.write(lock, ("run %s, pid %d\n" % (run_id, os.getpid())).encode())
    summary_file = os.path.join(run_dir, "summary.txt")
    list_file = os.path.join(run_dir, "compare.list")
    settings_file = os.path.join(run_dir, "settings.yml")
    write_settings(settings_file, {
        "fleet_dir": fleet_dir, "fleet_run_dir": run_dir, "fleet_run_id": run_id,
        # What names this run's own folders on the hosts: fleets with folders of their own may
        # start in the same second on the same hosts.
        "fleet_run_key": "%s-%s" % (run_id, secrets.token_hex(4)),
        "fleet_measure_timeout": measure_limit,
        "fleet_serial": (settings["--serial"] if settings["--serial"].endswith("%")
                         else int(settings["--serial"])),
        "fleet_keep_runs": int(settings["--keep-host-runs"]),
        "fleet_max_fail_percentage": int(settings["--max-fail-percentage"]),
        "fleet_ship_build": int(settings["--ship-build"]),
    }, {"fleet_presets": settings["--presets"].split(","), "fleet_benchkit_args": run_args})
    playbook = ["ansible-playbook", "-i", inventory, "deploy/fleet.yml", "-e", "@" + settings_file]
    if settings["--limit"]:
        playbook += ["--limit", settings["--limit"]]
    env = dict(os.environ)
    env["ANSIBLE_CONFIG"] = env.get("ANSIBLE_CONFIG") or "deploy/ansible.cfg"
    env["KIT_FLEET_LOG_DIR"] = os.path.join(run_dir, "logs")
    # How many hosts started and failed, kept by callback_plugins/fleet_tally.py.
    env["KIT_FLEET_TALLY"] = os.path.join(run_dir, "tally.json")
    # The shared SSH connections' sockets, in a folder of this run's own (short: a socket's
    # path has a length limit), so that the fleet can end exactly its own masters.
    control_dir = tempfile.mkdtemp(prefix="kit-fleet-ssh-")
    env["ANSIBLE_SSH_CONTROL_PATH_DIR"] = control_dir
    try:
        played = play(playbook + playbook_args, env, control_dir)
    except Interrupted as e:
        report_interrupt(e.signum, fleet_dir, run_dir)
        raise KeyboardInterrupt(e.signum)
    finally:
        shutil.rmtree(control_dir, ignore_errors=True)

    runs = [os.fsdecode(line) for line in (read_if_there(list_file) or b"").split(b"\n") if line]
    summary = read_if_there(summary_file)
    if not runs:
        print("kit fleet: no host's results were fetched (ansible-playbook exit status %d)"
              % played, file=sys.stderr)
        if summary is not None:
            show(summary)
        print("kit fleet: this run's report and logs in " + run_dir, file=sys.stderr)
        return 2
    # The fetched runs join the fleet's history store, and the shared one that took each host's
    # own (a run stored before is kept once).
    stored = 0
    for store in [os.path.join(fleet_dir, "history.sqlite")] + ([shared] if shared else []):
        if run([benchkit, "history", "import", "--history", store, "--"] + runs) != 0:
            stored = 1
            print("kit fleet: the fetched runs could not be added to %s" % store,
                  file=sys.stderr)
    out = os.path.join(run_dir, "comparison")
    # What the runs cannot say of themselves: who did not answer, what was kept from earlier.
    facts = os.path.join(run_dir, "fleet-run.json")
    facts_option = ["--fleet-run", facts] if os.path.exists(facts) else []
    compared = run([benchkit, "compare", "--fleet", "--out", out] + facts_option + ["--"] + runs)
    show(b"\n" + (summary or b""))
    print("kit fleet: comparison in " + out, file=sys.stderr)
    if compared < 2:
        point_latest(fleet_dir, run_id)
    if compared >= 2:
        return 2
    return 0 if played == 0 and compared == 0 and stored == 0 else 1


if __name__ == "__main__":
    try:
        sys.exit(fleet(sys.argv[1:]))
    except KeyboardInterrupt as e:
        # Ended by the signal that stopped it, as the shell that ran the fleet would see it.
        signum = e.args[0] if e.args and isinstance(e.args[0], int) else signal.SIGINT
        sys.stderr.flush()
        signal.signal(signum, signal.SIG_DFL)
        os.kill(os.getpid(), signum)
