# One log file per host of a fleet run: every step's name, how it ended and the whole output of
# its command, so that the interleaved console output is not the only record of a host.
# ./kit fleet names the folder in KIT_FLEET_LOG_DIR; without it nothing is written.
import json
import os
import re
import time

from ansible.plugins.callback import CallbackBase

DOCUMENTATION = """
    name: fleet_host_logs
    type: notification
    short_description: a log file per host under KIT_FLEET_LOG_DIR
    description: Writes each task's result for each host to KIT_FLEET_LOG_DIR/<host>.log.
"""

SAFE_NAME = re.compile(r"^[A-Za-z0-9][A-Za-z0-9._-]*$")


class CallbackModule(CallbackBase):
    CALLBACK_VERSION = 2.0
    CALLBACK_TYPE = "notification"
    CALLBACK_NAME = "fleet_host_logs"
    CALLBACK_NEEDS_ENABLED = False

    def __init__(self):
        super().__init__()
        self.log_dir = os.environ.get("KIT_FLEET_LOG_DIR", "")

    def _write(self, result, ending):
        host = result._host.get_name()
        if not self.log_dir or not SAFE_NAME.match(host):
            return
        r = result._result
        lines = ["%s %s: %s" % (time.strftime("%H:%M:%S"), result._task.get_name(), ending)]
        if "cmd" in r:
            cmd = r["cmd"] if isinstance(r["cmd"], list) else [r["cmd"]]
            lines.append("  command: " + json.dumps(cmd, ensure_ascii=False))
        if "rc" in r:
            lines.append("  exit status: %s" % r["rc"])
        for stream in ("stdout", "stderr"):
            if r.get(stream):
                lines.append("  %s:" % stream)
                lines.extend("    " + line for line in str(r[stream]).splitlines())
        if r.get("msg") and ending != "ok":
            lines.append("  message: %s" % r["msg"])
        os.makedirs(self.log_dir, exist_ok=True)
        with open(os.path.join(self.log_dir, host + ".log"), "a", encoding="utf-8") as f:
            f.write("\n".join(lines) + "\n")

    def v2_runner_on_ok(self, result):
        self._write(result, "ok")

    def v2_runner_on_failed(self, result, ignore_errors=False):
        self._write(result, "failed (ignored)" if ignore_errors else "failed")

    def v2_runner_on_unreachable(self, result):
        self._write(result, "unreachable")

    def v2_runner_on_skipped(self, result):
        pass
