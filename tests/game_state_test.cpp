// Game state: stones on the root, the move history, learning on decided games, graph release.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "book/learning.h"
#include "game/game.h"
#include "game/turn.h"
#include "graph_check.h"
#include "platform/platform.h"
#include "search/driver.h"
#include "search/expand.h"
#include "search/lean_search.h"
#include "search/node.h"
#include "search/playout.h"
#include "temp_dir.h"

// Notices read in a failure message.
void PrintTo(const Notice& notice, std::ostream* out) {
  *out << "{kind " << static_cast<int>(notice.kind) << ", figure " << notice.figure << ", path \""
       << notice.path << "\", second " << notice.second << "}";
}

namespace {

struct StoredEntry {
  int32_t signature;
  int32_t move_score;
  int32_t store_count;
  bool operator==(const StoredEntry&) const = default;
};

// What the game told through collect(), in order.
std::vector<Notice> told;
void collect(const Notice& notice) {
  told.push_back(notice);
}
using Notices = std::vector<Notice>;

class GameStateTest : public ::testing::Test {
 protected:
  Game game;
  void SetUp() override {
    folder_ = make_temp_dir("lorvix-game").string();
    ASSERT_FALSE(folder_.empty());
    set_learning_folder_value(folder_);
    ASSERT_TRUE(game_init(game, 20, 20, 1));
  }
  void TearDown() override {
    set_learning_folder_value("");
    std::filesystem::remove_all(folder_);
    release_game(game);
    engine_settings.max_memory = 0;
    EXPECT_EQ(game.graph.node_count, 0);
    EXPECT_TRUE(game.graph.map.empty());
  }

  std::vector<StoredEntry> learned(int move_number) {
    std::ifstream file(folder_ + "/pbrain-lorvix/s" + std::to_string(move_number) + ".dat",
                       std::ios::binary);
    std::vector<StoredEntry> entries;
    if (!file) return entries;
    int32_t count = 0;
    file.read(reinterpret_cast<char*>(&count), 4);
    std::vector<int32_t> values(3 * count);
    file.read(reinterpret_cast<char*>(values.data()), 12 * count);
    for (int i = 0; i < count; ++i) {
      entries.push_back({values[i], values[count + i], values[2 * count + i]});
    }
    return entries;
  }

  // Plays an engine move, remembering the pair the learning file should get for it and what the
  // move told in told.
  StoredEntry own(int x, int y) {
    StoredEntry pair{game.root->position->engine_candidates.signature,
                     game.root->position->engine_candidates.scores[x * 20 + y], 1};
    told.clear();
    EXPECT_TRUE(apply_own_move(game, x, y, collect));
    return pair;
  }
  StoredEntry opponent(int x, int y) {
    StoredEntry pair{game.root->position->opponent_candidates.signature,
                     game.root->position->opponent_candidates.scores[x * 20 + y], 1};
    told.clear();
    EXPECT_TRUE(apply_opponent_move(game, x, y, collect));
    return pair;
  }

