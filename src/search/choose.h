// Move choice after the search.
#pragma once

struct TreeNode;

// The move to play from root: the centre of an empty board; the most visited root move once the
// root has more than 100 visits per ChildEntry; else the best-scored entry (lowest slot among
// equals). Returns -1 on a full board (x, y untouched), 1 when the cell completes five for the
// engine, 0 otherwise.
int choose_move(const TreeNode& root, int& x, int& y);
