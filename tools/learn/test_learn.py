"""Tests of the training tools on a tiny data set made here."""

import contextlib
import io
import lzma
import os
import sys
import tempfile
import unittest

import numpy as np

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import pattern_net  # noqa: E402
import positions  # noqa: E402
import train  # noqa: E402

# Two 15x15 games and one 9x9 game; the first two open with 3 and 4 random stones.
GAMES = """15 15 B 7,7 8,8 7,8 8,7 7,9 7,6 7,10 7,11 7,5 3,3 7,4
15 15 W 1,1 2,2 1,2 3,3 14,14 4,4 13,13 5,5 0,14 6,6
9 9 D 4,4 4,5 5,5
"""
OPENINGS = "3\n4\n0\n"
# A labelled game that black (the first player) wins with 9,9; the evaluations are the side's
# that moved last, as the shared files have them: the winning move's position carries -M1.
LABELLED = """15 15 1 -120 6,6 5,5 0,0
15 15 0 300 0,1 5,5 0,0 6,6
15 15 1 -M5 7,7 5,5 0,0 6,6 0,1
15 15 0 M4 0,2 5,5 0,0 6,6 0,1 7,7
15 15 1 -M3 8,8 5,5 0,0 6,6 0,1 7,7 0,2
15 15 0 M2 0,3 5,5 0,0 6,6 0,1 7,7 0,2 8,8
15 15 1 -M1 9,9 5,5 0,0 6,6 0,1 7,7 0,2 8,8 0,3
"""


def make_data(folder):
    games = os.path.join(folder, "games.txt")
    openings = os.path.join(folder, "games.opening-len.txt")
    labelled = os.path.join(folder, "labelled.txt.xz")
    with open(games, "w") as f:
        f.write(GAMES)
    with open(openings, "w") as f:
        f.write(OPENINGS)
    with lzma.open(labelled, "wt") as f:
        f.write(LABELLED)
    out = os.path.join(folder, "positions.npz")
    text = os.path.join(folder, "heldout.txt")
    with contextlib.redirect_stdout(io.StringIO()) as printed:
        positions.main(["--games", f"{games}:0:{openings}", "--labelled", f"{labelled}:0",
                        "--games", f"{games}:4", "--skip", "1", "--out", out,
                        "--heldout-fraction", "0.5", "--seed", "3", "--heldout-text", text])
    return out, text, printed.getvalue()


class PositionsTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.folder = tempfile.TemporaryDirectory()
        cls.path, cls.text, cls.printed = make_data(cls.folder.name)
        cls.data = dict(np.load(cls.path))

    @classmethod
    def tearDownClass(cls):
        cls.folder.cleanup()

    def test_positions_skip_openings_and_carry_rules_and_teachers(self):
        d = self.data
        # Games: 3 with openings, 3 again with one stone skipped and rule 4, the labelled one.
        self.assertEqual(list(d["game_rule"]), [0, 0, 0, 4, 4, 4, 0])
        per_game = np.bincount(d["position_game"], minlength=7)
        self.assertEqual(list(per_game), [11 - 3, 10 - 4, 3, 10, 9, 2, 7])
        self.assertEqual(d["position_ply"][d["position_game"] == 0].min(), 3)
        self.assertIn("negated", self.printed)
        teacher = d["position_teacher"][d["position_game"] == 6]
        # Negated: -120 is +120 for the side to move; -M5 a proven win for it.
        self.assertAlmostEqual(teacher[0], 1 / (1 + np.exp(-120 / positions.TEACHER_SCALE)), 5)
        self.assertAlmostEqual(teacher[1], 1 / (1 + np.exp(300 / positions.TEACHER_SCALE)), 5)
        self.assertEqual(list(teacher[2:]), [1.0, 0.0, 1.0, 0.0, 1.0])
        self.assertTrue((d["position_teacher"][d["position_game"] != 6] == -1).all())
        self.assertEqual(d["game_result"][6], positions.RESULT_FIRST)
        # Each game knows the file it came from, for figures by source.
        self.assertEqual(list(d["file_name"]), ["games", "games", "labelled"])
        self.assertEqual(list(d["game_file"]), [0, 0, 0, 1, 1, 1, 2])

    def test_boards_moves_and_outcomes_follow_the_side_to_move(self):
        d = self.data
        index = np.nonzero((d["position_game"] == 0) & (d["position_ply"] == 4))[0]
        boards, moves, mover = positions.boards_of(d, index)
        # After 7,7 8,8 7,8 8,7 the first player is to move: its stones are "own".
        self.assertEqual(mover[0], 0)
        self.assertEqual(boards[0, 7, 7], 1)
        self.assertEqual(boards[0, 8, 8], 2)
        self.assertEqual(boards[0, 8, 7], 1)
        self.assertEqual((boards[0] > 0).sum(), 4)
        self.assertEqual(tuple(moves[0]), (7, 9))
        self.assertTrue((boards[0, 15:, :] == -1).all() and (boards[0, :, 15:] == -1).all())
        self.assertEqual(positions.outcome_of(d, index)[0], 0)  # black won
        index = np.nonzero((d["position_game"] == 0) & (d["position_ply"] == 5))[0]
        self.assertEqual(positions.outcome_of(d, index)[0], 2)
        draw = np.nonzero(d["position_game"] == 2)[0]
        self.assertTrue((positions.outcome_of(d, draw) == 1).all())

    def test_heldout_is_split_by_game(self):
        d = self.data
        heldout = d["game_heldout"]
        self.assertTrue(heldout.any() and not heldout.all())
        with open(self.text) as f:
            lines = f.read().splitlines()
        self.assertEqual(len(lines), int(heldout[d["position_game"]].sum()))
        for line in lines:
            fields = line.split()
            stones = [tuple(map(int, s.split(","))) for s in fields[5:]]
            self.assertNotIn(tuple(map(int, fields[4].split(","))), stones)

    def test_the_eight_symmetries_move_stones_and_moves_together(self):
        d = self.data
        index = np.arange(len(d["position_game"]))
        boards, moves, _ = positions.boards_of(d, index)
        seen = set()
        for s in range(8):
            b, m = positions.symmetry_cells(boards, moves, s)
            self.assertTrue(((b > 0).sum(axis=(1, 2)) == (boards > 0).sum(axis=(1, 2))).all())
            self.assertTrue(((b < 0) == (boards < 0)).all())  # square boards keep their cells
            self.assertTrue((b[np.arange(len(m)), m[:, 1], m[:, 0]] == 0).all())
            seen.add(b[0].tobytes())
        self.assertEqual(len(seen), 8)


class PatternNetTest(unittest.TestCase):
    def test_codebook_pairs_mirrors_and_counts_every_pattern_a_board_makes(self):
        self.assertEqual(pattern_net.CODEBOOK_ENTRIES, 22143)
        rng = np.random.default_rng(5)
        boards = rng.integers(0, 3, size=(4, 20, 20)).astype(np.int8)
        boards[1, 9:, :] = -1
        boards[2, :, 12:] = -1
        keys = pattern_net.pattern_keys(boards)
        entries = pattern_net.CODEBOOK_INDEX[keys[np.broadcast_to(boards[:, None] >= 0, keys.shape)]]
        self.assertTrue((entries >= 0).all())
        # A board read backwards along every line (a half turn) looks up the same entries.
        turned = boards[:, ::-1, ::-1].copy()
        for b in (0,):
            a = pattern_net.CODEBOOK_INDEX[pattern_net.pattern_keys(boards[b:b + 1])]
            t = pattern_net.CODEBOOK_INDEX[pattern_net.pattern_keys(turned[b:b + 1])]
            self.assertTrue((a[0][:, ::-1, ::-1] == t[0]).all())

    def test_the_weight_file_computes_what_the_model_does(self):
        import torch
        rng = np.random.default_rng(1)
        boards = rng.choice([0, 0, 0, 1, 2], size=(3, 20, 20)).astype(np.int8)
        boards[2, 15:, :] = -1
        boards[2, :, 15:] = -1
        boards[1, 3:9, 3:9] = 1  # a crowd of own stones, for the pools to tell apart
        # The value's usual widths keep the first format; others, with a colour or without, and
        # three pools write theirs into the header.
        for widths, colour, pools, magic in (((32, 32), False, 1, pattern_net.MAGIC),
                                             ((48, 24), False, 1, pattern_net.MAGIC_WIDE),
                                             ((40, 72), True, 1, pattern_net.MAGIC_WIDE),
                                             ((24, 16), False, 3, pattern_net.MAGIC_WIDE)):
            with self.subTest(widths=widths, colour=colour, pools=pools):
                torch.manual_seed(0)
                model = pattern_net.make_model(torch, colour=colour, value_hidden=widths,
                                               pools=pools)
                with torch.no_grad():
                    for p in model.parameters():
                        p.add_(torch.randn_like(p) * 0.2)
                with tempfile.TemporaryDirectory() as folder:
                    path = os.path.join(folder, "net.bin")
                    pattern_net.export(model, path)
                    with open(path, "rb") as f:
                        self.assertEqual(f.read(8), magic)
                    weights = pattern_net.load(path)
                    logits, value = pattern_net.evaluate_file_weights(weights, boards)
                with torch.no_grad():
                    model_logits, model_value = model(*pattern_net.model_inputs(torch, boards))
                model_value = torch.softmax(model_value, dim=1).numpy()
                model_logits = model_logits.numpy().reshape(logits.shape)
                empty = boards == 0
                # Only the codebook's rounding to integers separates them.
                np.testing.assert_allclose(value, model_value, atol=2e-3)
                np.testing.assert_allclose(logits[empty], model_logits[empty], atol=2e-2)
                self.assertTrue(np.isneginf(logits[~empty]).all())


