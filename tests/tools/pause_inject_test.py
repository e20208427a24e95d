#!/usr/bin/env python3
"""The pause injector's signals: SIGINT, SIGTERM or SIGHUP sent to the injector end its command,
and the injector exits 128+N, whether the signal comes while the command is being started (before
the injector knows it, or before it even exists) or while it runs; in both freezing modes."""

import os
import signal
import subprocess
import sys
import time
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
INJECTOR = os.path.join(HERE, "pause_inject.py")
sys.path.insert(0, HERE)
import pause_inject  # noqa: E402

# The only time bound: a lost signal leaves the command running for LONG seconds.
LONG = 60
WATCHDOG = 2 * LONG

# Runs the injector with its start of the command wrapped so that the injector signals itself
# first ("before": no command yet) or right after the command exists ("after": before the
# injector holds it).
SIGNALLED_WHILE_STARTING = """
import os, subprocess, sys
sys.path.insert(0, {here!r})
import pause_inject

class SignalledWhileStarting(subprocess.Popen):
    def __init__(self, *args, **kwargs):
        if {when!r} == "before":
            os.kill(os.getpid(), {signum})
        super().__init__(*args, **kwargs)
        if {when!r} == "after":
            os.kill(os.getpid(), {signum})

pause_inject.subprocess.Popen = SignalledWhileStarting
sys.argv = ["pause_inject.py"] + {argv!r}
sys.exit(pause_inject.main())
"""

MODES = {"one at a time": [], "each": ["--each"]}


def injector_arguments(mode):
    return MODES[mode] + ["--seed", "1", "--", "sleep", str(LONG)]


def running_child(pid):
    """The pid of `pid`'s child once it runs `sleep`, else None."""
    for child in pause_inject.children_by_parent().get(pid, ()):
        try:
            with open(f"/proc/{child}/cmdline", "rb") as cmdline:
                if cmdline.read().split(b"\0")[0] == b"sleep":
                    return child
        except OSError:
            pass
    return None


class SignalsReachTheCommand(unittest.TestCase):
    def test_a_signal_while_the_command_is_being_started(self):
        for mode in MODES:
            for when, signum in (("before", signal.SIGTERM), ("after", signal.SIGHUP),
                                 ("before", signal.SIGINT)):
                with self.subTest(mode=mode, when=when, signal=signum.name):
                    script = SIGNALLED_WHILE_STARTING.format(
                        here=HERE, when=when, signum=int(signum), argv=injector_arguments(mode))
                    done = subprocess.run([sys.executable, "-c", script], timeout=WATCHDOG,
                                          stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
                    self.assertEqual(done.returncode, 128 + signum, done.stderr.decode())

    def test_a_signal_while_the_command_runs(self):
        for mode in MODES:
            for signum in (signal.SIGTERM, signal.SIGINT, signal.SIGHUP):
                with self.subTest(mode=mode, signal=signum.name):
                    injector = subprocess.Popen(
                        [sys.executable, INJECTOR] + injector_arguments(mode),
                        stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
                    try:
                        deadline = time.monotonic() + WATCHDOG
                        while running_child(injector.pid) is None:
                            self.assertIsNone(injector.poll(), "the injector ended by itself")
                            self.assertLess(time.monotonic(), deadline, "the command never ran")
                            time.sleep(0.01)
                        injector.send_signal(signum)
                        _, stderr = injector.communicate(timeout=WATCHDOG)
                        self.assertEqual(injector.returncode, 128 + signum, stderr.decode())
                    finally:
                        if injector.poll() is None:
                            injector.kill()
                            injector.wait()


if __name__ == "__main__":
    unittest.main()
