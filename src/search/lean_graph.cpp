#include "search/lean_graph.h"

#include <algorithm>
#include <cstring>

#include "platform/platform.h"

namespace {

// A key's slots: PROBE consecutive slots from its home slot, wrapping.
constexpr uint32_t PROBE = 8;
// A side to move's part of a node's key, so that the same stones with the other side to move
// are another node.
constexpr uint64_t ENGINE_TO_MOVE_KEY = 0x2545F4914F6CDD1Dull;
// The share of the memory for the node arena; the rest holds edges. Most nodes stay leaves
// without edges, and an expanded node holds about a dozen.
constexpr double NODE_SHARE = 0.3;
// The share of the node arena a sweep frees when the edges run out.
constexpr double SWEEP_SHARE = 0.25;
constexpr int STAMP_BINS = 1024;

// Edge blocks come in lengths of whole groups of BLOCK_GROUP edges, so that the blocks a sweep
// frees fit the nodes that ask next, whatever their exact number of moves.
constexpr int BLOCK_GROUP = 4;
int block_length(int count) {
  return (count + BLOCK_GROUP - 1) / BLOCK_GROUP * BLOCK_GROUP;
}

int64_t mark_bytes(uint32_t edge_slots) {
  return (int64_t{edge_slots} + 63) / 64 * 8;
}

// The node arena's chunks: a common page size.
constexpr int64_t NODE_CHUNK = 4096;
int64_t chunk_bytes(uint32_t node_slots) {
  return mark_bytes(static_cast<uint32_t>(int64_t{node_slots} * sizeof(LeanNode) / NODE_CHUNK + 1));
}

bool chunk_written(const LeanGraph& graph, uint32_t slot) {
  const int64_t first = int64_t{slot} * static_cast<int64_t>(sizeof(LeanNode));
  const int64_t last = first + static_cast<int64_t>(sizeof(LeanNode)) - 1;
  const auto written = [&graph](int64_t chunk) {
    return (graph.node_chunks[chunk / 64] >> (chunk % 64) & 1) != 0;
  };
  return written(first / NODE_CHUNK) && written(last / NODE_CHUNK);
}

void mark_chunks(LeanGraph& graph, uint32_t slot) {
  const int64_t first = int64_t{slot} * static_cast<int64_t>(sizeof(LeanNode));
  for (const int64_t chunk :
       {first / NODE_CHUNK, (first + static_cast<int64_t>(sizeof(LeanNode)) - 1) / NODE_CHUNK}) {
    graph.node_chunks[chunk / 64] |= uint64_t{1} << (chunk % 64);
  }
}

// The key in a slot, 0 for a free one; a slot in a chunk never written is not read.
uint64_t slot_key(const LeanGraph& graph, uint32_t slot) {
  return chunk_written(graph, slot) ? graph.nodes[slot].key : 0;
}

uint32_t home_slot(const LeanGraph& graph, uint64_t key) {
  return static_cast<uint32_t>((static_cast<unsigned __int128>(key) * graph.node_slots) >> 64);
}

uint32_t next_slot(const LeanGraph& graph, uint32_t slot) {
  return slot + 1 == graph.node_slots ? 0 : slot + 1;
}

// A block of `length` edges (a whole number of groups) goes to its free list.
void free_edge_block(LeanGraph& graph, uint32_t first, int length) {
  graph.edges[first].child = graph.free_edges[length];
  graph.free_edges[length] = first + 1;
  graph.live_edges -= length;
}

// The free lists again from the blocks in use: every run of free slots below the top is cut into
// blocks of the largest length, and the run that reaches the top goes back to it.
void gather_free_edges(LeanGraph& graph) {
  uint64_t* marks = graph.edge_marks;
  const uint32_t words = (graph.edge_top + 63) / 64;
  std::fill(marks, marks + words, uint64_t{0});
  for (uint32_t i = 0; i < graph.node_slots; ++i) {
    const LeanNode& node = graph.nodes[i];
    if (node.key == 0 || node.edge_count == 0) continue;
    const uint32_t end = node.edge_first + static_cast<uint32_t>(block_length(node.edge_count));
    for (uint32_t e = node.edge_first; e < end; ++e) marks[e / 64] |= uint64_t{1} << (e % 64);
  }
  std::fill(std::begin(graph.free_edges), std::end(graph.free_edges), 0u);
  auto used = [marks](uint32_t e) { return (marks[e / 64] >> (e % 64) & 1) != 0; };
  const int64_t live = graph.live_edges;
  uint32_t e = 0;
  while (e < graph.edge_top) {
    if (used(e)) {
      ++e;
      continue;
    }
    uint32_t end = e;
    while (end < graph.edge_top && !used(end)) ++end;
    if (end == graph.edge_top) {
      graph.edge_top = e;
      break;
    }
    while (e < end) {
      const int length = static_cast<int>(std::min<uint32_t>(end - e, MAX_LEAN_EDGES));
      free_edge_block(graph, e, length);
      e += static_cast<uint32_t>(length);
    }
  }
  graph.live_edges = live;  // the blocks listed were free already
}

// Frees the node in the slot (index from 0) with its edges.
void free_node(LeanGraph& graph, uint32_t index) {
  LeanNode& node = graph.nodes[index];
  if (node.key == 0) return;
  if (node.edge_count > 0) free_edge_block(graph, node.edge_first, block_length(node.edge_count));
  std::memset(&node, 0, sizeof node);
  --graph.live_nodes;
}

// A block of `count` edges, a whole number of groups.
bool take_edges(LeanGraph& graph, int count, uint32_t& first) {
  if (graph.free_edges[count] != 0) {
    first = graph.free_edges[count] - 1;
    graph.free_edges[count] = graph.edges[first].child;
    return true;
  }
  if (graph.edge_top + static_cast<uint32_t>(count) <= graph.edge_slots) {
    first = graph.edge_top;
    graph.edge_top += static_cast<uint32_t>(count);
    return true;
  }
  // A longer free block, split: its tail goes to the list of its own length.
  for (int length = count + BLOCK_GROUP; length <= MAX_LEAN_EDGES; length += BLOCK_GROUP) {
    if (graph.free_edges[length] == 0) continue;
    first = graph.free_edges[length] - 1;
    graph.free_edges[length] = graph.edges[first].child;
    const uint32_t tail = first + static_cast<uint32_t>(count);
    graph.live_edges += length - count;  // free_edge_block takes them off again
    free_edge_block(graph, tail, length - count);
    return true;
  }
  return false;
}

}  // namespace

