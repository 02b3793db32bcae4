// What a manager knows of a game, and what the engine must hold and say about it: a model of the
// engine's game state with its per-stone answers, and a simple scripted opponent.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

enum ModelSide { MODEL_EMPTY = 0, MODEL_ENGINE = 1, MODEL_OPPONENT = 2 };

constexpr int LINE_STEPS[4][2] = {{1, 0}, {0, 1}, {1, -1}, {1, 1}};

struct ModelStone {
  int x, y;
  ModelSide side;
};

// The engine's board as its stone operations leave it, and the lines they write apart
// from the search's chance messages: an occupied cell is refused with its ERROR line; the engine's
// stone says "I win!" when it completes five, otherwise "You win!" when the opponent can then
// complete five; an opponent's stone says nothing.
struct EngineModel {
  int width = 20;
  int height = 20;
  std::vector<ModelSide> cells = std::vector<ModelSide>(400, MODEL_EMPTY);
  std::vector<ModelStone> played;  // in the order placed; take-backs remove theirs

  void start(int w, int h) {
    width = w;
    height = h;
    cells.assign(static_cast<size_t>(w * h), MODEL_EMPTY);
    played.clear();
  }

  bool on_board(int x, int y) const { return x >= 0 && x < width && y >= 0 && y < height; }
  ModelSide at(int x, int y) const { return cells[x * height + y]; }

  // The length of the run of side through the empty cell (x, y) along step if side played there,
  // and whether the cells beyond both of its ends are empty.
  int run_through(int x, int y, ModelSide side, const int step[2], bool& open_ends) const {
    int run = 1;
    open_ends = true;
    for (int sign : {-1, 1}) {
      int cx = x + sign * step[0], cy = y + sign * step[1];
      while (on_board(cx, cy) && at(cx, cy) == side) {
        ++run;
        cx += sign * step[0];
        cy += sign * step[1];
      }
      open_ends = open_ends && on_board(cx, cy) && at(cx, cy) == MODEL_EMPTY;
    }
    return run;
  }

  // True when a stone of side on the empty cell (x, y) would make five or more in a row.
  bool completes_five(int x, int y, ModelSide side) const {
    for (const auto& step : LINE_STEPS) {
      bool open_ends;
      if (run_through(x, y, side, step, open_ends) >= 5) return true;
    }
    return false;
  }

  // True when a stone of side on the empty cell (x, y) would make four in a row with an empty
  // cell at each end, which cannot be stopped any more.
  bool makes_open_four(int x, int y, ModelSide side) const {
    for (const auto& step : LINE_STEPS) {
      bool open_ends;
      if (run_through(x, y, side, step, open_ends) == 4 && open_ends) return true;
    }
    return false;
  }

  // The first empty cell (column by column) where side completes five, or {-1, -1}.
  std::pair<int, int> five_cell(ModelSide side) const {
    return first_cell([&](int x, int y) { return completes_five(x, y, side); });
  }
  std::pair<int, int> open_four_cell(ModelSide side) const {
    return first_cell([&](int x, int y) { return makes_open_four(x, y, side); });
  }

  template <typename Test>
  std::pair<int, int> first_cell(Test test) const {
    for (int x = 0; x < width; ++x) {
      for (int y = 0; y < height; ++y) {
        if (at(x, y) == MODEL_EMPTY && test(x, y)) return {x, y};
      }
    }
    return {-1, -1};
  }

  std::vector<std::string> own(int x, int y) {
    if (!on_board(x, y) || at(x, y) != MODEL_EMPTY) return {cell_error("ERROR my move", x, y)};
    std::vector<std::string> lines;
    const bool wins = completes_five(x, y, MODEL_ENGINE);
    if (wins) lines.push_back("MESSAGE I win!");
    place(x, y, MODEL_ENGINE);
    if (!wins && five_cell(MODEL_OPPONENT).first >= 0) lines.push_back("MESSAGE You win!");
    return lines;
  }

  std::vector<std::string> opponent(int x, int y) {
    if (!on_board(x, y) || at(x, y) != MODEL_EMPTY) {
      return {cell_error("ERROR opponents's move", x, y)};
    }
    place(x, y, MODEL_OPPONENT);
    return {};
  }

  bool take_back(int x, int y) {
    if (!on_board(x, y) || at(x, y) == MODEL_EMPTY) return false;
    cells[x * height + y] = MODEL_EMPTY;
    for (size_t i = played.size(); i-- > 0;) {
      if (played[i].x == x && played[i].y == y) {
        played.erase(played.begin() + static_cast<long>(i));
        break;
      }
    }
    return true;
  }

 private:
  void place(int x, int y, ModelSide side) {
    cells[x * height + y] = side;
    played.push_back({x, y, side});
  }
  static std::string cell_error(const char* text, int x, int y) {
    return std::string(text) + " [" + std::to_string(x) + "," + std::to_string(y) + "]";
  }
};

// A weak but sound opponent: completes its own five, else blocks the engine's five, else makes
// an open four or stops the engine's, else plays a seeded random cell close to the stones. Its
// games are short and full of fours.
struct ScriptedOpponent {
  uint32_t state;

  uint32_t next(uint32_t n) {
    state = state * 1664525u + 1013904223u;
    return static_cast<uint32_t>((static_cast<uint64_t>(state) * n) >> 32);
  }

  std::pair<int, int> choose(const EngineModel& model) {
    for (ModelSide side : {MODEL_OPPONENT, MODEL_ENGINE}) {
      const auto cell = model.five_cell(side);
      if (cell.first >= 0) return cell;
    }
    for (ModelSide side : {MODEL_OPPONENT, MODEL_ENGINE}) {
      const auto cell = model.open_four_cell(side);
      if (cell.first >= 0) return cell;
    }
    if (model.played.empty()) return {model.width / 2, model.height / 2};
    std::vector<std::pair<int, int>> near;
    for (int x = 0; x < model.width; ++x) {
      for (int y = 0; y < model.height; ++y) {
        if (model.at(x, y) != MODEL_EMPTY) continue;
        for (const ModelStone& stone : model.played) {
          if (std::abs(stone.x - x) <= 2 && std::abs(stone.y - y) <= 2) {
            near.push_back({x, y});
            break;
          }
        }
      }
    }
    return near[next(static_cast<uint32_t>(near.size()))];
  }
};
