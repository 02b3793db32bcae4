// The pattern network in the search (the guided search, the engine's default): one network state
// follows the search down from the root, the network gives a node its priors (and the moves the
// expansion left out) the first time the search stands on it, and values the leaves in place of
// playouts. Results that are known back up through the graph: a move that leaves the opponent
// lost wins, a node whose every move loses is lost. INFO design_search 1 plays the design's
// search instead (window-score priors, playouts).
#pragma once

#include <cstdint>

#include "rules/rules.h"
#include "types.h"

struct NetState;
struct TreeNode;

// Whether the search is the guided one: not asked for the design's, and the network's weights
// loaded. Under every rule: the weights are freestyle's, and the rule's fives and forbidden
// points come from the expansion and the entries the network weighs.
bool guided_search_active();

// The state follows the root's position. A descent's stones are placed on the state only when
// it is read (guide_node, guide_value), and guide_return goes back to the root without taking
// them off: the next descent keeps those it shares. guide_end takes every stone off.
void guide_begin(const TreeNode& root);
// The side to move at node plays the move of entry slot.
void guide_descend(const TreeNode& node, int slot);
void guide_return();
void guide_end();

// With the state at node's position: in the ordinary choice (no immediate win, no threat
// sequence, entries not narrowed on purpose) the network's likely moves join the entries, then
// every entry's prior becomes its share of the network's policy over the entries.
void guide_node(TreeNode* node);

// The state that follows the search, at the descent's position, for tests.
const NetState& guide_state();

// The network's value of the state's position, whose side to move is `to_move`: 0.0 .. 2.0 from
// the engine's side, as results are counted.
double guide_value(CellValue to_move);
