/*
 * Keeps the stones of a game and asks the rules library what they mean. Callers build a
 * RefereeBoard with referee_board, judge a stone while its cell is still empty, and then place it
 * with set_stone. winning_row works afterwards, on a stone already standing, while
 * forbidden_points runs the same judgement over the empty cells.
 */
#include "manager/referee.h"

RefereeBoard referee_board(int width, int height, int32_t rule) {
  RefereeBoard board;
  board.geometry = make_geometry(width, height);
  board.rule = decode_rule(rule, BLACK_STONE);
  return board;
}

CellValue stone_at(const RefereeBoard& board, int x, int y) {
  // Off-board cells read as empty, which ends the walks in winning_row at the edge.
  return on_board(board.geometry, x, y) ? board.cells[board_index(x, y)] : EMPTY_CELL;
}

void set_stone(RefereeBoard& board, int x, int y, CellValue stone) {
  // Unlike stone_at this does not check the coordinates; the caller must pass a cell on the board.
  board.cells[board_index(x, y)] = stone;
}

StoneVerdict judge_stone(const RefereeBoard& board, int x, int y, CellValue stone) {
  const int cell = board_index(x, y);
  return {
      makes_win(board.cells.data(), board.geometry, cell, stone, board.rule),
      stone == BLACK_STONE && is_forbidden(board.cells.data(), board.geometry, cell, board.rule)};
}

std::vector<Point> winning_row(const RefereeBoard& board, int x, int y) {
  const CellValue stone = stone_at(board, x, y);
  if (stone == EMPTY_CELL) return {};
  // The library judges a stone about to be played. Asked about one line at a time, on a board
  // that holds nothing but that line, it names the line the stone wins with.
  for (int d = 0; d < 4; ++d) {
    RefereeBoard line = board;
    line.cells.fill(EMPTY_CELL);
    for (int step = -MAX_SIDE; step <= MAX_SIDE; ++step) {
      const int cx = x + step * LINE_DX[d], cy = y + step * LINE_DY[d];
      // Step 0 is left out so that the judged cell is empty, as judge_stone requires.
      if (step != 0 && on_board(board.geometry, cx, cy)) {
        set_stone(line, cx, cy, stone_at(board, cx, cy));
      }
    }
    if (!judge_stone(line, x, y, stone).wins) continue;
    int back = 0, ahead = 0;
    // Counted on the full board: with five stones in a row and (x, y) the middle one, back and
    // ahead both become 2 and the row has 5 points.
    while (stone_at(board, x - (back + 1) * LINE_DX[d], y - (back + 1) * LINE_DY[d]) == stone) {
      ++back;
    }
    while (stone_at(board, x + (ahead + 1) * LINE_DX[d], y + (ahead + 1) * LINE_DY[d]) == stone) {
      ++ahead;
    }
    std::vector<Point> row;
    for (int i = -back; i <= ahead; ++i) row.push_back({x + i * LINE_DX[d], y + i * LINE_DY[d]});
    return row;
  }
  return {};
}

std::vector<Point> forbidden_points(const RefereeBoard& board) {
  std::vector<Point> points;
  if (!board.rule.renju) return points;
  for (int x = 0; x < board.geometry.width; ++x) {
    for (int y = 0; y < board.geometry.height; ++y) {
      if (stone_at(board, x, y) == EMPTY_CELL && judge_stone(board, x, y, BLACK_STONE).forbidden) {
        points.push_back({x, y});
      }
    }
  }
  return points;
}
