#!/usr/bin/env python3
"""Trains the pattern network on the positions of positions.py and writes the engine's weights.

Prints, on the held-out games: the policy's top-1 agreement with the move played, the value's
log loss against the results (and its squared error against the teacher's evaluations where
there are some), next to the window-score prior's top-1 agreement when --baseline-program names
the program that measures it. Seeded: the same data, seed and steps give the same weights.
"""

import argparse
import os
import subprocess
import sys
import time

import numpy as np

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import pattern_net  # noqa: E402
import positions  # noqa: E402


def batch(torch, data, index, symmetry):
    boards, moves, _ = positions.boards_of(data, index)
    if symmetry:
        boards, moves = positions.symmetry_cells(boards, moves, symmetry)
    entries, on_board, empty = pattern_net.model_inputs(torch, boards)
    target_move = torch.from_numpy(moves[:, 1] * positions.MAX_SIDE + moves[:, 0])
    outcome = positions.outcome_of(data, index)
    teacher = data["position_teacher"][index]
    # Win, draw, loss: the result, mixed half and half with the teacher's chance where known.
    target = np.eye(3, dtype=np.float32)[outcome]
    known = teacher >= 0
    teacher_wdl = np.stack([teacher, np.zeros_like(teacher), 1 - teacher], axis=1)
    target[known] = 0.5 * target[known] + 0.5 * teacher_wdl[known]
    return (entries, on_board, empty), target_move, torch.from_numpy(target), outcome, teacher


def losses(torch, model, inputs, target_move, target_value):
    logits, value = model(*inputs)
    policy_loss = torch.nn.functional.cross_entropy(logits, target_move)
    value_loss = -(target_value * torch.log_softmax(value, dim=1)).sum(dim=1).mean()
    return policy_loss, value_loss, logits, value


def evaluate(torch, model, data, index, batch_size=2048):
    """Top-1 agreement, value log loss against the results, and the squared error of the win
    chance against the teacher's where it has one."""
    model.eval()
    hits = 0
    log_loss = 0.0
    squared = 0.0
    taught = 0
    with torch.no_grad():
        for start in range(0, len(index), batch_size):
            part = index[start:start + batch_size]
            inputs, target_move, _, outcome, teacher = batch(torch, data, part, 0)
            logits, value = model(*inputs)
            hits += int((logits.argmax(dim=1) == target_move).sum())
            log_probability = torch.log_softmax(value, dim=1).numpy()
            log_loss += float(-log_probability[np.arange(len(part)), outcome].sum())
            probability = np.exp(log_probability)
            chance = probability[:, 0] + 0.5 * probability[:, 1]
            known = teacher >= 0
            squared += float(((chance[known] - teacher[known]) ** 2).sum())
            taught += int(known.sum())
    model.train()
    n = max(len(index), 1)
    return hits / n, log_loss / n, squared / max(taught, 1), taught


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
    parser.add_argument("--seed", type=int, default=1)
    parser.add_argument("--threads", type=int, default=2)
    parser.add_argument("--minutes", type=float, default=0, help="stop after this long (0: none)")
    parser.add_argument("--baseline-program", help="the engine's heldout_agreement program")
    parser.add_argument("--heldout-text", help="held-out positions as text, for the baseline")
    args = parser.parse_args(argv)

    import torch
    torch.manual_seed(args.seed)
    torch.set_num_threads(args.threads)
    rng = np.random.default_rng(args.seed)
    data = dict(np.load(args.data))
    heldout = data["game_heldout"][data["position_game"]]
    train_index = np.nonzero(~heldout)[0]
    heldout_index = np.nonzero(heldout)[0]
    print(f"{len(train_index)} training positions, {len(heldout_index)} held out")

    model = pattern_net.make_model(torch)
    optimiser = torch.optim.Adam(model.parameters(), lr=args.lr)
    warmup = max(1, args.steps // 20)
    started = time.time()

    # Cosine decay over the steps, or over the time limit when that comes first: a run cut short
    # by the clock still ends on a small learning rate (and is then not reproducible).
    def rate(s):
        done = s / args.steps
        if args.minutes:
            done = max(done, (time.time() - started) / (args.minutes * 60))
        return min((s + 1) / warmup, 0.5 * (1 + np.cos(np.pi * min(done, 1.0))))

    schedule = torch.optim.lr_scheduler.LambdaLR(optimiser, rate)
    order = rng.permutation(train_index)
    cursor = 0
    running = [0.0, 0.0, 0]
    for step in range(1, args.steps + 1):
        if cursor + args.batch > len(order):
            order = rng.permutation(train_index)
            cursor = 0
        part = np.sort(order[cursor:cursor + args.batch])
        cursor += args.batch
        inputs, target_move, target_value, _, _ = batch(torch, data, part, int(rng.integers(8)))
        policy_loss, value_loss, _, _ = losses(torch, model, inputs, target_move, target_value)
        optimiser.zero_grad()
        (policy_loss + value_loss).backward()
        optimiser.step()
        schedule.step()
        running[0] += float(policy_loss)
        running[1] += float(value_loss)
        running[2] += 1
        if step % 200 == 0 or step == args.steps:
            elapsed = time.time() - started
            print(f"step {step}: policy loss {running[0] / running[2]:.3f}, value loss "
                  f"{running[1] / running[2]:.3f}, {elapsed:.0f} s", flush=True)
            running = [0.0, 0.0, 0]
        if args.minutes and time.time() - started > args.minutes * 60:
            print(f"stopped after {step} steps: time")
            break
    train_seconds = time.time() - started

    top1, log_loss, squared, taught = evaluate(torch, model, data, heldout_index)
    size = pattern_net.export(model, args.out)
    print(f"trained {train_seconds / 60:.1f} min; weights {args.out}: {size} bytes")
    print(f"held-out ({len(heldout_index)} positions): policy top-1 {top1:.4f}, value log loss "
          f"{log_loss:.4f} (results), value squared error {squared:.4f} against the teacher "
          f"({taught} positions)")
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