  std::string folder_;
};

TEST_F(GameStateTest, EngineWinLearnsItsMovesUpToFourBeforeTheWin) {
  std::vector<StoredEntry> mine;
  for (int i = 0; i < 4; ++i) {
    mine.push_back(own(5 + i, 10));
    EXPECT_TRUE(told.empty());
    opponent(0, 2 * i);
    EXPECT_TRUE(told.empty());
  }
  own(9, 10);  // move number 8 completes five
  EXPECT_EQ(told, (Notices{{.kind = NoticeKind::ENGINE_WINS}}));
  // Move numbers 1 .. 4 are learned: the engine's moves among them are 2 and 4.
  EXPECT_EQ(learned(2), std::vector<StoredEntry>{mine[1]});
  EXPECT_EQ(learned(4), std::vector<StoredEntry>{mine[2]});
  for (int m : {0, 1, 3, 5, 6, 7, 8}) EXPECT_TRUE(learned(m).empty()) << m;
  // Learned entries are cleared; the last ones stay.
  EXPECT_EQ(game.history.own_signatures[2], -1);
  EXPECT_EQ(game.history.own_signatures[6], mine[3].signature);
}

TEST_F(GameStateTest, OpponentWinLearnsEveryOpponentMove) {
  std::vector<StoredEntry> theirs;
  for (int i = 0; i < 4; ++i) {
    own(0, 3 * i);
    theirs.push_back(opponent(5 + i, 12));
  }
  own(19, 19);  // does not block the four
  EXPECT_EQ(told, (Notices{{.kind = NoticeKind::OPPONENT_WINS}}));
  for (int i = 0; i < 4; ++i) EXPECT_EQ(learned(2 * i + 1), std::vector<StoredEntry>{theirs[i]});
  for (int m : {2, 4, 6, 8}) EXPECT_TRUE(learned(m).empty()) << m;
}

// A learning directory that cannot be made fails every store of a decided game: each failed
// file is told by its own path, in the order of the stores, every time a move decides the game.
TEST_F(GameStateTest, UnwritableFolderIsToldForEveryFile) {
  set_learning_folder_value(folder_ + "/missing/deeper");
  auto not_written = [](int move_number) {
    return Notice{.kind = NoticeKind::LEARNING_NOT_WRITTEN,
                  .path = learning_file_path(move_number)};
  };
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    game_restart(game);
    for (int i = 0; i < 4; ++i) {
      own(5 + i, 10);
      opponent(0, 2 * i);
    }
    own(9, 10);  // five: the engine's moves 2 and 4 fail to be stored
    EXPECT_EQ(told, (Notices{{.kind = NoticeKind::ENGINE_WINS}, not_written(2), not_written(4)}));
    opponent(19, 19);
    own(4, 10);  // a six wins again: move 6 fails too
    EXPECT_EQ(told, (Notices{{.kind = NoticeKind::ENGINE_WINS}, not_written(6)}));
  }
}

TEST_F(GameStateTest, BlockedCellShiftsMoveNumbers) {
  apply_blocked_cell(game, 19, 0);
  EXPECT_EQ(game.root->position->stone_count, 1);
  std::vector<StoredEntry> mine;
  for (int i = 0; i < 4; ++i) {
    mine.push_back(own(5 + i, 10));
    opponent(0, 2 * i);
  }
  own(9, 10);  // move number 9
  EXPECT_EQ(learned(1), std::vector<StoredEntry>{mine[0]});
  EXPECT_EQ(learned(3), std::vector<StoredEntry>{mine[1]});
  EXPECT_EQ(learned(5), std::vector<StoredEntry>{mine[2]});
  EXPECT_TRUE(learned(7).empty());
  EXPECT_TRUE(learned(2).empty());
}

TEST_F(GameStateTest, RejectedStonesChangeNothing) {
  own(3, 3);
  const int32_t signature = game.root->position->engine_candidates.signature;
  const int32_t history = game.history.opponent_signatures[1];
  told.clear();
  EXPECT_FALSE(apply_own_move(game, 3, 3, collect));
  EXPECT_FALSE(apply_opponent_move(game, 3, 3, collect));
  EXPECT_FALSE(apply_blocked_cell(game, 3, 3));
  EXPECT_FALSE(apply_opponent_move(game, 20, 0, collect));
  EXPECT_TRUE(told.empty());
  EXPECT_EQ(game.root->position->stone_count, 1);
  EXPECT_EQ(game.root->position->engine_candidates.signature, signature);
  EXPECT_EQ(game.history.opponent_signatures[1], history);
}

TEST_F(GameStateTest, ForeseenMoveAdvancesRootUnforeseenChangesItInPlace) {
  own(10, 10);
  expand_node(game.root, TREE_MIN_SHARE, TREE_MIN_RATIO);
  ASSERT_GT(game.root->child_count, 1);
  const TreeNode* before = game.root;
  const int x = move_x(game.root->entries[0].move);
  const int y = move_y(game.root->entries[0].move);
  apply_opponent_move(game, x, y);
  EXPECT_NE(game.root, before);  // advanced into the new child
  EXPECT_EQ(game.root->parent_count, 0);
  EXPECT_GT(game.root->child_count, 0);  // expanded when it was made
  EXPECT_EQ(game.graph.node_count, 1);
  EXPECT_EQ(game.graph.map.size(), 1u);

  // The engine's own foreseen move keeps the old graph until its answer is out.
  expand_node(game.root, TREE_MIN_SHARE, TREE_MIN_RATIO);
  apply_own_move(game, move_x(game.root->entries[0].move), move_y(game.root->entries[0].move));
  EXPECT_EQ(game.graph.node_count, 2);
  release_retired_root(game);
  EXPECT_EQ(game.graph.node_count, 1);
  EXPECT_EQ(game.root->position->stone_count, 3);

  // A cell that no entry foresaw: same record, no children, out of the map.
  TreeNode* advanced = game.root;
  apply_own_move(game, 0, 19);
  EXPECT_EQ(game.root, advanced);
  EXPECT_EQ(game.root->child_count, 0);
  EXPECT_EQ(game.graph.map.size(), 0u);
  EXPECT_EQ(game.root->position->board[0 * 20 + 19], ENGINE_STONE);
}

