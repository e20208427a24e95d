#!/usr/bin/env python3
"""Runs a command and, while it runs, freezes the command or one of its descendant processes,
chosen at random, for a random moment (SIGSTOP, then SIGCONT) after a random gap: what a busy or
virtual machine does to a process when it takes the CPU away. Time goes on while a process is
frozen, so a test that counts on being scheduled within a window fails here, while a test that
waits on the events themselves passes.

usage: pause_inject.py [--min-ms 80] [--max-ms 300] [--gap-min-ms 10] [--gap-max-ms 100]
                       [--each] [--seed N] -- COMMAND [ARG...]

By default one process at a time is frozen. With --each, every process of the family has its own
freezes and gaps, so a test program is frozen as often however many others run beside it (what a
parallel test runner needs).

The command keeps the terminal and the process group it would have had. SIGINT, SIGTERM and
SIGHUP are passed on to the command and end the injection: the freeze under way ends as planned,
so nothing stays frozen, and the injector waits for the command. One that comes while the command
is being started is held until the command exists, then passed on. A process is always let go
before the injector moves on or returns. Exit status: the command's (128+N when signal N ended
it). Standard library only.
"""

import argparse
import os
import random
import signal
import subprocess
import sys
import time

FORWARDED = (signal.SIGINT, signal.SIGTERM, signal.SIGHUP)


def children_by_parent():
    """Parent pid -> the pids of its live children, read from /proc."""
    children = {}
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/stat", "rb") as stat_file:
                stat = stat_file.read()
        except OSError:
            continue  # gone meanwhile
        # The name in parentheses may hold spaces and parentheses: the fields follow the last ')'.
        fields = stat[stat.rfind(b")") + 2 :].split()
        if len(fields) < 2 or fields[0] in (b"Z", b"X"):
            continue  # a zombie cannot be frozen
        children.setdefault(int(fields[1]), []).append(int(entry))
    return children


def family(root):
    """The root and all its descendants."""
    children = children_by_parent()
    found, pending = [], [root]
    while pending:
        pid = pending.pop()
        found.append(pid)
        pending.extend(children.get(pid, ()))
    return found


def signal_quietly(pid, signum):
    try:
        os.kill(pid, signum)
        return True
    except (ProcessLookupError, PermissionError):
        return False


def parse_arguments():
    parser = argparse.ArgumentParser(
        description="Runs COMMAND while freezing it or one of its descendants at random moments.",
        usage="%(prog)s [options] -- COMMAND [ARG...]",
    )
    parser.add_argument("--min-ms", type=float, default=80, help="shortest freeze (80)")
    parser.add_argument("--max-ms", type=float, default=300, help="longest freeze (300)")
    parser.add_argument("--gap-min-ms", type=float, default=10, help="shortest gap (10)")
    parser.add_argument("--gap-max-ms", type=float, default=100, help="longest gap (100)")
    parser.add_argument("--each", action="store_true",
                        help="freeze every process on its own schedule, not one at a time")
    parser.add_argument("--young-ms", type=float, default=0,
                        help="with --each: for this long after a process is first seen, its gaps "
                        "are at most --young-gap-max-ms (0: off)")
    parser.add_argument("--young-gap-max-ms", type=float, default=20,
                        help="longest gap of a young process (20)")
    parser.add_argument("--seed", type=int, help="replays the choices of an earlier run")
    parser.add_argument("command", nargs=argparse.REMAINDER)
    args = parser.parse_args()
    if args.command[:1] == ["--"]:
        args.command = args.command[1:]
    if not args.command:
        parser.error("no command given")
    if not 0 <= args.min_ms <= args.max_ms or not 0 <= args.gap_min_ms <= args.gap_max_ms:
        parser.error("each range needs 0 <= min <= max")
    return args


