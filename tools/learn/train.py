#!/usr/bin/env python3
"""Trains the pattern network on the positions of positions.py and writes the engine's weights.

Prints, on the held-out games: the policy's top-1 agreement with the move played, the value's
log loss against the results (and its squared error against the teacher's evaluations where
there are some), next to the window-score prior's top-1 agreement when --baseline-program names
the program that measures it. Seeded: the same data, seed, steps and threads give the same
weights (the thread count changes how sums are split, and so the last bits).
"""

import argparse
import concurrent.futures
import os
import subprocess
import sys
import time

import numpy as np

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import pattern_net  # noqa: E402
import positions  # noqa: E402


def cell_table(data, chunk=4096):
    """Every position's cell tuples, computed once (pattern_net.cell_tuples): the packed tuples
    of all positions one after another, where each position's start, and the boards' widths.

    No symmetry is drawn: a cell's entries under any of the 8 symmetries are its own in another
    order (a line read backwards shares its entry, and the directions only trade places), so the
    network gives a transformed board exactly the transformed outputs."""
    count = len(data["position_game"])
    parts = []
    sizes = np.zeros(count, dtype=np.int64)
    for begin in range(0, count, chunk):
        index = np.arange(begin, min(begin + chunk, count))
        boards, _, _ = positions.boards_of(data, index)
        packed, cells = pattern_net.cell_tuples(boards)
        parts.append(packed)
        sizes[index] = cells
    start = np.zeros(count + 1, dtype=np.int64)
    np.cumsum(sizes, out=start[1:])
    widths = data["game_width"][data["position_game"]].astype(np.int64)
    return {"packed": np.concatenate(parts), "start": start, "width": widths}


def targets(data, teacher_weight):
    """Per position: the move played (y * 20 + x), the result for the side to move (0 win,
    1 draw, 2 loss), the teacher's win chance (-1 where unknown) and the value's target: the
    result's win, draw, loss mixed with the teacher's chance where known."""
    everything = np.arange(len(data["position_game"]))
    games = data["position_game"]
    played = data["game_moves"][games, data["position_ply"].astype(np.int64)].astype(np.int64)
    move = played[:, 1] * positions.MAX_SIDE + played[:, 0]
    outcome = positions.outcome_of(data, everything)
    teacher = data["position_teacher"].astype(np.float32)
    value = np.eye(3, dtype=np.float32)[outcome]
    known = teacher >= 0
    teacher_wdl = np.stack([teacher, np.zeros_like(teacher), 1 - teacher], axis=1)
    value[known] = (1 - teacher_weight) * value[known] + teacher_weight * teacher_wdl[known]
    return {"move": move, "outcome": outcome, "teacher": teacher, "value": value}


def weigh_sources(data, index, weighs, rng):
    """The training positions with those of a source file drawn `weight` times as often (as
    NAME=WEIGHT): each position as often as the whole part of the weight, and once more with the
    chance of the rest."""
    weight = np.ones(len(data["file_name"]))
    for spec in weighs:
        name, value = spec.rsplit("=", 1)
        matches = data["file_name"] == name
        if not matches.any():
            raise SystemExit(f"--weigh: no source {name} (sources: {', '.join(data['file_name'])})")
        weight[matches] = float(value)
    if not weighs:
        return index
    per = weight[data["game_file"][data["position_game"][index]]]
    copies = np.floor(per).astype(np.int64) + (rng.random(len(index)) < per % 1)
    return np.repeat(index, copies)


def batch(torch, table, index):
    """The forward_cells inputs of the positions `index`."""
    begin = table["start"][index]
    counts = table["start"][index + 1] - begin
    first = np.cumsum(counts) - counts
    at = np.arange(int(counts.sum())) + np.repeat(begin - first, counts)
    return pattern_net.cell_batch(torch, table["packed"][at], counts, table["width"][index])


def losses(torch, model, cells, target_move, target_value):
    logits, value = model.forward_cells(cells)
    policy_loss = torch.nn.functional.cross_entropy(logits, target_move)
    value_loss = -(target_value * torch.log_softmax(value, dim=1)).sum(dim=1).mean()
    return policy_loss, value_loss


