"""The pattern network: its line patterns, the torch model that is trained, the weight file the
engine embeds, and a numpy evaluator of that file that computes exactly what the engine does.

A cell's pattern in one direction is the cell itself (empty, own, other) and the 4 cells on each
side along the line: empty, own, other, or wall (off the board, a blocked cell, and everything
beyond either). A line read backwards is the same pattern, so a pattern and its mirror share one
entry of the codebook. Each direction's pattern looks up FEATURES numbers; a cell's features are
the sum of its four lookups and a bias. "Own" is the side to move's.

Value: the leaky features of all board cells, averaged, through two hidden layers to win, draw
and loss for the side to move. Policy: each empty cell's leaky features with a context from the
same average, through one hidden layer, to a logit.

A colour input (renju's set has one: there the rules differ by colour) adds a learned vector to
the value's average when black is to move, that is when the board holds an even number of
stones. The policy does not read it: the search already keeps black off its forbidden points.
"""

import struct

import numpy as np

FEATURES = 32
POLICY_HIDDEN = 16
VALUE_HIDDEN = 32
REACH = 4
EMPTY, OWN, OTHER, WALL = 0, 1, 2, 3
HALF_KEYS = 4 ** REACH
RAW_KEYS = 3 * HALF_KEYS * HALF_KEYS
DIRECTIONS = ((1, 0), (0, 1), (1, -1), (1, 1))  # (dx, dy), the engine's order
LEAK = 0.125
MAGIC = b"LXPNET01"
MAGIC_COLOUR = b"LXPNET02"  # the same, then the colour vector
# A value of its own widths: two hidden sizes and a colour flag in the header.
MAGIC_WIDE = b"LXPNET03"


def half_is_valid(half):
    """A side of a line: REACH digits from the nearest cell out; a wall only at the far end."""
    wall = False
    for k in range(REACH):
        digit = (half >> (2 * k)) & 3
        if wall and digit != WALL:
            return False
        wall = digit == WALL
    return True


def raw_key(center, forward, backward):
    """forward, backward: the two sides' digits as base-4 numbers, nearest cell lowest."""
    return (center * HALF_KEYS + backward) * HALF_KEYS + forward


def codebook_index():
    """raw key -> entry (-1 for keys no board makes); entries numbered by the smaller raw key of
    each mirror pair, in increasing order."""
    lookup = np.full(RAW_KEYS, -1, dtype=np.int32)
    entries = 0
    for center in range(3):
        for backward in range(HALF_KEYS):
            for forward in range(HALF_KEYS):
                if not (half_is_valid(forward) and half_is_valid(backward)):
                    continue
                key = raw_key(center, forward, backward)
                mirror = raw_key(center, backward, forward)
                if key <= mirror:
                    lookup[key] = entries
                    lookup[mirror] = entries
                    entries += 1
    return lookup, entries


CODEBOOK_INDEX, CODEBOOK_ENTRIES = codebook_index()


def pattern_keys(boards):
    """boards: int [n, 20, 20] ([y, x]; 0 empty, 1 own, 2 other, -1 off the board) ->
    raw keys [n, 4, 20, 20]; off-board cells get key 0."""
    n, height, width = boards.shape
    padded = np.full((n, height + 2 * REACH, width + 2 * REACH), WALL, dtype=np.int64)
    inner = boards.astype(np.int64)
    padded[:, REACH:REACH + height, REACH:REACH + width] = np.where(inner < 0, WALL, inner)
    keys = np.zeros((n, 4, height, width), dtype=np.int64)
    center = np.where(inner < 0, 0, inner)
    for d, (dx, dy) in enumerate(DIRECTIONS):
        forward = np.zeros((n, height, width), dtype=np.int64)
        backward = np.zeros((n, height, width), dtype=np.int64)
        for k in range(1, REACH + 1):
            f = padded[:, REACH + k * dy:REACH + k * dy + height, REACH + k * dx:REACH + k * dx + width]
            b = padded[:, REACH - k * dy:REACH - k * dy + height, REACH - k * dx:REACH - k * dx + width]
            forward += f << (2 * (k - 1))
            backward += b << (2 * (k - 1))
        keys[:, d] = raw_key(center, forward, backward)
    keys[:, :, :, :] *= (inner >= 0)[:, None]
    return keys