// The root's entries are moves of the side to move there. A stone of the other side on one of
// those cells (two TURNs or two PLAYs in a row, BOARD entries of one side) must go on the board
// in its own colour, not be followed into the child that holds the other colour.
TEST_F(GameStateTest, StoneOfTheSideNotToMoveKeepsItsColour) {
  struct Case {
    const char* name;
    bool (*first)(Game&, int, int, NoticeSink);
    bool (*second)(Game&, int, int, NoticeSink);
    CellValue colour;
  };
  const Case cases[] = {
      {"two opponent moves", apply_opponent_move, apply_opponent_move, OPPONENT_STONE},
      {"two own moves", apply_own_move, apply_own_move, ENGINE_STONE},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    game_restart(game);
    c.first(game, 10, 10, nullptr);
    expand_node(game.root, TREE_MIN_SHARE, TREE_MIN_RATIO);
    ASSERT_GT(game.root->child_count, 1);
    ASSERT_TRUE(make_child(game.graph, game.root, 0, true));  // a child built by the search
    const int x = move_x(game.root->entries[0].move), y = move_y(game.root->entries[0].move);
    TreeNode* before = game.root;
    c.second(game, x, y, nullptr);
    release_retired_root(game);
    EXPECT_EQ(game.root, before);  // changed in place
    EXPECT_EQ(game.root->position->board[board_index(x, y)], c.colour);
    EXPECT_EQ(game.root->position->last_mover, c.colour);
    EXPECT_EQ(game.root->child_count, 0);
    EXPECT_EQ(graph_fault(game.graph, game.root), "");
  }
}

// Asked to move when it moved last, the engine chooses among its own moves. Each side has a
// four here: the engine's own move completes five, the opponent's (the answer of a search over
// the wrong side's moves) would not.
TEST_F(GameStateTest, MoveAskedAfterOwnMoveIsChosenForTheEngine) {
  for (int x = 5; x <= 8; ++x) {
    apply_opponent_move(game, x, 12);
    apply_own_move(game, x, 5);
  }
  apply_opponent_move(game, 0, 0);
  apply_own_move(game, 4, 12);  // the engine moved last
  expand_node(game.root, TREE_MIN_SHARE,
              TREE_MIN_RATIO);  // the opponent's moves, as a search would leave them
  ASSERT_EQ(move_x(game.root->entries[0].move), 9);
  const ChosenMove move = think_turn(game, {.start_tick = tick_count()});
  EXPECT_EQ(move.y, 5);
  told.clear();
  EXPECT_TRUE(apply_own_move(game, move.x, move.y, collect));
  EXPECT_EQ(game.root->position->board[board_index(move.x, move.y)], ENGINE_STONE);
  ASSERT_FALSE(told.empty());
  EXPECT_EQ(told[0].kind, NoticeKind::ENGINE_WINS);
  release_retired_root(game);
  EXPECT_EQ(graph_fault(game.graph, game.root), "");
}

