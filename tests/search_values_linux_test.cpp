// The search_values program: the engine's search as a teacher for training positions.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "temp_dir.h"

namespace {

// Runs search_values on the lines and returns its output lines.
std::vector<std::string> search_values(const std::vector<std::string>& lines, int iterations) {
  TempDir dir;
  {
    std::ofstream in(dir.path / "in");
    for (const std::string& line : lines) in << line << "\n";
  }
  const std::string command = std::string(LORVIX_SEARCH_VALUES_PATH) + " " +
                              std::to_string(iterations) + " < " + (dir.path / "in").string() +
                              " > " + (dir.path / "out").string();
  const int status = std::system(command.c_str());
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
  std::ifstream out(dir.path / "out");
  std::vector<std::string> values;
  for (std::string value; std::getline(out, value);) values.push_back(value);
  return values;
}

TEST(SearchValues, GivesTheSideToMovesChanceOneLineEach) {
  // 15x15, first player first; the side to move is the one whose stone comes next.
  const std::vector<std::string> lines = {
      // The side to move has an open four: a five to complete.
      "15 15 1 -1 11,7 7,7 0,0 8,7 0,2 9,7 0,4 10,7 0,6",
      // The other side has an open four and the side to move no four: lost whatever it plays.
      "15 15 0 -1 6,7 0,0 7,7 2,13 8,7 13,2 9,7 14,14 10,7",
      // A quiet opening: neither side is near a win.
      "15 15 0.5 -1 8,7 7,7 8,8",
      "not a position",
      // A stone on a taken cell.
      "15 15 1 -1 9,9 7,7 7,7",
      // The same quiet opening again: the same seed, the same value.
      "15 15 0.5 -1 8,7 7,7 8,8",
  };
  const std::vector<std::string> values = search_values(lines, 2000);
  ASSERT_EQ(values.size(), lines.size());
  EXPECT_EQ(values[0], "1.0000");
  EXPECT_EQ(values[1], "0.0000");
  const double quiet = std::stod(values[2]);
  EXPECT_GT(quiet, 0.2);
  EXPECT_LT(quiet, 0.8);
  EXPECT_EQ(values[3], "-1.0000");
  EXPECT_EQ(values[4], "-1.0000");
  EXPECT_EQ(values[5], values[2]);
}

// A forced defence leaves one move, and the position after it is searched in its place.
TEST(SearchValues, AForcedDefenceIsValuedThroughThePositionAfterIt) {
  // The other side (second player) has a four on the top row, closed at 0,14: the side to move
  // must take 5,14, and then the other side is to move on a quiet board; in the second line its
  // open three on row 8 then becomes an open four.
  const std::vector<std::string> values = search_values(
      {"15 15 0.5 -1 5,14 0,14 1,14 7,7 2,14 14,0 3,14 0,0 4,14 14,8 8,8",
       "15 15 0 -1 5,14 0,14 1,14 7,7 2,14 6,9 3,14 10,3 4,14 12,12 8,8 1,1 9,8 13,1 10,8"},
      2000);
  ASSERT_EQ(values.size(), 2u);
  const double quiet = std::stod(values[0]);
  EXPECT_GT(quiet, 0.05);
  EXPECT_LT(quiet, 0.95);
  EXPECT_EQ(values[1], "0.0000");
}

}  // namespace