def leaky(x):
    return np.where(x > 0, x, x * LEAK)


def make_model(torch, colour=False, value_hidden=(VALUE_HIDDEN, VALUE_HIDDEN), pools=1):
    """pools 3: the value reads the board's average in three parts, the sums over the empty
    cells, the own stones and the other side's stones (each over all the cells), in place of the
    whole average."""
    nn = torch.nn
    hidden1, hidden2 = value_hidden
    assert pools == 1 or not colour, "a colour input goes with the whole average only"

    class PatternNet(nn.Module):
        def __init__(self):
            super().__init__()
            # Zero at first: a set started from one without it plays that set's moves.
            self.colour = nn.Parameter(torch.zeros(FEATURES)) if colour else None
            self.codebook = nn.Parameter(torch.randn(CODEBOOK_ENTRIES, FEATURES) * 0.05)
            self.feature_bias = nn.Parameter(torch.zeros(FEATURES))
            self.pools = pools
            self.value1 = nn.Linear(pools * FEATURES, hidden1)
            self.value2 = nn.Linear(hidden1, hidden2)
            self.value3 = nn.Linear(hidden2, 3)
            self.policy_cell = nn.Linear(FEATURES, POLICY_HIDDEN)
            self.policy_context = nn.Linear(FEATURES, POLICY_HIDDEN, bias=False)
            self.policy_out = nn.Linear(POLICY_HIDDEN, 1)
            self.act = nn.LeakyReLU(LEAK)

        def forward(self, entries, on_board, empty):
            """entries: long [n, 4, H, W] codebook entries; on_board, empty: bool [n, H, W].
            Returns policy logits [n, H*W] (-inf where no move) and value logits [n, 3]."""
            n, _, height, width = entries.shape
            # index_select: its backward is a plain index_add, much cheaper than an embedding's.
            looked_up = torch.index_select(self.codebook, 0, entries.reshape(-1))
            features = looked_up.view(n, 4, height, width, FEATURES).sum(dim=1) + self.feature_bias
            active = self.act(features) * on_board[..., None]
            cells = on_board.sum(dim=(1, 2)).clamp(min=1)[:, None]
            mean = active.sum(dim=(1, 2)) / cells
            seen = mean
            if self.pools == 3:
                kinds = [center_is(entries, k) & on_board for k in (EMPTY, OWN, OTHER)]
                seen = torch.cat([(active * k[..., None]).sum(dim=(1, 2)) / cells for k in kinds], 1)
            if self.colour is not None:
                stones = (on_board & ~empty).sum(dim=(1, 2))
                seen = seen + (stones % 2 == 0).float()[:, None] * self.colour
            value = self.value3(self.act(self.value2(self.act(self.value1(seen)))))
            context = self.policy_context(mean)[:, None, None, :]
            hidden = self.act(self.policy_cell(active) + context)
            logits = self.policy_out(hidden).squeeze(-1)
            logits = logits.masked_fill(~empty, float("-inf"))
            return logits.flatten(1), value

        def forward_cells(self, cells):
            """The same outputs from a batch of `cell_batch`: each distinct tuple of four entries
            is looked up and run through the policy's cell layer once, however many cells of the
            batch share it (most cells far from stones do)."""
            boards = cells["counts"].shape[0]
            looked_up = torch.index_select(self.codebook, 0, cells["tuples"].reshape(-1))
            features = looked_up.view(-1, 4, FEATURES).sum(dim=1) + self.feature_bias
            active = self.act(features)
            # index_select and index_add throughout: their backward passes are each other, far
            # cheaper than those of indexing with a tensor.
            total = torch.zeros(boards, FEATURES).index_add(
                0, cells["cell_board"], torch.index_select(active, 0, cells["cell_tuple"]))
            mean = total / cells["counts"][:, None]
            seen = mean
            if self.pools == 3:
                kinds = torch.zeros(boards * 3, FEATURES).index_add(
                    0, cells["cell_board"] * 3 + cells["cell_kind"],
                    torch.index_select(active, 0, cells["cell_tuple"]))
                seen = (kinds.view(boards, 3, FEATURES) /
                        cells["counts"][:, None, None]).reshape(boards, 3 * FEATURES)
            if self.colour is not None:
                seen = mean + cells["black"][:, None] * self.colour
            value = self.value3(self.act(self.value2(self.act(self.value1(seen)))))
            cell = self.policy_cell(active)
            context = self.policy_context(mean)
            hidden = self.act(torch.index_select(cell, 0, cells["move_tuple"]) +
                              torch.index_select(context, 0, cells["move_board"]))
            logit = (hidden @ self.policy_out.weight[0]) + self.policy_out.bias
            logits = torch.full((boards * CELLS,), float("-inf")).index_copy(
                0, cells["move_board"] * CELLS + cells["move_at"], logit)
            return logits.view(boards, CELLS), value

    return PatternNet()


