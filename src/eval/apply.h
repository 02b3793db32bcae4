// Full and incremental re-evaluation of a position after cells change, and the changes of a
// position that keep its evaluation current.
#pragma once

#include "types.h"

struct Position;

// Initial fill of fresh lists: scores (and classes, when present) of every cell, both signatures.
void evaluate_all(Position& position);

// Evaluates the board again from an empty one, stone by stone, as when the rule changed.
void evaluate_again(Position& position);

// Brings a position up to date after cell (x, y) changed in any way (stone, block, take-back).
void apply_stone(int x, int y, Position& position);

// Same for a stone just placed on an empty cell; re-scores one line per neighbour.
void apply_new_stone(int x, int y, Position& position);

// Whether a five wins can hang on the cell beyond it (an overline's sixth stone, caro's blocking
// end): under any rule but freestyle, a change at (x, y) also re-scores in full the empty cell
// just beyond each run of four or more stones of one side that starts next to (x, y), the only
// cells out of the change's reach whose five it can touch. apply_stone and apply_new_stone call it.
void score_five_away(int x, int y, Position& position);

// Adjusts the scores of empty cell (cx, cy) for the one line (direction index) through the stone.
void rescore_cell_on_line(int cx, int cy, int sx, int sy, int direction, Position& position);

// An empty board of the current size, evaluated, with the engine to move.
void make_empty_position(Position& position, bool with_threat_lists);

// Side (ENGINE_STONE or OPPONENT_STONE) moves on an empty cell: every cell within reach is
// scored again and the keys are refreshed, as for a change of the game's position.
void place_stone(Position& position, int x, int y, CellValue side);

// The same move by the search's lighter update (apply_new_stone), keys not refreshed: the
// game's place_stone keeps the positions below it from running out of keys.
void place_search_stone(Position& position, int x, int y, CellValue side);

// Empties an occupied cell; the side that moved last stays.
void remove_stone(Position& position, int x, int y);

// Marks an empty cell as taken by neither side; the side that moved last stays.
void block_cell(Position& position, int x, int y);
