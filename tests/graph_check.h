// From-scratch cross-check of the search graph below a root: links, node count and map.
#pragma once

#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "search/node.h"
#include "types.h"

// Returns "" when the graph below root, a node of graph, is sound, else a description of the first
// fault found:
// - every live node is reachable from root (node_count equals the reachable nodes plus
//   other_live_nodes, the nodes a test holds outside the graph);
// - children only below child_count, distinct, each child lists the node exactly once among its
//   parent_count parents, every parent is a reachable node holding it exactly once, and nothing
//   beyond parent_count; the root has no parent;
// - each child is its parent's position plus the slot's stone of the other side;
// - the map holds every reachable node below the root exactly once, the root at most once and
//   nothing else, each under its current engine signature;
// - each signature is the sum of the board's scores that count.
inline std::string graph_fault(const SearchGraph& graph, const TreeNode* root,
                               int32_t other_live_nodes = 0) {
  auto pos = [](const TreeNode* node) -> const Position& { return *node->position; };
  auto where = [&pos](const TreeNode* node) {
    return " (node with " + std::to_string(pos(node).stone_count) + " stones)";
  };
  std::set<const TreeNode*> live;
  std::vector<const TreeNode*> stack{root};
  live.insert(root);
  while (!stack.empty()) {
    const TreeNode* node = stack.back();
    stack.pop_back();
    for (int i = 0; i < node->child_count; ++i) {
      const TreeNode* child = node->children[i];
      if (child != nullptr && live.insert(child).second) stack.push_back(child);
    }
  }
  if (graph.node_count != static_cast<int32_t>(live.size()) + other_live_nodes) {
    return "node_count " + std::to_string(graph.node_count) + " but " +
           std::to_string(live.size()) + " reachable nodes and " +
           std::to_string(other_live_nodes) + " held apart";
  }
  if (root->parent_count != 0) return "the root has parents";

  for (const TreeNode* node : live) {
    if (node->child_count < 0 || node->child_count > MAX_CHILDREN)
      return "bad child_count" + where(node);
    if (node->parent_count < 0 || node->parent_count > MAX_PARENTS)
      return "bad parent_count" + where(node);
    if (!pos(node).has_threat_lists) return "graph node without threat lists" + where(node);
    for (int i = node->child_count; i < MAX_CHILDREN; ++i) {
      if (node->children[i] != nullptr) return "child beyond child_count" + where(node);
    }
    for (int p = node->parent_count; p < MAX_PARENTS; ++p) {
      if (node->parents[p] != nullptr) return "parent beyond parent_count" + where(node);
    }
    for (int i = 0; i < node->child_count; ++i) {
      const TreeNode* child = node->children[i];
      if (child == nullptr) continue;
      for (int j = 0; j < i; ++j) {
        if (node->children[j] == child) return "one child in two slots" + where(node);
      }
      int links = 0;
      for (int p = 0; p < child->parent_count; ++p) links += child->parents[p] == node;
      if (links != 1)
        return "child lists its parent " + std::to_string(links) + " times" + where(node);
      // The child is the position after the slot's move.
      const int x = move_x(node->entries[i].move);
      const int y = move_y(node->entries[i].move);
      if (pos(child).last_mover != other_side(pos(node).last_mover))
        return "child of the wrong side" + where(node);
      if (pos(child).stone_count != pos(node).stone_count + 1)
        return "child stone count" + where(node);
      for (int cx = 0; cx < pos(node).geometry.width; ++cx) {
        for (int cy = 0; cy < pos(node).geometry.height; ++cy) {
          const int index = board_index(cx, cy);
          const CellValue expected =
              cx == x && cy == y ? pos(child).last_mover : pos(node).board[index];
          if (pos(child).board[index] != expected)
            return "child board is not parent + move" + where(node);
        }
      }
    }
    for (int p = 0; p < node->parent_count; ++p) {
      const TreeNode* parent = node->parents[p];
      if (live.count(parent) == 0) return "parent is not a live node" + where(node);
      int links = 0;
      for (int i = 0; i < parent->child_count; ++i) links += parent->children[i] == node;
      if (links != 1)
        return "parent holds the node " + std::to_string(links) + " times" + where(node);
    }
    int32_t signature = 0;
    for (int x = 0; x < pos(node).geometry.width; ++x) {
      for (int y = 0; y < pos(node).geometry.height; ++y) {
        const int32_t score = pos(node).engine_candidates.scores[board_index(x, y)];
        if (score >= NOT_CANDIDATE_LIMIT) {
          signature =
              static_cast<int32_t>(static_cast<uint32_t>(signature) + static_cast<uint32_t>(score));
        }
      }
    }
    if (signature != pos(node).engine_candidates.signature)
      return "signature out of date" + where(node);
  }

  std::map<const TreeNode*, int> entries;
  for (const auto& [key, node] : graph.map) {
    if (live.count(node) == 0) return "map entry of a node that is not in the graph";
    if (key != node_key(*node)) return "map entry under a stale signature" + where(node);
    if (++entries[node] > 1) return "node mapped twice" + where(node);
  }
  for (const TreeNode* node : live) {
    if (node != root && entries.count(node) == 0)
      return "graph node missing from the map" + where(node);
  }
  return "";
}

// Every node of the graph below root, each once.
inline std::vector<TreeNode*> graph_nodes(TreeNode* root) {
  std::vector<TreeNode*> nodes;
  std::set<TreeNode*> seen{root};
  std::vector<TreeNode*> stack{root};
  while (!stack.empty()) {
    TreeNode* node = stack.back();
    stack.pop_back();
    nodes.push_back(node);
    for (int i = 0; i < node->child_count; ++i) {
      if (node->children[i] != nullptr && seen.insert(node->children[i]).second)
        stack.push_back(node->children[i]);
    }
  }
  return nodes;
}
