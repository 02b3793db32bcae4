#!/usr/bin/env python3
"""Training positions from game records.

Reads three kinds of source and writes one .npz file:

- game lines "<width> <height> <B|W|D> x,y x,y ..." (the self-play corpus, and the games that
  `selfplay --games` and `solver_match --record` write), with an optional file of opening lengths
  (one number a line, the random opening stones at the start of the game on the same line, which
  are not learned from);
- labelled lines "<width> <height> <result> <eval> <move> x,y ..." (.xz or plain): one position a
  line with the teacher's evaluation, consecutive lines of one game following each other;
- any number of either, each with the rule its games were played under.

Every position is one move a side chose: the stones before it, the move, the game's result and,
for labelled positions, the teacher's evaluation turned into a win probability for the side to
move (a proven win 1, a proven loss 0). Games, not positions, are split between training and
held-out, so no held-out position has a near copy in training.

The 8 board symmetries (`symmetry_cells`) are not stored: the network gives a transformed
board exactly the transformed outputs, so training draws none.
"""

import argparse
import lzma
import math
import os
import sys

import numpy as np

MAX_SIDE = 20
RESULT_FIRST, RESULT_SECOND, RESULT_DRAW = 0, 1, 2
SOURCE_GAMES, SOURCE_LABELLED = 0, 1
# Teacher evaluations below this many units of its scale are even; beyond a few hundred clearly
# better. The logistic scale that fits its results best on the labelled positions.
TEACHER_SCALE = 300.0


def open_text(path):
    return lzma.open(path, "rt") if path.endswith(".xz") else open(path, "rt")


def parse_cell(text):
    x, y = text.split(",")
    return int(x), int(y)


class Collector:
    """Games and positions as flat lists until they are packed into arrays."""

    def __init__(self):
        self.games = []  # (width, height, rule, result, moves, source, file)
        self.positions = []  # (game, ply, teacher)
        self.files = []  # a name per file read, for figures by source

    def add_file(self, path):
        name = os.path.basename(path)
        for suffix in (".xz", ".txt"):
            name = name[:-len(suffix)] if name.endswith(suffix) else name
        self.files.append(name)

    def add_game(self, width, height, rule, result, moves, source):
        self.games.append((width, height, rule, result, moves, source, len(self.files) - 1))
        return len(self.games) - 1


def five_after(stones, width, height, x, y, colour):
    """Whether a stone of colour (0 first player, 1 second) at x, y makes five or more."""
    for dx, dy in ((1, 0), (0, 1), (1, 1), (1, -1)):
        run = 1
        for sign in (1, -1):
            k = 1
            while True:
                cx, cy = x + sign * k * dx, y + sign * k * dy
                if 0 <= cx < width and 0 <= cy < height and stones.get((cx, cy)) == colour:
                    run += 1
                    k += 1
                else:
                    break
        if run >= 5:
            return True
    return False


def read_game_lines(collector, path, rule, opening_path=None, skip=0):
    """Game lines; positions from the first move after the opening stones to the last move."""
    openings = None
    if opening_path:
        with open_text(opening_path) as f:
            openings = [int(line) for line in f if line.strip()]
    collector.add_file(path)
    count = 0
    with open_text(path) as f:
        for number, line in enumerate(f):
            fields = line.split()
            if len(fields) < 3:
                continue
            width, height = int(fields[0]), int(fields[1])
            result = {"B": RESULT_FIRST, "W": RESULT_SECOND, "D": RESULT_DRAW}[fields[2]]
            moves = [parse_cell(t) for t in fields[3:]]
            first = openings[number] if openings is not None else skip
            game = collector.add_game(width, height, rule, result, moves, SOURCE_GAMES)
            for ply in range(first, len(moves)):
                collector.positions.append((game, ply, -1.0))
            count += 1
    return count


def teacher_probability(text, sign):
    """The teacher's evaluation as the side to move's chance to win."""
    if text.lstrip("-").startswith("M"):
        won = not text.startswith("-")
        return 1.0 if won == (sign > 0) else 0.0
    return 1.0 / (1.0 + math.exp(-sign * float(text) / TEACHER_SCALE))


def read_labelled_lines(collector, path, rule):
    """Labelled lines, grouped into games where the stone count drops."""
    rows = []
    with open_text(path) as f:
        for line in f:
            fields = line.split()
            if len(fields) < 5:
                continue
            rows.append((int(fields[0]), int(fields[1]), float(fields[2]), fields[3],
                         parse_cell(fields[4]), [parse_cell(t) for t in fields[5:]]))
    sign = labelled_eval_sign(rows)
    collector.add_file(path)
    games = 0
    start = 0
    for i in range(1, len(rows) + 1):
        if i < len(rows) and len(rows[i][5]) > len(rows[i - 1][5]):
            continue
        block = rows[start:i]
        last = block[-1]
        moves = last[5] + [last[4]]
        width, height = last[0], last[1]
        # The result of the side to move at the last position, made absolute.
        mover = len(last[5]) % 2
        if last[2] == 0.5:
            result = RESULT_DRAW
        else:
            result = mover if last[2] == 1.0 else 1 - mover
        game = collector.add_game(width, height, rule, result, moves, SOURCE_LABELLED)
        for row in block:
            if list(row[5]) != moves[:len(row[5])] or moves[len(row[5])] != row[4]:
                raise ValueError(f"{path}: a labelled game whose positions do not follow")
            collector.positions.append((game, len(row[5]), teacher_probability(row[3], sign)))
        games += 1
        start = i
    return games, sign