def evaluate(torch, model, table, goals, index, batch_size=2048):
    """Top-1 agreement, value log loss against the results, and the squared error of the win
    chance against the teacher's where it has one."""
    model.eval()
    hits = 0
    log_loss = 0.0
    squared = 0.0
    taught = 0
    with torch.no_grad():
        for begin in range(0, len(index), batch_size):
            part = index[begin:begin + batch_size]
            logits, value = model.forward_cells(batch(torch, table, part))
            hits += int((logits.argmax(dim=1).numpy() == goals["move"][part]).sum())
            log_probability = torch.log_softmax(value, dim=1).numpy()
            outcome = goals["outcome"][part]
            log_loss += float(-log_probability[np.arange(len(part)), outcome].sum())
            probability = np.exp(log_probability)
            chance = probability[:, 0] + 0.5 * probability[:, 1]
            teacher = goals["teacher"][part]
            known = teacher >= 0
            squared += float(((chance[known] - teacher[known]) ** 2).sum())
            taught += int(known.sum())
    model.train()
    n = max(len(index), 1)
    return hits / n, log_loss / n, squared / max(taught, 1), taught


def file_figures(weights, data, goals, index, chunk=1024):
    """What the engine computes from a weight file, on the positions `index`: whether its best
    cell is the move played, its value's log loss against the result, and its expected score
    (a win 1, a draw half), which is what the search reads."""
    hit = np.zeros(len(index), dtype=bool)
    loss = np.zeros(len(index))
    chance = np.zeros(len(index))
    for begin in range(0, len(index), chunk):
        part = index[begin:begin + chunk]
        boards, _, _ = positions.boards_of(data, part)
        logits, value = pattern_net.evaluate_file_weights(weights, boards)
        rows = np.arange(len(part))
        hit[begin:begin + len(part)] = logits.reshape(len(part), -1).argmax(axis=1) == goals["move"][part]
        loss[begin:begin + len(part)] = -np.log(np.maximum(value[rows, goals["outcome"][part]], 1e-12))
        chance[begin:begin + len(part)] = value[:, 0] + 0.5 * value[:, 1]
    return hit, loss, chance


def print_by_source(data, goals, index, named_weights):
    """Held-out figures of each weight file, source file by source file: positions, the policy's
    top-1 agreement, the value's log loss against the results and its squared error against the
    teacher's chance (where the source has one)."""
    figures = [(name, file_figures(w, data, goals, index)) for name, w in named_weights]
    source = data["game_file"][data["position_game"][index]]
    teacher = goals["teacher"][index]
    # The expected score's log loss against the result as a score: unlike the log loss of win,
    # draw and loss, it does not punish a value that leaves the draw to the teacher's even chance.
    result = np.array([1.0, 0.5, 0.0])[goals["outcome"][index]]
    print("held-out by source: positions, then per weight file top-1 / log loss / score log loss "
          "/ squared error")
    for f, file_name in enumerate(data["file_name"]):
        pick = source == f
        if not pick.any():
            continue
        taught = pick & (teacher >= 0)
        cells = []
        for name, (hit, loss, chance) in figures:
            squared = (f"{((chance[taught] - teacher[taught]) ** 2).mean():.4f}" if taught.any()
                       else "-")
            score = np.clip(chance[pick], 1e-6, 1 - 1e-6)
            score_loss = -(result[pick] * np.log(score) + (1 - result[pick]) * np.log(1 - score))
            cells.append(f"{name} {hit[pick].mean():.4f} / {loss[pick].mean():.4f} / "
                         f"{score_loss.mean():.4f} / {squared}")
        print(f"  {file_name}: {int(pick.sum())}; " + "; ".join(cells))


def baseline(program, heldout_text):
    """The window-score prior's top-1 agreement, as the engine's own program measures it."""
    out = subprocess.run([program, heldout_text], capture_output=True, text=True, check=True)
    return out.stdout.strip()