class ColourTest(unittest.TestCase):
    def test_the_colour_input_moves_the_value_of_black_to_move_boards_only_and_survives_the_file(self):
        import torch
        plain = perturbed_model(torch, 9)
        coloured = pattern_net.make_model(torch, colour=True)
        coloured.load_state_dict(plain.state_dict(), strict=False)
        with torch.no_grad():
            coloured.colour.copy_(torch.linspace(-1, 1, pattern_net.FEATURES))
        boards = mixed_boards(10)
        black = (boards > 0).sum(axis=(1, 2)) % 2 == 0
        self.assertTrue(black.any() and not black.all())
        cells = cells_of(torch, boards)
        with torch.no_grad():
            plain_logits, plain_value = plain.forward_cells(cells)
            cell_logits, cell_value = coloured.forward_cells(cells)
            logits, value = coloured(*pattern_net.model_inputs(torch, boards))
        same = np.isclose(cell_value.numpy(), plain_value.numpy(), atol=1e-6).all(axis=1)
        self.assertEqual(list(same), list(~black))
        np.testing.assert_array_equal(cell_logits.numpy(), plain_logits.numpy())
        np.testing.assert_allclose(cell_value.numpy(), value.numpy(), rtol=1e-5, atol=1e-5)
        empty = (boards == 0).reshape(len(boards), -1)
        np.testing.assert_allclose(cell_logits.numpy()[empty], logits.numpy()[empty], rtol=1e-5,
                                   atol=1e-5)
        with tempfile.TemporaryDirectory() as folder:
            first, second = os.path.join(folder, "first.bin"), os.path.join(folder, "second.bin")
            pattern_net.export(coloured, first)
            weights = pattern_net.load(first)
            file_logits, file_value = pattern_net.evaluate_file_weights(weights, boards)
            np.testing.assert_allclose(file_value, torch.softmax(value, dim=1).numpy(), atol=2e-3)
            np.testing.assert_allclose(file_logits.reshape(len(boards), -1)[empty],
                                       logits.numpy()[empty], atol=2e-2)
            # Started from a file without the input, the colour is zero: freestyle's moves.
            pattern_net.export(plain, second)
            started = pattern_net.make_model(torch, colour=True)
            pattern_net.start_from(torch, started, pattern_net.load(second))
            self.assertEqual(float(started.colour.abs().sum()), 0.0)


