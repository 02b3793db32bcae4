// Full and incremental re-evaluation of a position after cells change.
#pragma once

struct TreeNode;

// Initial fill of fresh lists: scores (and classes, when present) of every cell, both signatures.
void evaluate_all(TreeNode& position);

// Brings a position up to date after cell (x, y) changed in any way (stone, block, take-back).
void apply_stone(int x, int y, TreeNode& position);

// Same for a stone just placed on an empty cell; re-scores one line per neighbour.
void apply_stone_in_node(int x, int y, TreeNode& position);

// Adjusts the scores of empty cell (cx, cy) for the one line (direction index) through the stone.
void rescore_cell_on_line(int cx, int cy, int sx, int sy, int direction, TreeNode& position);