def main(argv=None):
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--data", required=True, help="positions.npz from positions.py")
    parser.add_argument("--out", required=True, help="the weight file to write")
    parser.add_argument("--fixture", help="also write a fixture of positions and outputs")
    parser.add_argument("--steps", type=int, default=6000)
    parser.add_argument("--batch", type=int, default=512)
    parser.add_argument("--lr", type=float, default=3e-3)
    parser.add_argument("--final-lr", type=float, default=0.0,
                        help="the cosine decay's end, as a fraction of --lr")
    parser.add_argument("--weight-decay", type=float, default=0.0, help="AdamW's, decoupled")
    parser.add_argument("--teacher-weight", type=float, default=0.5,
                        help="the teacher's share of the value target where it has one")
    parser.add_argument("--value-weight", type=float, default=1.0, help="of the value loss")
    parser.add_argument("--seed", type=int, default=1)
    parser.add_argument("--threads", type=int, default=2)
    parser.add_argument("--minutes", type=float, default=0, help="stop after this long (0: none)")
    parser.add_argument("--eval-every", type=int, default=0,
                        help="also print the held-out figures every this many steps (0: never)")
    parser.add_argument("--compare", action="append", default=[],
                        help="a weight file to show beside the new one, source by source, on the "
                             "held-out games (read before --out is written); may be repeated")
    parser.add_argument("--weigh", action="append", default=[],
                        help="NAME=WEIGHT: draw the training positions of the source file NAME "
                             "(as positions.py names it) WEIGHT times as often")
    parser.add_argument("--start", help="a weight file to start from instead of random weights")
    parser.add_argument("--freeze", action="append", default=[],
                        help="keep the parameters whose names begin with this as they start "
                             "(codebook, feature_bias, value1, ...); may be repeated")
    parser.add_argument("--colour", action="store_true",
                        help="give the network a colour input (black to move or not)")
    parser.add_argument("--value-hidden", default=f"{pattern_net.VALUE_HIDDEN},{pattern_net.VALUE_HIDDEN}",
                        help="the widths of the value's two hidden layers, as W1,W2")
    parser.add_argument("--pools", type=int, choices=(1, 3), default=1,
                        help="3: the value reads the sums over the empty cells, the own stones and "
                             "the other side's apart")
    parser.add_argument("--baseline-program", help="the engine's heldout_agreement program")
    parser.add_argument("--heldout-text", help="held-out positions as text, for the baseline")
    args = parser.parse_args(argv)

    import torch
    torch.manual_seed(args.seed)
    torch.set_num_threads(args.threads)
    rng = np.random.default_rng(args.seed)
    data = dict(np.load(args.data))
    compared = [(os.path.basename(path), pattern_net.load(path)) for path in args.compare]
    heldout = data["game_heldout"][data["position_game"]]
    train_index = np.nonzero(~heldout)[0]
    heldout_index = np.nonzero(heldout)[0]
    train_index = weigh_sources(data, train_index, args.weigh, rng)
    print(f"{len(train_index)} training positions, {len(heldout_index)} held out")
    prepared = time.time()
    table = cell_table(data)
    goals = targets(data, args.teacher_weight)
    print(f"cell tuples of every position: {table['packed'].nbytes >> 20} MB, "
          f"{time.time() - prepared:.0f} s", flush=True)

    value_hidden = tuple(int(w) for w in args.value_hidden.split(","))
    model = pattern_net.make_model(torch, colour=args.colour, value_hidden=value_hidden,
                                   pools=args.pools)
    if args.start:
        fresh = pattern_net.start_from(torch, model, pattern_net.load(args.start))
        if fresh:
            print(f"not in {args.start} at these widths, started afresh: {', '.join(fresh)}")
    for name, parameter in model.named_parameters():
        if any(name.startswith(prefix) for prefix in args.freeze):
            parameter.requires_grad_(False)
    trained = [p for p in model.parameters() if p.requires_grad]
    optimiser = torch.optim.AdamW(trained, lr=args.lr, weight_decay=args.weight_decay)
    warmup = max(1, args.steps // 20)
    started = time.time()

    # Cosine decay over the steps, or over the time limit when that comes first: a run cut short
    # by the clock still ends on a small learning rate (and is then not reproducible).
    def rate(s):
        done = s / args.steps
        if args.minutes:
            done = max(done, (time.time() - started) / (args.minutes * 60))
        cosine = 0.5 * (1 + np.cos(np.pi * min(done, 1.0)))
        return min((s + 1) / warmup, args.final_lr + (1 - args.final_lr) * cosine)

    schedule = torch.optim.lr_scheduler.LambdaLR(optimiser, rate)
    order = rng.permutation(train_index)
    cursor = 0

    def next_part():
        nonlocal order, cursor
        if cursor + args.batch > len(order):
            order = rng.permutation(train_index)
            cursor = 0
        cursor += args.batch
        return order[cursor - args.batch:cursor]

    # The next batch's inputs are gathered while this one trains: numpy lets go of the
    # interpreter in its sorts and copies, and the order of batches stays the seeded one.
    ahead = concurrent.futures.ThreadPoolExecutor(max_workers=1)
    upcoming = next_part()
    coming = ahead.submit(batch, torch, table, upcoming)
    running = [0.0, 0.0, 0]
    steps = 0
    for step in range(1, args.steps + 1):
        part, cells = upcoming, coming.result()
        if step < args.steps:
            upcoming = next_part()
            coming = ahead.submit(batch, torch, table, upcoming)
        policy_loss, value_loss = losses(torch, model, cells, torch.from_numpy(goals["move"][part]),
                                         torch.from_numpy(goals["value"][part]))
        optimiser.zero_grad()
        (policy_loss + args.value_weight * value_loss).backward()
        optimiser.step()
        schedule.step()
        steps = step
        running[0] += float(policy_loss)
        running[1] += float(value_loss)
        running[2] += 1
        if step % 1000 == 0 or step == args.steps:
            elapsed = time.time() - started
            print(f"step {step}: policy loss {running[0] / running[2]:.3f}, value loss "
                  f"{running[1] / running[2]:.3f}, {elapsed:.0f} s", flush=True)
            running = [0.0, 0.0, 0]
        if args.eval_every and step % args.eval_every == 0:
            top1, log_loss, squared, _ = evaluate(torch, model, table, goals, heldout_index)
            print(f"  held-out at step {step}: top-1 {top1:.4f}, log loss {log_loss:.4f}, "
                  f"squared error {squared:.4f}", flush=True)
        if args.minutes and time.time() - started > args.minutes * 60:
            print(f"stopped after {step} steps: time")
            break
    train_seconds = time.time() - started
    ahead.shutdown()
    seen = steps * args.batch
    print(f"trained {train_seconds / 60:.1f} min: {steps} steps of {args.batch} positions, "
          f"{steps / max(train_seconds, 1e-9):.1f} steps a second, {seen} positions "
          f"({seen / len(train_index):.1f} passes)")

    top1, log_loss, squared, taught = evaluate(torch, model, table, goals, heldout_index)
    size = pattern_net.export(model, args.out)
    print(f"weights {args.out}: {size} bytes")
    print(f"held-out ({len(heldout_index)} positions): policy top-1 {top1:.4f}, value log loss "
          f"{log_loss:.4f} (results), value squared error {squared:.4f} against the teacher "
          f"({taught} positions)")
    print_by_source(data, goals, heldout_index, [("new", pattern_net.load(args.out))] + compared)
    if args.baseline_program and args.heldout_text:
        print(f"baseline on the same held-out games: {baseline(args.baseline_program, args.heldout_text)}")
    if args.fixture:
        write_fixture(data, heldout_index, args.out, args.fixture, rng)
    return 0


def write_fixture(data, heldout_index, weights_path, path, rng, count=6):
    """Held-out positions with the outputs that the weight file gives them, for the engine's
    tests: per position a line "<w> <h> <win> <draw> <loss> x,y ..." (stones in playing order,
    the side to move the one whose stone is next), then a line of the logits of the empty cells
    in [y][x] order."""
    weights = pattern_net.load(weights_path)
    pick = np.sort(rng.choice(heldout_index, min(count, len(heldout_index)), replace=False))
    boards, _, _ = positions.boards_of(data, pick)
    logits, value = pattern_net.evaluate_file_weights(weights, boards)
    with open(path, "w") as f:
        for i, p in enumerate(pick):
            g = data["position_game"][p]
            ply = data["position_ply"][p]
            stones = " ".join(f"{x},{y}" for x, y in data["game_moves"][g][:ply])
            f.write(f"{data['game_width'][g]} {data['game_height'][g]} "
                    f"{value[i][0]:.9g} {value[i][1]:.9g} {value[i][2]:.9g} {stones}\n")
            cells = logits[i][boards[i] == 0]
            f.write(" ".join(f"{v:.9g}" for v in cells) + "\n")


if __name__ == "__main__":
    sys.exit(main())