uint64_t lean_key(uint64_t board_hash, CellValue to_move) {
  const uint64_t key = board_hash ^ (to_move == ENGINE_STONE ? ENGINE_TO_MOVE_KEY : 0);
  return key != 0 ? key : 1;  // 0 marks a free slot
}

void lean_graph_reset(LeanGraph& graph, int64_t bytes) {
  lean_graph_release(graph);
  const int64_t node_slots = std::max<int64_t>(
      static_cast<int64_t>(static_cast<double>(bytes) * NODE_SHARE) / sizeof(LeanNode), 16);
  const int64_t edge_slots = std::max<int64_t>(
      static_cast<int64_t>(static_cast<double>(bytes) * (1.0 - NODE_SHARE)) / sizeof(LeanEdge),
      4 * MAX_LEAN_EDGES);
  const uint32_t nodes = static_cast<uint32_t>(std::min<int64_t>(node_slots, UINT32_MAX - 1));
  const uint32_t edges = static_cast<uint32_t>(std::min<int64_t>(edge_slots, UINT32_MAX - 1));
  graph.nodes = static_cast<LeanNode*>(allocate_pages(int64_t{nodes} * sizeof(LeanNode)));
  graph.edges = static_cast<LeanEdge*>(allocate_pages(int64_t{edges} * sizeof(LeanEdge)));
  graph.edge_marks = static_cast<uint64_t*>(allocate_pages(mark_bytes(edges)));
  graph.node_chunks = static_cast<uint64_t*>(allocate_pages(chunk_bytes(nodes)));
  if (graph.nodes == nullptr || graph.edges == nullptr || graph.edge_marks == nullptr ||
      graph.node_chunks == nullptr) {
    release_pages(graph.nodes, int64_t{nodes} * sizeof(LeanNode));
    release_pages(graph.edges, int64_t{edges} * sizeof(LeanEdge));
    release_pages(graph.edge_marks, mark_bytes(edges));
    release_pages(graph.node_chunks, chunk_bytes(nodes));
    graph.nodes = nullptr;
    graph.edges = nullptr;
    graph.edge_marks = nullptr;
    graph.node_chunks = nullptr;
    return;
  }
  graph.node_slots = nodes;
  graph.edge_slots = edges;
  graph.bytes = bytes;
}

void lean_graph_clear(LeanGraph& graph) {
  if (graph.nodes != nullptr && graph.live_nodes > 0) {
    clear_pages(graph.nodes, int64_t{graph.node_slots} * sizeof(LeanNode));
    clear_pages(graph.edges, int64_t{graph.edge_slots} * sizeof(LeanEdge));
    clear_pages(graph.node_chunks, chunk_bytes(graph.node_slots));
  }
  graph.edge_top = 0;
  std::fill(std::begin(graph.free_edges), std::end(graph.free_edges), 0u);
  graph.clock = 1;
  graph.live_nodes = 0;
  graph.live_edges = 0;
  graph.recycled_nodes = 0;
}

LeanGraph::~LeanGraph() {
  lean_graph_release(*this);
}

void lean_graph_release(LeanGraph& graph) {
  release_pages(graph.nodes, int64_t{graph.node_slots} * sizeof(LeanNode));
  release_pages(graph.edges, int64_t{graph.edge_slots} * sizeof(LeanEdge));
  release_pages(graph.edge_marks, mark_bytes(graph.edge_slots));
  release_pages(graph.node_chunks, chunk_bytes(graph.node_slots));
  graph.nodes = nullptr;
  graph.edges = nullptr;
  graph.edge_marks = nullptr;
  graph.node_chunks = nullptr;
  graph.node_slots = 0;
  graph.edge_slots = 0;
  graph.bytes = 0;
  lean_graph_clear(graph);
}