def labelled_eval_sign(rows):
    """+1 when the evaluations are the side to move's, -1 when they are the other side's.

    Told by the positions whose move makes five: the side to move has won there, so its
    evaluation must be a proven win."""
    votes = 0
    for width, height, _, evaluation, move, stones in rows:
        if not evaluation.lstrip("-").startswith("M"):
            continue
        board = {cell: i % 2 for i, cell in enumerate(stones)}
        if five_after(board, width, height, move[0], move[1], len(stones) % 2):
            votes += -1 if evaluation.startswith("-") else 1
    return -1 if votes < 0 else 1


def pack(collector, heldout_fraction, seed):
    games = collector.games
    longest = max(len(g[4]) for g in games)
    moves = np.full((len(games), longest, 2), -1, dtype=np.int8)
    for i, g in enumerate(games):
        if g[4]:
            moves[i, :len(g[4])] = np.array(g[4], dtype=np.int8)
    rng = np.random.default_rng(seed)
    heldout_games = rng.random(len(games)) < heldout_fraction
    positions = np.array([(p[0], p[1]) for p in collector.positions], dtype=np.int32)
    return {
        "game_width": np.array([g[0] for g in games], dtype=np.int8),
        "game_height": np.array([g[1] for g in games], dtype=np.int8),
        "game_rule": np.array([g[2] for g in games], dtype=np.int8),
        "game_result": np.array([g[3] for g in games], dtype=np.int8),
        "game_source": np.array([g[5] for g in games], dtype=np.int8),
        "game_file": np.array([g[6] for g in games], dtype=np.int16),
        "file_name": np.array(collector.files),
        "game_length": np.array([len(g[4]) for g in games], dtype=np.int16),
        "game_moves": moves,
        "game_heldout": heldout_games,
        "position_game": positions[:, 0],
        "position_ply": positions[:, 1].astype(np.int16),
        "position_teacher": np.array([p[2] for p in collector.positions], dtype=np.float32),
    }


def boards_of(data, index):
    """Boards before the move of the positions `index`: int8 [n, 20, 20] indexed [y, x],
    0 empty, 1 the side to move's stone, 2 the other side's; -1 off the board. Also the moves
    (x, y) played there, and the side to move (0 first player, 1 second)."""
    games = data["position_game"][index]
    plies = data["position_ply"][index].astype(np.int64)
    moves = data["game_moves"][games]  # [n, L, 2]
    n, length = moves.shape[0], moves.shape[1]
    boards = np.zeros((n, MAX_SIDE, MAX_SIDE), dtype=np.int8)
    width = data["game_width"][games].astype(np.int64)
    height = data["game_height"][games].astype(np.int64)
    columns = np.arange(MAX_SIDE)
    outside = (columns[None, None, :] >= width[:, None, None]) | (
        columns[None, :, None] >= height[:, None, None])
    boards[outside] = -1
    order = np.arange(length)[None, :]
    placed = order < plies[:, None]
    mover = (plies % 2)[:, None]
    own = (order % 2) == mover
    rows = np.repeat(np.arange(n)[:, None], length, axis=1)
    xs = moves[:, :, 0].astype(np.int64)
    ys = moves[:, :, 1].astype(np.int64)
    value = np.where(own, 1, 2).astype(np.int8)
    boards[rows[placed], ys[placed], xs[placed]] = value[placed]
    played = moves[np.arange(n), plies]
    return boards, played.astype(np.int64), (plies % 2)


def outcome_of(data, index):
    """The game's result for the side to move: 0 win, 1 draw, 2 loss."""
    games = data["position_game"][index]
    result = data["game_result"][games]
    mover = data["position_ply"][index] % 2
    return np.where(result == RESULT_DRAW, 1, np.where(result == mover, 0, 2)).astype(np.int64)


