#!/usr/bin/env python3
"""A stand-in engine that speaks the protocol with the GUI extension's thinking output.

It plays the first empty cell in reading order, thinks for FAKE_THINK_MS milliseconds (1500)
unless a command arrives, and reports black's one forbidden point at 7,7 whenever that cell
is empty. Its thinking lines are fixed, so that a test knows what the server must show.
"""
import os
import select
import sys

THINK_SECONDS = int(os.environ.get("FAKE_THINK_MS", "1500")) / 1000.0
size = 15
stones = {}
pending = b""


def say(line):
    sys.stdout.write(line + "\n")
    sys.stdout.flush()


def read_line(timeout=None):
    """One line, or None when nothing whole arrived within the timeout."""
    global pending
    while b"\n" not in pending:
        ready, _, _ = select.select([0], [], [], timeout)
        if not ready:
            return None
        chunk = os.read(0, 4096)
        if not chunk:
            sys.exit(0)
        pending += chunk
    line, pending = pending.split(b"\n", 1)
    return line.decode().strip()


def first_empty():
    for y in range(size):
        for x in range(size):
            if (x, y) not in stones:
                return x, y
    return 0, 0


def think_and_move():
    x, y = first_empty()
    say("MESSAGE REALTIME BEST %d,%d" % (x, y))
    for line in ("INFO PV 0", "INFO NUMPV 1", "INFO DEPTH 4", "INFO NODES 321",
                 "INFO TOTALNODES 4321", "INFO TOTALTIME 100", "INFO SPEED 43210",
                 "INFO WINRATE 0.625", "INFO EVAL 77", "INFO BESTLINE %d,%d 14,14 13,13" % (x, y),
                 "INFO PV DONE"):
        say(line)
    waited = 0.0
    while waited < THINK_SECONDS:
        line = read_line(0.05)
        waited += 0.05
        if line is not None:
            # Any command ends the thinking; all but a stop are then carried out.
            if line.upper() not in ("YXSTOP", "STOP"):
                global pending
                pending = line.encode() + b"\n" + pending
            break
    stones[(x, y)] = 1
    say("%d,%d" % (x, y))


def main():
    global size
    while True:
        line = read_line()
        if line is None:
            continue
        word = line.split(" ")[0].upper()
        if word == "START":
            size = int(line.split(" ")[1])
            stones.clear()
            say("OK")
        elif word == "RESTART":
            stones.clear()
            say("OK")
        elif word == "INFO":
            pass
        elif word == "BEGIN":
            think_and_move()
        elif word == "TURN":
            x, y = map(int, line.split(" ")[1].split(","))
            stones[(x, y)] = 2
            think_and_move()
        elif word == "BOARD":
            while True:
                entry = read_line()
                if entry is None:
                    continue
                if entry.upper() == "DONE":
                    break
                x, y, _ = map(int, entry.split(","))
                stones[(x, y)] = 1
            think_and_move()
        elif word == "TAKEBACK":
            x, y = map(int, line.split(" ")[1].split(","))
            stones.pop((x, y), None)
            say("OK")
        elif word == "YXSHOWFORBID":
            say("FORBID 0707." if (7, 7) not in stones else "FORBID .")
        elif word == "END":
            sys.exit(0)
        else:
            say("UNKNOWN command")


main()