class StartTest(unittest.TestCase):
    def test_a_model_started_from_a_weight_file_writes_that_file_again(self):
        import torch
        with tempfile.TemporaryDirectory() as folder:
            first, second = os.path.join(folder, "first.bin"), os.path.join(folder, "second.bin")
            pattern_net.export(perturbed_model(torch, 8), first)
            model = pattern_net.make_model(torch)
            pattern_net.start_from(torch, model, pattern_net.load(first))
            pattern_net.export(model, second)
            with open(first, "rb") as a, open(second, "rb") as b:
                self.assertEqual(a.read(), b.read())

    def test_a_value_of_other_widths_starts_afresh_and_the_rest_from_the_file(self):
        import torch
        with tempfile.TemporaryDirectory() as folder:
            first = os.path.join(folder, "first.bin")
            pattern_net.export(perturbed_model(torch, 8), first)
            weights = pattern_net.load(first)
            torch.manual_seed(4)
            model = pattern_net.make_model(torch, value_hidden=(64, 16))
            initial = model.value3.weight.detach().clone()
            fresh = pattern_net.start_from(torch, model, weights)
        self.assertEqual(fresh, ["value1.weight", "value1.bias", "value2.weight", "value2.bias",
                                 "value3.weight", "value3.bias"])
        self.assertTrue(torch.equal(model.value3.weight, initial))
        # value3's bias has three outputs at any width, but it belongs to the fresh value.
        self.assertFalse(np.array_equal(model.value3.bias.detach().numpy(), weights["value3.bias"]))
        np.testing.assert_array_equal(model.policy_cell.weight.detach().numpy(),
                                      weights["policy_cell.weight"])


def perturbed_model(torch, seed):
    torch.manual_seed(seed)
    model = pattern_net.make_model(torch)
    with torch.no_grad():
        for p in model.parameters():
            p.add_(torch.randn_like(p) * 0.2)
    return model


def mixed_boards(seed):
    """Boards of 20x20, 15x15 and 9x9, some nearly empty, some crowded."""
    rng = np.random.default_rng(seed)
    boards = np.zeros((6, 20, 20), dtype=np.int8)
    for i, (size, fill) in enumerate([(20, 0.05), (15, 0.3), (9, 0.6), (20, 0.5), (15, 0.02),
                                      (20, 0.0)]):
        boards[i] = -1
        board = rng.choice([0, 1, 2], size=(size, size), p=[1 - fill, fill / 2, fill / 2])
        boards[i, :size, :size] = board
    return boards


def cells_of(torch, boards):
    packed, counts = pattern_net.cell_tuples(boards)
    widths = (boards[:, 0, :] >= 0).sum(axis=1)
    return pattern_net.cell_batch(torch, packed, counts, widths)


class CellBatchTest(unittest.TestCase):
    def test_distinct_tuples_give_the_outputs_of_the_whole_boards(self):
        import torch
        model = perturbed_model(torch, 2)
        boards = mixed_boards(3)
        cells = cells_of(torch, boards)
        with torch.no_grad():
            logits, value = model(*pattern_net.model_inputs(torch, boards))
            cell_logits, cell_value = model.forward_cells(cells)
        np.testing.assert_allclose(cell_value.numpy(), value.numpy(), rtol=1e-5, atol=1e-5)
        empty = (boards == 0).reshape(len(boards), -1)
        self.assertTrue(np.isneginf(cell_logits.numpy()[~empty]).all())
        np.testing.assert_allclose(cell_logits.numpy()[empty], logits.numpy()[empty], rtol=1e-5,
                                   atol=1e-5)

    def test_the_eight_symmetries_give_the_same_value_and_the_moved_policy(self):
        # Why training draws no symmetry: the network cannot tell the transformed boards apart.
        import torch
        model = perturbed_model(torch, 4)
        boards = mixed_boards(5)
        rng = np.random.default_rng(6)
        empties = [np.argwhere(b == 0) for b in boards]
        moves = np.array([e[rng.integers(len(e))][::-1] for e in empties])  # (x, y)
        with torch.no_grad():
            first_logits, first_value = model.forward_cells(cells_of(torch, boards))
        first_move = first_logits.numpy()[np.arange(len(boards)), moves[:, 1] * 20 + moves[:, 0]]
        for s in range(1, 8):
            turned, turned_moves = positions.symmetry_cells(boards, moves, s)
            with torch.no_grad():
                logits, value = model.forward_cells(cells_of(torch, turned))
            at = turned_moves[:, 1] * 20 + turned_moves[:, 0]
            np.testing.assert_allclose(value.numpy(), first_value.numpy(), rtol=1e-5, atol=1e-6)
            np.testing.assert_allclose(logits.numpy()[np.arange(len(boards)), at], first_move,
                                       rtol=1e-5, atol=1e-5)