def symmetry_cells(boards, moves, symmetry):
    """One of the 8 symmetries of square boards (0 the identity): transposes when bit 2 is set,
    then mirrors x (bit 0) and y (bit 1) within each board's own size. Boards are [n, 20, 20]
    [y, x] with -1 off the board; moves are (x, y). Returns new arrays."""
    size = (boards[:, 0, :] >= 0).sum(axis=1)  # square boards: width == height
    out = np.full_like(boards, -1)
    mx, my = moves[:, 0].copy(), moves[:, 1].copy()
    for s in np.unique(size):
        pick = size == s
        b = boards[pick][:, :s, :s]
        mxs, mys = mx[pick], my[pick]
        if symmetry & 4:
            b = b.transpose(0, 2, 1)
            mxs, mys = mys, mxs
        if symmetry & 1:
            b = b[:, :, ::-1]
            mxs = s - 1 - mxs
        if symmetry & 2:
            b = b[:, ::-1, :]
            mys = s - 1 - mys
        block = out[pick]
        block[:, :s, :s] = b
        out[pick] = block
        mx[pick], my[pick] = mxs, mys
    return out, np.stack([mx, my], axis=1)


def write_heldout_text(data, path, limit):
    """Held-out positions as labelled-style lines "<w> <h> <result> <teacher> <move> x,y ...",
    for programs that score them without Python (the window-score baseline)."""
    index = np.nonzero(data["game_heldout"][data["position_game"]])[0]
    if 0 < limit < len(index):
        index = np.sort(np.random.default_rng(0).choice(index, limit, replace=False))
    outcome = outcome_of(data, index)
    with open(path, "w") as f:
        for i, o in zip(index, outcome):
            g = data["position_game"][i]
            ply = data["position_ply"][i]
            stones = data["game_moves"][g][:ply + 1]
            result = {0: "1", 1: "0.5", 2: "0"}[int(o)]
            cells = " ".join(f"{x},{y}" for x, y in stones[:ply])
            f.write(f"{data['game_width'][g]} {data['game_height'][g]} {result} "
                    f"{data['position_teacher'][i]:.4f} {stones[ply][0]},{stones[ply][1]} {cells}\n")
    return len(index)


def main(argv=None):
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--shared", help="folder with corpus/ and labelled/ (e.g. ../shared)")
    parser.add_argument("--deeper", action="store_true",
                        help="with --shared, also the depth-14 labelled positions and those of "
                             "the engine's own games (positions-d14-*, onpolicy-*)")
    parser.add_argument("--games", action="append", default=[],
                        help="a game-line file, optionally FILE:RULE[:OPENINGS] (rule as INFO "
                             "rule, openings a file of opening lengths)")
    parser.add_argument("--labelled", action="append", default=[],
                        help="a labelled-position file, optionally FILE:RULE")
    parser.add_argument("--skip", type=int, default=0,
                        help="opening stones to skip in game files without an openings file")
    parser.add_argument("--heldout-fraction", type=float, default=0.05)
    parser.add_argument("--seed", type=int, default=1)
    parser.add_argument("--out", required=True)
    parser.add_argument("--heldout-text", help="also write the held-out positions as text")
    parser.add_argument("--heldout-text-limit", type=int, default=0, help="0: all of them")
    args = parser.parse_args(argv)

    games_args = list(args.games)
    labelled_args = list(args.labelled)
    if args.shared:
        corpus = os.path.join(args.shared, "corpus")
        labelled = os.path.join(args.shared, "labelled")
        kinds = ("positions", "positions-d14", "onpolicy") if args.deeper else ("positions",)
        for size in ("20x20", "15x15"):
            games_args.append(f"{corpus}/games-{size}.txt:0:{corpus}/games-{size}.opening-len.txt")
            for kind in kinds:
                labelled_args.append(f"{labelled}/{kind}-{size}.txt.xz:0")
    if not games_args and not labelled_args:
        parser.error("no source: give --shared, --games or --labelled")

    collector = Collector()
    for spec in games_args:
        parts = spec.split(":")
        rule = int(parts[1]) if len(parts) > 1 and parts[1] else 0
        openings = parts[2] if len(parts) > 2 else None
        n = read_game_lines(collector, parts[0], rule, openings, args.skip)
        print(f"{parts[0]}: {n} games (rule {rule})")
    for spec in labelled_args:
        parts = spec.split(":")
        rule = int(parts[1]) if len(parts) > 1 and parts[1] else 0
        n, sign = read_labelled_lines(collector, parts[0], rule)
        print(f"{parts[0]}: {n} games (rule {rule}), evaluations "
              f"{'of the side to move' if sign > 0 else 'of the side that moved last: negated'}")
    data = pack(collector, args.heldout_fraction, args.seed)
    np.savez_compressed(args.out, **data)
    heldout = data["game_heldout"][data["position_game"]]
    print(f"{args.out}: {len(data['game_width'])} games, {len(heldout)} positions, "
          f"{int(heldout.sum())} held out ({int(data['game_heldout'].sum())} games)")
    if args.heldout_text:
        n = write_heldout_text(data, args.heldout_text, args.heldout_text_limit)
        print(f"{args.heldout_text}: {n} held-out positions")
    return 0


if __name__ == "__main__":
    sys.exit(main())