uint32_t lean_find(const LeanGraph& graph, uint64_t key) {
  if (graph.node_slots == 0) return 0;
  uint32_t slot = home_slot(graph, key);
  for (uint32_t i = 0; i < PROBE; ++i, slot = next_slot(graph, slot)) {
    if (slot_key(graph, slot) == key) return slot + 1;
  }
  return 0;
}

uint32_t lean_insert(LeanGraph& graph, uint64_t key, uint32_t protected_slot) {
  if (graph.node_slots == 0) return 0;
  uint32_t slot = home_slot(graph, key);
  uint32_t room = UINT32_MAX;
  uint64_t room_key = 0;
  for (uint32_t i = 0; i < PROBE; ++i, slot = next_slot(graph, slot)) {
    const uint64_t slot_holds = slot_key(graph, slot);
    if (slot_holds == key) return slot + 1;
    const uint32_t stamp = slot_holds != 0 ? graph.nodes[slot].stamp : 0;
    if (slot + 1 == protected_slot || (slot_holds != 0 && stamp == graph.clock)) continue;
    if (room == UINT32_MAX ||
        (room_key != 0 && (slot_holds == 0 || stamp < graph.nodes[room].stamp))) {
      room = slot;
      room_key = slot_holds;
    }
  }
  if (room == UINT32_MAX) return 0;
  if (room_key != 0) {
    free_node(graph, room);
    ++graph.recycled_nodes;
  }
  mark_chunks(graph, room);
  LeanNode& node = graph.nodes[room];
  node.key = key;
  node.stamp = graph.clock;
  ++graph.live_nodes;
  return room + 1;
}

uint32_t lean_child(const LeanGraph& graph, const LeanEdge& edge, uint64_t child_key) {
  return edge.child != 0 && graph.nodes[edge.child - 1].key == child_key ? edge.child : 0;
}

bool lean_give_edges(LeanGraph& graph, uint32_t slot, int count, uint32_t protected_slot) {
  if (count <= 0 || count > MAX_LEAN_EDGES || graph.edge_slots == 0) return false;
  uint32_t first = 0;
  const int length = block_length(count);
  if (!take_edges(graph, length, first)) {
    // The node itself must outlive the sweep: it is the one asking.
    const uint64_t key = lean_node(graph, slot).key;
    lean_sweep(graph, SWEEP_SHARE, protected_slot);
    if (lean_node(graph, slot).key != key) return false;
    if (!take_edges(graph, length, first)) return false;
  }
  LeanNode& node = lean_node(graph, slot);
  node.edge_first = first;
  node.edge_count = static_cast<uint8_t>(count);
  graph.live_edges += length;
  return true;
}

void lean_drop_edges(LeanGraph& graph, uint32_t slot) {
  LeanNode& node = lean_node(graph, slot);
  if (node.edge_count > 0) free_edge_block(graph, node.edge_first, block_length(node.edge_count));
  node.edge_count = 0;
  node.edge_first = 0;
}

int64_t lean_sweep(LeanGraph& graph, double share, uint32_t protected_slot) {
  if (graph.node_slots == 0 || graph.live_nodes == 0) return 0;
  const int64_t keep = static_cast<int64_t>(graph.node_slots * (1.0 - share));
  int64_t to_free = graph.live_nodes - std::min<int64_t>(keep, graph.live_nodes * 3 / 4);
  if (to_free <= 0) return 0;
  // The stamps' spread in bins; everything in the bins below the threshold goes.
  uint32_t oldest = UINT32_MAX;
  for (uint32_t i = 0; i < graph.node_slots; ++i) {
    if (graph.nodes[i].key != 0) oldest = std::min(oldest, graph.nodes[i].stamp);
  }
  const uint64_t span = static_cast<uint64_t>(graph.clock - oldest) + 1;
  auto bin_of = [&](uint32_t stamp) {
    return static_cast<int>(static_cast<uint64_t>(stamp - oldest) * STAMP_BINS / span);
  };
  int64_t bins[STAMP_BINS] = {};
  for (uint32_t i = 0; i < graph.node_slots; ++i) {
    if (graph.nodes[i].key != 0) ++bins[bin_of(graph.nodes[i].stamp)];
  }
  int threshold = 0;
  for (int64_t freed = 0; threshold < STAMP_BINS && freed < to_free; ++threshold) {
    freed += bins[threshold];
  }
  int64_t freed = 0;
  for (uint32_t i = 0; i < graph.node_slots; ++i) {
    const LeanNode& node = graph.nodes[i];
    if (node.key == 0 || i + 1 == protected_slot || node.stamp == graph.clock ||
        bin_of(node.stamp) >= threshold) {
      continue;
    }
    free_node(graph, i);
    ++freed;
  }
  graph.recycled_nodes += freed;
  gather_free_edges(graph);
  return freed;
}