def freeze_one_at_a_time(command, args, rng, caught):
    """Freezes one process of the command's family at a time, after a gap, until the command
    ends; answers the number of freezes. The process is let go before the next gap."""
    pauses = 0
    while not caught:
        try:
            command.wait(timeout=rng.uniform(args.gap_min_ms, args.gap_max_ms) / 1000)
            break  # the command ended
        except subprocess.TimeoutExpired:
            pass
        target = rng.choice(family(command.pid))
        try:
            if signal_quietly(target, signal.SIGSTOP):
                pauses += 1
                time.sleep(rng.uniform(args.min_ms, args.max_ms) / 1000)
        finally:
            signal_quietly(target, signal.SIGCONT)
    return pauses


def freeze_each(command, args, rng, caught):
    """Freezes each process of the command's family on its own schedule until the command ends;
    answers the number of freezes. Whatever is frozen is let go before it returns."""
    tick = 0.01
    frozen = {}  # pid -> when it is let go
    due = {}  # pid -> when its next freeze begins
    seen = {}  # pid -> when it was first seen

    # A young process is frozen densely: a short test program is over long before a gap of the
    # usual length would have come round, so most of its time is open to a freeze.
    def gap(pid, now):
        if now - seen[pid] < args.young_ms / 1000:
            return rng.uniform(0, args.young_gap_max_ms) / 1000
        return rng.uniform(args.gap_min_ms, args.gap_max_ms) / 1000

    pauses = 0
    try:
        while not caught:
            try:
                command.wait(timeout=tick)
                break  # the command ended
            except subprocess.TimeoutExpired:
                pass
            now = time.monotonic()
            for pid, until in list(frozen.items()):
                if until <= now:
                    signal_quietly(pid, signal.SIGCONT)
                    del frozen[pid]
            members = family(command.pid)
            for pid in members:
                if pid in frozen:
                    continue
                if pid not in due:
                    seen[pid] = now
                    due[pid] = now + gap(pid, now)
                elif due[pid] <= now and signal_quietly(pid, signal.SIGSTOP):
                    pauses += 1
                    length = rng.uniform(args.min_ms, args.max_ms) / 1000
                    frozen[pid] = now + length
                    due[pid] = now + length + gap(pid, now)
            alive = set(members)
            for pid in list(due):
                if pid not in alive and pid not in frozen:
                    del due[pid]
                    del seen[pid]
    finally:
        for pid in frozen:
            signal_quietly(pid, signal.SIGCONT)
    return pauses


def main():
    args = parse_arguments()
    seed = args.seed if args.seed is not None else random.SystemRandom().randrange(2**32)
    rng = random.Random(seed)
    print(f"pause_inject: seed {seed}", file=sys.stderr, flush=True)

    command = None
    caught = []

    # Raises nothing: the freeze under way runs out and its process is let go, then the loop ends.
    def pass_on(signum, _frame):
        caught.append(signum)
        if command is not None and command.poll() is None:
            command.send_signal(signum)

    # Until the command is known, the signals wait in the kernel: a handler that ran meanwhile
    # could not pass them on. The command itself starts with them open.
    signal.pthread_sigmask(signal.SIG_BLOCK, FORWARDED)
    for signum in FORWARDED:
        signal.signal(signum, pass_on)

    def open_signals():
        signal.pthread_sigmask(signal.SIG_UNBLOCK, FORWARDED)

    try:
        command = subprocess.Popen(args.command, preexec_fn=open_signals)
    except OSError as error:
        print(f"pause_inject: {args.command[0]}: {error}", file=sys.stderr)
        return 127
    finally:
        open_signals()  # one that came meanwhile is handled here, and passed on when it can be

    freeze = freeze_each if args.each else freeze_one_at_a_time
    pauses = freeze(command, args, rng, caught)
    status = command.wait()
    print(f"pause_inject: {pauses} pauses (seed {seed})", file=sys.stderr, flush=True)
    return 128 - status if status < 0 else status


if __name__ == "__main__":
    sys.exit(main())