def center_is(entries, state):
    """Whether each cell's centre (entries: long [n, 4, H, W]) is in the given state."""
    return torch_lookup(ENTRY_CENTER, entries[:, 0]) == state


def torch_lookup(table, index):
    import torch
    return torch.from_numpy(table)[index.clamp(min=0)]


CELLS = 20 * 20  # the policy's outputs: [y][x] on the largest board
TUPLE_BITS = 15  # an entry fits: CODEBOOK_ENTRIES < 2^15


def entry_centers():
    """entry -> the state of its centre cell (EMPTY, OWN, OTHER)."""
    centers = np.zeros(CODEBOOK_ENTRIES, dtype=np.int8)
    keys = np.nonzero(CODEBOOK_INDEX >= 0)[0]
    centers[CODEBOOK_INDEX[keys]] = keys >> (4 * REACH)
    return centers


ENTRY_CENTER = entry_centers()


def cell_tuples(boards):
    """boards as for pattern_keys -> each board cell's four entries, sorted (a cell's features
    are their sum, so the order does not matter) and packed into one uint64, listed board by
    board in [y][x] order over the cells on the board; and the number of such cells per board."""
    entries = np.sort(CODEBOOK_INDEX[pattern_keys(boards)], axis=1).astype(np.uint64)
    packed = entries[:, 0]
    for d in range(1, 4):
        packed = (packed << np.uint64(TUPLE_BITS)) | entries[:, d]
    on_board = boards >= 0
    return packed[on_board], on_board.sum(axis=(1, 2))