// "As fast as possible" (timeout_turn 0 or below) and a match clock run out (time_left below 0)
// answer without a single search iteration, with the move chosen for an unsearched root: the
// best-scored of the entries of the fresh expansion, never merely a free cell.
TEST_F(GameStateTest, NoTimeAnswersTheBestEntryWithoutSearching) {
  struct Case {
    int32_t timeout_turn, time_left;
  };
  for (const Case c : {Case{0, 1000000000}, Case{-5, 1000000000}, Case{5000, -300}}) {
    SCOPED_TRACE(testing::Message() << c.timeout_turn << " / " << c.time_left);
    engine_settings.timeout_turn = c.timeout_turn;
    engine_settings.time_left = c.time_left;
    game_restart(game);
    for (auto [x, y] : {std::pair{9, 9}, {12, 4}, {3, 15}}) apply_opponent_move(game, x, y);
    own(9, 10);
    apply_opponent_move(game, 10, 10);
    // The same position expanded on the side: its best entry is the expected answer.
    TreeNode* root = game.root;
    expand_node(root, TREE_MIN_SHARE, TREE_MIN_RATIO);
    int best = 0;
    for (int i = 1; i < root->child_count; ++i) {
      if (root->entries[i].score > root->entries[best].score) best = i;
    }
    const int best_x = move_x(root->entries[best].move);
    const int best_y = move_y(root->entries[best].move);
    drop_children(game.graph, game.root);
    const uint64_t playouts = playout_count;
    const ChosenMove move = think_turn(game, {.start_tick = tick_count()});
    EXPECT_EQ(move.x, best_x);
    EXPECT_EQ(move.y, best_y);
    EXPECT_EQ(playout_count, playouts);
  }
  engine_settings.timeout_turn = 30000;
  engine_settings.time_left = 1000000000;
}

// A blocked cell drops the root's children: a child built before the block lacks it, and
// advancing into that child would empty the blocked cell again.
TEST_F(GameStateTest, BlockedCellDropsChildrenBuiltWithoutIt) {
  apply_opponent_move(game, 10, 10);
  expand_node(game.root, TREE_MIN_SHARE, TREE_MIN_RATIO);
  ASSERT_GT(game.root->child_count, 1);
  ASSERT_TRUE(make_child(game.graph, game.root, 0, true));
  const int x = move_x(game.root->entries[0].move), y = move_y(game.root->entries[0].move);
  const int bx = move_x(game.root->entries[1].move), by = move_y(game.root->entries[1].move);
  apply_blocked_cell(game, bx, by);
  EXPECT_EQ(game.root->child_count, 0);
  apply_own_move(game, x, y);
  release_retired_root(game);
  EXPECT_EQ(game.root->position->board[board_index(bx, by)], BLOCKED_CELL);
  EXPECT_EQ(game.root->position->stone_count, 3);
  EXPECT_EQ(graph_fault(game.graph, game.root), "");
}

TEST_F(GameStateTest, TakeBackRestoresScoresAndRejectsEmptyCells) {
  const int32_t engine_signature = game.root->position->engine_candidates.signature;
  const int32_t opponent_signature = game.root->position->opponent_candidates.signature;
  apply_opponent_move(game, 7, 7);
  apply_blocked_cell(game, 8, 8);
  EXPECT_TRUE(take_back(game, 8, 8));
  EXPECT_TRUE(take_back(game, 7, 7));
  EXPECT_FALSE(take_back(game, 7, 7));
  EXPECT_FALSE(take_back(game, -1, 3));
  EXPECT_EQ(game.root->position->stone_count, 0);
  EXPECT_EQ(game.root->position->engine_candidates.signature, engine_signature);
  EXPECT_EQ(game.root->position->opponent_candidates.signature, opponent_signature);
}

TEST_F(GameStateTest, RestartAndNewGameReleaseTheWholeGraph) {
  engine_settings.max_memory = 367001600;
  for (auto [x, y] : {std::pair{9, 9}, {3, 3}, {15, 4}}) {
    apply_opponent_move(game, x, y);
    expand_node(game.root, TREE_MIN_SHARE, TREE_MIN_RATIO);
    run_search_iterations(game.graph, game.root, 300);
    apply_own_move(game, move_x(game.root->entries[0].move), move_y(game.root->entries[0].move));
  }
  EXPECT_GT(game.graph.node_count, 10);
  game_restart(game);
  EXPECT_EQ(game.graph.node_count, 1);
  EXPECT_TRUE(game.graph.map.empty());
  EXPECT_EQ(game.root->position->stone_count, 0);

  apply_opponent_move(game, 9, 9);
  expand_node(game.root, TREE_MIN_SHARE, TREE_MIN_RATIO);
  run_search_iterations(game.graph, game.root, 300);
  EXPECT_GT(game.graph.node_count, 10);
  EXPECT_FALSE(game_init(game, 4, 20, 1));  // refused: the graph stays
  EXPECT_GT(game.graph.node_count, 10);
  EXPECT_EQ(game_geometry(game), make_geometry(20, 20));
  EXPECT_TRUE(game_init(game, 15, 15, 1));
  EXPECT_EQ(game.graph.node_count, 1);
  EXPECT_TRUE(game.graph.map.empty());
  EXPECT_EQ(game_geometry(game), make_geometry(15, 15));
}

