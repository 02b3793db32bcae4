#!/usr/bin/env python3
"""A stand-in engine that speaks the protocol with the GUI extension's thinking output.

It plays the first empty cell in reading order, thinks for FAKE_THINK_MS milliseconds (1500)
unless a command arrives, and knows nothing of renju's forbidden points: whatever the server
shows of them is its own. Its thinking lines are fixed, so that a test knows what the server must show. For
YXNBEST n its candidates are the first n empty cells, with win rates 0.600, 0.550, ... and
visits 100 n, ..., 200, 100.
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


def empty_cells(count):
    cells = []
    for y in range(size):
        for x in range(size):
            if (x, y) not in stones and len(cells) < count:
                cells.append((x, y))
    return cells


def report_candidates(count):
    cells = empty_cells(count)
    say("MESSAGE REALTIME BEST %d,%d" % cells[0])
    for i, (x, y) in enumerate(cells):
        for line in ("INFO PV %d" % (i + 1), "INFO NUMPV %d" % len(cells), "INFO DEPTH 2",
                     "INFO NODES %d" % (100 * (len(cells) - i)), "INFO TOTALNODES 999",
                     "INFO WINRATE %.3f" % (0.6 - 0.05 * i), "INFO EVAL 1",
                     "INFO BESTLINE %d,%d 14,14" % (x, y), "INFO PV DONE"):
            say(line)


def think_and_move(candidates=0):
    x, y = first_empty()
    if candidates:
        report_candidates(candidates)
    else:
        say("MESSAGE REALTIME BEST %d,%d" % (x, y))
        for line in ("INFO PV 0", "INFO NUMPV 1", "INFO DEPTH 4", "INFO NODES 321",
                     "INFO TOTALNODES 4321", "INFO TOTALTIME 100", "INFO SPEED 43210",
                     "INFO WINRATE 0.625", "INFO EVAL 77",
                     "INFO BESTLINE %d,%d 14,14 13,13" % (x, y), "INFO PV DONE"):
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
        elif word in ("BOARD", "YXBOARD"):
            # Like the protocol's BOARD, on top of the stones it has: RESTART empties the board.
            while True:
                entry = read_line()
                if entry is None:
                    continue
                if entry.upper() == "DONE":
                    break
                x, y, _ = map(int, entry.split(","))
                stones[(x, y)] = 1
            if word == "BOARD":
                think_and_move()
        elif word == "YXNBEST":
            think_and_move(int(line.split(" ")[1]))
        elif word == "YXSTOP":
            pass
        elif word == "TAKEBACK":
            x, y = map(int, line.split(" ")[1].split(","))
            stones.pop((x, y), None)
            say("OK")
        elif word == "END":
            sys.exit(0)
        else:
            say("UNKNOWN command")


main()
