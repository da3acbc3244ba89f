# How many of the fleet's hosts have started and how many of those have failed, kept as their
# results come in, in the file KIT_FLEET_TALLY (./kit fleet names it). A host about to start
# reads those two numbers for the --max-fail-percentage check, instead of going through every
# other host's variables, which would cost each host the whole fleet (500 hosts: 250000 reads).
import json
import os

from ansible.plugins.callback import CallbackBase

DOCUMENTATION = """
    name: fleet_tally
    type: notification
    short_description: the count of started and failed fleet hosts in KIT_FLEET_TALLY
    description: Writes the counts of started and failed hosts, as JSON, to KIT_FLEET_TALLY.
"""


class CallbackModule(CallbackBase):
    CALLBACK_VERSION = 2.0
    CALLBACK_TYPE = "notification"
    CALLBACK_NAME = "fleet_tally"
    CALLBACK_NEEDS_ENABLED = False

    def __init__(self):
        super().__init__()
        self.path = os.environ.get("KIT_FLEET_TALLY", "")
        self.started = set()
        self.failed = set()

    def _write(self):
        failed = len(self.failed & self.started)
        new = self.path + ".new"
        with open(new, "w", encoding="utf-8") as f:
            json.dump({"started": len(self.started), "failed": failed}, f)
        os.replace(new, self.path)

    def v2_runner_on_ok(self, result):
        facts = result._result.get("ansible_facts")
        if not self.path or not isinstance(facts, dict):
            return
        host = result._host.get_name()
        before = (len(self.started), len(self.failed))
        if facts.get("fleet_started"):
            self.started.add(host)
        if "fleet_failure" in facts:
            self.failed.add(host)
        if (len(self.started), len(self.failed)) != before:
            self._write()