class TrainTest(unittest.TestCase):
    def test_a_short_run_reports_held_out_figures_and_writes_weights_and_fixture(self):
        with tempfile.TemporaryDirectory() as folder:
            data, _, _ = make_data(folder)
            weights = os.path.join(folder, "net.bin")
            fixture = os.path.join(folder, "fixture.txt")
            import torch
            today = os.path.join(folder, "today.bin")
            pattern_net.export(perturbed_model(torch, 7), today)
            with contextlib.redirect_stdout(io.StringIO()) as printed:
                train.main(["--data", data, "--out", weights, "--fixture", fixture, "--steps",
                            "3", "--batch", "8", "--threads", "1", "--compare", today])
            self.assertRegex(printed.getvalue(), r"policy top-1 [01]\.\d{4}, value log loss \d")
            # Both weight files on each source that has held-out games; the squared error only
            # where the source has a teacher.
            by_source = printed.getvalue().split("held-out by source")[1]
            figures = r"[01]\.\d{4} / \d+\.\d{4} / \d+\.\d{4} / "
            self.assertRegex(by_source, rf"labelled: \d+; new {figures}\d\.\d{{4}}; "
                             rf"today.bin {figures}\d\.\d{{4}}")
            self.assertRegex(by_source, rf"games: \d+; new {figures}-;")
            self.assertEqual(pattern_net.load(weights)["codebook"].shape,
                             (pattern_net.CODEBOOK_ENTRIES, pattern_net.FEATURES))
            with open(fixture) as f:
                lines = f.read().splitlines()
            self.assertEqual(len(lines) % 2, 0)
            first = lines[0].split()
            self.assertAlmostEqual(sum(map(float, first[2:5])), 1.0, places=5)
            stones = len(first) - 5
            size = int(first[0]) * int(first[1])
            self.assertEqual(len(lines[1].split()), size - stones)

    def test_frozen_parameters_leave_the_run_as_they_started(self):
        import torch
        with tempfile.TemporaryDirectory() as folder:
            data, _, _ = make_data(folder)
            start, out = os.path.join(folder, "start.bin"), os.path.join(folder, "out.bin")
            pattern_net.export(perturbed_model(torch, 11), start)
            with contextlib.redirect_stdout(io.StringIO()):
                train.main(["--data", data, "--out", out, "--start", start, "--steps", "3",
                            "--batch", "8", "--threads", "1", "--lr", "0.1", "--colour",
                            "--freeze", "codebook", "--freeze", "feature_bias",
                            "--freeze", "policy"])
            before, after = pattern_net.load(start), pattern_net.load(out)
        for name in ("codebook", "bias", "policy_cell.weight", "policy_out.bias"):
            np.testing.assert_array_equal(after[name], before[name], err_msg=name)
        self.assertFalse(np.array_equal(after["value1.weight"], before["value1.weight"]))
        self.assertFalse(np.array_equal(after["colour"], before["colour"]))

    def test_weighing_a_source_draws_its_positions_that_many_times_as_often(self):
        with tempfile.TemporaryDirectory() as folder:
            data = dict(np.load(make_data(folder)[0]))
        index = np.arange(len(data["position_game"]))
        labelled = data["game_file"][data["position_game"]] == 2
        rng = np.random.default_rng(0)
        weighed = train.weigh_sources(data, index, ["labelled=3", "games=0"], rng)
        self.assertEqual(sorted(weighed), sorted(np.repeat(index[labelled], 3)))
        half = train.weigh_sources(data, index, ["labelled=0.5"], rng)
        self.assertTrue(set(index[~labelled]) <= set(half))
        self.assertLess(len(half), len(index))
        with self.assertRaises(SystemExit):
            train.weigh_sources(data, index, ["nowhere=2"], rng)


if __name__ == "__main__":
    unittest.main()
