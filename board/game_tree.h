// The game as a tree of moves. A move played where the game already goes on begins a variation
// beside the move there, and the old line stays. Of the moves after the same one the first
// continues the main line; the main line follows first moves from the empty board.
#pragma once

#include <optional>
#include <vector>

#include "manager/engine_output.h"
#include "rules.h"

namespace board {

enum class MoveBy { GIVEN, PERSON, ENGINE };  // GIVEN: from a starting position or a file

// What the engine last said about a move: the thinking that chose it, or an analysis of the
// position after it.
enum class ReportKind { NONE, MOVE, ANALYSIS };

// One move of the tree. Node 0 is the empty board before the first move: its stone is unused.
// A removed node is unlinked from its parent and never used again; ids stay valid.
struct TreeMove {
  Stone stone;
  MoveBy by = MoveBy::GIVEN;
  int parent = -1;
  std::vector<int> children;  // the main continuation first
  bool removed = false;
  std::optional<double> black_winrate;  // black's chance after the move, as the engine judged it
  ThinkingReport report;
  ReportKind report_kind = ReportKind::NONE;
  // The referee's own verdict on the position after the move, worked out once when first asked.
  bool judged = false;
  std::optional<ProvenResult> proven;
};

constexpr int ROOT = 0;

// The tree and the line the page shows through it: line[i] is the node of move i + 1. The line
// always runs on to the end of its last move's main continuation.
struct GameTree {
  std::vector<TreeMove> nodes = std::vector<TreeMove>(1);
  std::vector<int> line;
};

// An empty tree.
void clear_tree(GameTree& tree);
// The move after parent at cell, made (last among its siblings) when there is none; its id.
int add_move(GameTree& tree, int parent, const Stone& stone, MoveBy by);
// The node after the first count moves of the line; ROOT for none.
int node_at(const GameTree& tree, std::size_t count);
// Whether node is a move of the tree that was not removed.
bool is_move(const GameTree& tree, int node);
// The number of moves from the empty board to node.
std::size_t depth_of(const GameTree& tree, int node);
// Makes the line the moves to node, then node's main continuation.
void follow(GameTree& tree, int node);
// How many of the line's first moves are the main line's.
std::size_t main_moves(const GameTree& tree);
// The index in the line of the first move of the innermost variation the line is in; none on the
// main line.
std::optional<std::size_t> variation_start(const GameTree& tree);
// Puts node first among the moves after its parent: its line becomes the continuation there.
void promote(GameTree& tree, int node);
// Removes node and every move after it.
void remove_moves(GameTree& tree, int node);

}  // namespace board