def cell_batch(torch, packed, counts, widths):
    """The inputs of forward_cells from the packed tuples of a batch of boards (concatenated
    board by board as cell_tuples lists them), their cell counts and their widths."""
    tuples, inverse = np.unique(packed, return_inverse=True)
    unpacked = np.empty((len(tuples), 4), dtype=np.int64)
    mask = np.uint64((1 << TUPLE_BITS) - 1)
    for d in range(4):
        unpacked[:, 3 - d] = ((tuples >> np.uint64(TUPLE_BITS * d)) & mask).astype(np.int64)
    boards = len(counts)
    cell_board = np.repeat(np.arange(boards), counts)
    first = np.cumsum(counts) - counts
    local = np.arange(len(packed)) - np.repeat(first, counts)
    width = np.repeat(widths, counts)
    at = (local // width) * 20 + local % width
    kind = ENTRY_CENTER[unpacked[inverse, 0]]
    empty = kind == EMPTY
    stones = np.bincount(cell_board, weights=~empty, minlength=boards)
    return {
        "black": torch.from_numpy((stones % 2 == 0).astype(np.float32)),
        "tuples": torch.from_numpy(unpacked),
        "cell_tuple": torch.from_numpy(inverse.astype(np.int64)),
        "cell_board": torch.from_numpy(cell_board),
        "cell_kind": torch.from_numpy(kind.astype(np.int64)),
        "counts": torch.from_numpy(np.asarray(counts, dtype=np.float32)),
        "move_tuple": torch.from_numpy(inverse[empty].astype(np.int64)),
        "move_board": torch.from_numpy(cell_board[empty]),
        "move_at": torch.from_numpy(at[empty].astype(np.int64)),
    }


def model_inputs(torch, boards):
    keys = pattern_keys(boards)
    entries = torch.from_numpy(CODEBOOK_INDEX[keys].clip(min=0).astype(np.int64))
    on_board = torch.from_numpy(boards >= 0)
    empty = torch.from_numpy(boards == 0)
    return entries, on_board, empty


# The weight file, little-endian: MAGIC, then int32 FEATURES, POLICY_HIDDEN, VALUE_HIDDEN,
# CODEBOOK_ENTRIES, the quantisation shift s; int16 codebook [entries][FEATURES] and bias
# [FEATURES], both times 2^s; then float32 value1 weight [VALUE_HIDDEN][FEATURES] and bias,
# value2 weight and bias, value3 weight [3][VALUE_HIDDEN] and bias, policy_cell weight
# [POLICY_HIDDEN][FEATURES] and bias, policy_context weight, policy_out weight and bias. A model
# with a colour input writes MAGIC_COLOUR and then its float32 colour [FEATURES]. A value of other
# widths, or one that reads three pools, writes MAGIC_WIDE, and int32 FEATURES, POLICY_HIDDEN, the
# value's inputs (FEATURES, or 3 * FEATURES for three pools), its two hidden widths,
# CODEBOOK_ENTRIES, s and 1 with a colour (0 without) in place of the header; the rest as before.
def export(model, path):
    state = {k: v.detach().cpu().numpy().astype(np.float64) for k, v in model.state_dict().items()}
    codebook = state["codebook"]
    bias = state["feature_bias"]
    # The int16 sum of four entries and the bias must not overflow.
    bound = 4 * np.abs(codebook).max() + np.abs(bias).max()
    shift = int(np.floor(np.log2(32767 / bound)))
    shift = min(shift, 14)
    scale = float(1 << shift)
    colour = "colour" in state
    hidden1, inputs = state["value1.weight"].shape
    hidden2 = state["value2.weight"].shape[0]
    if (inputs, hidden1, hidden2) == (FEATURES, VALUE_HIDDEN, VALUE_HIDDEN):
        blob = bytearray(MAGIC_COLOUR if colour else MAGIC)
        blob += struct.pack("<5i", FEATURES, POLICY_HIDDEN, VALUE_HIDDEN, CODEBOOK_ENTRIES, shift)
    else:
        blob = bytearray(MAGIC_WIDE)
        blob += struct.pack("<8i", FEATURES, POLICY_HIDDEN, inputs, hidden1, hidden2,
                            CODEBOOK_ENTRIES, shift, int(colour))
    blob += np.round(codebook * scale).astype("<i2").tobytes()
    blob += np.round(bias * scale).astype("<i2").tobytes()
    for name in ("value1.weight", "value1.bias", "value2.weight", "value2.bias", "value3.weight",
                 "value3.bias", "policy_cell.weight", "policy_cell.bias",
                 "policy_context.weight", "policy_out.weight", "policy_out.bias"):
        blob += state[name].astype("<f4").tobytes()
    if colour:
        blob += state["colour"].astype("<f4").tobytes()
    with open(path, "wb") as f:
        f.write(bytes(blob))
    return len(blob)


def load(path):
    """The weight file as a dict of numpy arrays (as the engine reads it); "colour" is zero in a
    file without one."""
    with open(path, "rb") as f:
        blob = f.read()
    assert blob[:8] in (MAGIC, MAGIC_COLOUR, MAGIC_WIDE), "not a pattern network file"
    if blob[:8] == MAGIC_WIDE:
        features, policy_hidden, inputs, hidden1, hidden2, entries, shift, colour = (
            struct.unpack_from("<8i", blob, 8))
        offset = 40
    else:
        features, policy_hidden, hidden1, entries, shift = struct.unpack_from("<5i", blob, 8)
        hidden2 = hidden1
        inputs = features
        colour = blob[:8] == MAGIC_COLOUR
        offset = 28
    weights = {"shift": shift}

    def take(name, dtype, shape):
        nonlocal offset
        count = int(np.prod(shape))
        weights[name] = np.frombuffer(blob, dtype=dtype, count=count, offset=offset).reshape(shape)
        offset += count * np.dtype(dtype).itemsize

    take("codebook", "<i2", (entries, features))
    take("bias", "<i2", (features,))
    take("value1.weight", "<f4", (hidden1, inputs))
    take("value1.bias", "<f4", (hidden1,))
    take("value2.weight", "<f4", (hidden2, hidden1))
    take("value2.bias", "<f4", (hidden2,))
    take("value3.weight", "<f4", (3, hidden2))
    take("value3.bias", "<f4", (3,))
    take("policy_cell.weight", "<f4", (policy_hidden, features))
    take("policy_cell.bias", "<f4", (policy_hidden,))
    take("policy_context.weight", "<f4", (policy_hidden, features))
    take("policy_out.weight", "<f4", (1, policy_hidden))
    take("policy_out.bias", "<f4", (1,))
    if colour:
        take("colour", "<f4", (features,))
    else:
        weights["colour"] = np.zeros(features, dtype="<f4")
    assert offset == len(blob), "weight file of the wrong length"
    return weights


def start_from(torch, model, weights):
    """Sets the model's parameters to a weight file's (as load gives it), the codebook and bias
    back from their integers: training a rule's weights starts from freestyle's. A value of
    other inputs or widths than the file's keeps its initial weights, all its layers, so that
    only the codebook and policy are the file's; returns the names of those kept."""
    scale = float(1 << weights["shift"])
    names = {"codebook": weights["codebook"] / scale, "feature_bias": weights["bias"] / scale}
    names.update({k: v for k, v in weights.items() if "." in k or k == "colour"})
    shapes = {name: tuple(p.shape) for name, p in model.named_parameters()}
    other_value = any(np.shape(names[name]) != shape for name, shape in shapes.items()
                      if name.startswith("value"))
    fresh = []
    with torch.no_grad():
        for name, parameter in model.named_parameters():
            if other_value and name.startswith("value"):
                fresh.append(name)
                continue
            parameter.copy_(torch.from_numpy(np.array(names[name], dtype=np.float32)))
    return fresh


def evaluate_file_weights(weights, boards):
    """What the engine computes from the weight file: integer features, then the heads in
    double precision. Returns policy logits [n, 20, 20] (-inf where no move) and the value's
    win, draw, loss probabilities [n, 3]."""
    keys = pattern_keys(boards)
    entries = CODEBOOK_INDEX[keys].clip(min=0)
    features = weights["codebook"].astype(np.int32)[entries].sum(axis=1) + weights["bias"]
    # Integer leaky: an arithmetic shift, as the engine does it.
    active = np.where(features > 0, features, features >> 3)
    on_board = boards >= 0
    active = active * on_board[..., None]
    scale = float(1 << weights["shift"])
    cells = on_board.sum(axis=(1, 2))[:, None]
    mean = active.sum(axis=(1, 2)).astype(np.float64) / (scale * cells)
    black = (boards > 0).sum(axis=(1, 2)) % 2 == 0
    seen = mean + black[:, None] * weights["colour"].astype(np.float64)
    if weights["value1.weight"].shape[1] == 3 * FEATURES:
        seen = np.concatenate([(active * (boards == k)[..., None]).sum(axis=(1, 2)) /
                               (scale * cells) for k in (EMPTY, OWN, OTHER)], axis=1)
    w = {k: v.astype(np.float64) for k, v in weights.items() if k != "shift"}
    h = leaky(seen @ w["value1.weight"].T + w["value1.bias"])
    h = leaky(h @ w["value2.weight"].T + w["value2.bias"])
    value = h @ w["value3.weight"].T + w["value3.bias"]
    value = np.exp(value - value.max(axis=1, keepdims=True))
    value /= value.sum(axis=1, keepdims=True)
    context = mean @ w["policy_context.weight"].T
    cell = active.astype(np.float64) / scale
    hidden = leaky(cell @ w["policy_cell.weight"].T + w["policy_cell.bias"] + context[:, None, None])
    logits = (hidden @ w["policy_out.weight"].T)[..., 0] + w["policy_out.bias"][0]
    logits = np.where(boards == 0, logits, -np.inf)
    return logits, value