TEST_F(GameStateTest, ChanceMessageNeedsAHundredVisits) {
  for (int visits : {99, 100}) {
    game_restart(game);
    apply_opponent_move(game, 10, 10);
    expand_node(game.root, TREE_MIN_SHARE, TREE_MIN_RATIO);
    ASSERT_TRUE(make_child(game.graph, game.root, 0, true));
    game.root->children[0]->visits = visits;
    game.root->children[0]->win_rate = 1.15f;
    const Notices expected =
        visits == 100 ? Notices{{.kind = NoticeKind::ENGINE_CHANCE, .figure = 57}} : Notices{};
    told.clear();
    apply_own_move(game, move_x(game.root->entries[0].move), move_y(game.root->entries[0].move),
                   collect);
    EXPECT_EQ(told, expected) << visits;
  }
}

}  // namespace

namespace {

// Random games on the game state with searches between the moves: after every change the graph
// below the root is sound, and nothing of the earlier positions is left alive.
TEST_F(GameStateTest, GraphStaysSoundThroughRandomGames) {
  engine_settings.max_memory = 4000000;  // a small graph, so the node limit is reached too
  for (int round = 0; round < 6; ++round) {
    const int width = 8 + round * 2, height = 20 - round;
    ASSERT_TRUE(game_init(game, width, height, 7 + round));
    for (int step = 0; step < 40; ++step) {
      const uint32_t action = next_random(10);
      const int x = static_cast<int>(next_random(width)), y = static_cast<int>(next_random(height));
      if (game.root->child_count == 0) expand_node(game.root, TREE_MIN_SHARE, TREE_MIN_RATIO);
      if (action < 4 && game.root->child_count > 0) {
        // A foreseen move: one of the root's entries, by either side.
        const ChildEntry& entry = game.root->entries[next_random(game.root->child_count)];
        if (action < 2) {
          apply_own_move(game, move_x(entry.move), move_y(entry.move));
        } else {
          apply_opponent_move(game, move_x(entry.move), move_y(entry.move));
        }
      } else if (action < 6) {
        apply_opponent_move(game, x, y);
      } else if (action < 7) {
        apply_blocked_cell(game, x, y);
      } else if (action < 8) {
        take_back(game, x, y);
      } else {
        run_search_iterations(game.graph, game.root, 200);
      }
      release_retired_root(game);
      const std::string fault = graph_fault(game.graph, game.root);
      ASSERT_EQ(fault, "") << "game " << round << " step " << step;
    }
  }
}

}  // namespace

// The opponent wins by a four and a three at 8,9. The threat solver's defence cuts the design
// search's root to the moves its checks let through; the guided search keeps every root entry
// and finds its answers itself (it played far stronger so).
TEST_F(GameStateTest, OnlyTheDesignSearchKeepsToTheThreatSolversDefence) {
  engine_settings.timeout_turn = 2000;
  engine_settings.max_node = 300;
  for (const int32_t design : {1, 0}) {
    SCOPED_TRACE(testing::Message() << "design_search " << design);
    engine_settings.design_search = design;
    game_restart(game);
    const std::pair<int, int> theirs[] = {{5, 9}, {6, 9}, {7, 9}, {8, 10}, {8, 11}};
    const std::pair<int, int> mine[] = {{4, 9}, {15, 2}, {2, 16}, {16, 16}};
    for (int i = 0; i < 5; ++i) {
      apply_opponent_move(game, theirs[i].first, theirs[i].second);
      if (i < 4) own(mine[i].first, mine[i].second);
    }
    const int entries = prepare_root(game, nullptr)->child_count;
    ASSERT_GT(entries, 4);
    const ChosenMove move = think_turn(game, {.start_tick = tick_count()});
    EXPECT_TRUE(move.x == 8 || move.x == 9) << move.x << "," << move.y;
    if (design == 1) {
      EXPECT_LT(game.root->child_count, entries);
    } else {
      EXPECT_EQ(game.root->child_count, entries);
      GuidedMove moves[MAX_LEAN_EDGES];
      EXPECT_GE(guided_root_moves(game.guided, *game.root->position, ENGINE_STONE, moves), 2);
    }
  }
  engine_settings.design_search = 0;
  engine_settings.max_node = 0;
  engine_settings.timeout_turn = 30000;
}
