// SGF and .psq files: what the readers take from the files other programs write, what they refuse
// with a message, and that a written game reads back the same.
#include "game_file.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace board {
namespace {

// The data folder is found beside this source through the path the compiler puts in __FILE__. If
// that is a relative path, the tests must run from the directory it is relative to.
const std::filesystem::path DATA = std::filesystem::path(__FILE__).parent_path() / "data";

// Binary mode keeps the carriage returns of Windows files, which the reader has to cope with. A
// file that cannot be opened gives an empty text, which read_psq refuses, so a missing data file
// shows up as a failed read.
std::string file_text(const std::filesystem::path& path) {
  std::ifstream file(path, std::ios::binary);
  std::stringstream text;
  text << file.rdbuf();
  return text.str();
}

// Gives a braced list its type inside a function call. The parentheses also keep the list's commas
// from splitting the arguments of EXPECT_EQ.
std::vector<Cell> cells(std::initializer_list<Cell> list) {
  return list;
}

// Each row goes through read_sgf and is compared by size, rule and main line. A point is two
// letters, column then row, counted from a at the top left: "ab" is {0, 1}, and "tt" on a board of
// 20 is {19, 19}.
TEST(GameFile, ReadsTheMainLineOfAnSgfGame) {
  struct Case {
    const char* name;
    std::string text;
    int size;
    // Empty when the text has no RU, which is different from RU[0], the freestyle rule.
    std::optional<int> rule;
    std::vector<Cell> moves;
  };
  // Parentheses inside a value, as in C[)(], are plain text and open no variation. Where a second
  // game follows the first, its size of 20 and its moves must not show in the result.
  std::vector<Case> cases = {
      {"as a match runner writes it",
       "(;FF[4]GM[4]SZ[15]RU[0]PB[first]PW[second]RE[B+]TM[0]\n;B[hh];W[ii]C[0.5s];B[jj])\n", 15, 0,
       cells({{7, 7}, {8, 8}, {9, 9}})},
      {"a rectangle written square, a rule by name, escaped text",
       "(;GM[4]SZ[20:20]RU[Renju]GN[a \\] b (c)];B[aa];W[tt])", 20, RULE_RENJU,
       cells({{0, 0}, {19, 19}})},
      {"variations: the first is the main line",
       "(;GM[4]SZ[15];B[hh](;W[ii];B[jj])(;W[gg]C[)(])) (;GM[4]SZ[20];B[aa])", 15, std::nullopt,
       cells({{7, 7}, {8, 8}, {9, 9}})},
      {"no move, renju sent as 2", "(;GM[4]SZ[15]RU[2])", 15, RULE_RENJU, {}},
      {"identifiers of old files", "(;GaMe[4]SiZe[15];B[ab])", 15, std::nullopt, cells({{0, 1}})},
      {"identifiers in lower case", "(;gm[4]sz[15]ru[4];b[hh];w[ii])", 15, RULE_RENJU,
       cells({{7, 7}, {8, 8}})},
      {"the game's information before the moves, and comments and times on them",
       "(;FF[4]CA[UTF-8]AP[other:2.1]GM[4]SZ[15]PB[Alpha]PW[Beta]DT[2024-05-01]RE[B+R]KM[0]\n"
       ";B[hh];W[ii]BL[12.5]C[blocks (the diagonal); see \\] below];B[jj])",
       15, std::nullopt, cells({{7, 7}, {8, 8}, {9, 9}})},
      {"blanks and line ends everywhere, a byte order mark",
       "\xEF\xBB\xBF \r\n( ; GM [4] SZ [15]\r\n ; B [ hh ]\n\t; W\n[ii] )  \n\n", 15, std::nullopt,
       cells({{7, 7}, {8, 8}})},
      {"a collection: its first game", "(;GM[4]SZ[15];B[hh];W[ii])\n(;GM[4]SZ[20];B[aa];W[bb])", 15,
       std::nullopt, cells({{7, 7}, {8, 8}})},
  };
  for (const Case& c : cases) {
    GameFile game;
    std::string error;
    // Stops the test at the first row that is refused, since the comparisons below would say
    // nothing about a game that was not read.
    ASSERT_TRUE(read_sgf(c.text, game, error)) << c.name << ": " << error;
    EXPECT_EQ(game.size, c.size) << c.name;
    EXPECT_EQ(game.rule, c.rule) << c.name;
    EXPECT_EQ(main_line(game), c.moves) << c.name;
  }
}

// Each move as "parent:cell", the parent's index or - for a first move.
std::string tree_text(const GameFile& game) {
  std::string text;
  for (const FileMove& move : game.moves) {
    // Black at the centre answered by {8, 8} gives "-:7,7 0:8,8 ". Each move is followed by a
    // blank, so an expected text ends in one too.
    text += (move.parent < 0 ? "-" : std::to_string(move.parent)) + ":" +
            cell_text(move.cell.x, move.cell.y) + " ";
  }
  return text;
}

TEST(GameFile, ReadsAndWritesVariations) {
  // Variations at the first move, inside a variation, and after the main line's third move.
  const std::string text =
      "(;GM[4]SZ[15](;B[hh];W[ii](;B[jj];W[kk])(;B[gg]C[)(];W[ff](;B[ee])(;B[dd])))(;B[aa];W[bb]))";
  GameFile game;
  std::string error;
  ASSERT_TRUE(read_sgf(text, game, error)) << error;
  // Moves are numbered in the order of the text. B[gg] is number 4 and hangs on W[ii], number 1;
  // W[ff] is 5, and both B[ee] and B[dd] name it as their parent. B[aa] has no parent, being a
  // second first move.
  EXPECT_EQ(tree_text(game), "-:7,7 0:8,8 1:9,9 2:10,10 1:6,6 4:5,5 5:4,4 5:3,3 -:0,0 8:1,1 ");
  // The main line takes the first continuation at each branch, so it goes through B[jj] and not
  // B[gg].
  EXPECT_EQ(main_line(game), cells({{7, 7}, {8, 8}, {9, 9}, {10, 10}}));
  EXPECT_EQ(game.moves[4].line, 1);

  // Written back in the same shape, and read back the same.
  game.rule = RULE_RENJU;
  // The bracket in white's name would end the PW value early if it were written without a
  // backslash.
  game.info = {"Alpha", "Beta ]", "2027-01-03", "B+"};
  std::string written = write_sgf(game);
  // Parentheses appear only where there is a choice of moves; a single continuation follows its
  // move directly. The comment on B[gg] is not written back.
  EXPECT_EQ(written,
            "(;FF[4]GM[4]SZ[15]RU[renju]AP[lorvix-board]PB[Alpha]PW[Beta \\]]DT[2027-01-03]RE[B+]"
            "(;B[hh];W[ii](;B[jj];W[kk])(;B[gg];W[ff](;B[ee])(;B[dd])))(;B[aa];W[bb]))\n");
  GameFile again;
  ASSERT_TRUE(read_sgf(written, again, error)) << error;
  EXPECT_EQ(tree_text(again), tree_text(game));
  EXPECT_EQ(again.rule, RULE_RENJU);
  EXPECT_EQ(again.info.white, "Beta ]");
  EXPECT_EQ(again.info.result, "B+");
  // A .psq holds the main line.
  ASSERT_TRUE(read_psq(write_psq(game), again, error)) << error;
  // Only the main lines are compared, because the variations do not go into the .psq text.
  EXPECT_EQ(main_line(again), main_line(game));
}

TEST(GameFile, RulesAreWrittenByNameAndReadByNameOrNumber) {
  for (int rule : {RULE_FREESTYLE, RULE_EXACT_FIVE, RULE_RENJU, RULE_CARO}) {
    // Starts at a number that is no rule, so freestyle, which is 0, cannot match by accident when
    // nothing was stored.
    int read = -1;
    EXPECT_TRUE(sgf_rule(rule_name(rule), read) && read == rule) << rule_name(rule);
    EXPECT_TRUE(sgf_rule(std::to_string(rule), read) && read == rule) << rule;
  }
  EXPECT_EQ(rule_name(RULE_RENJU), "renju");
}

// One table serves both readers through a function pointer. Each text must be refused, and the
// message must contain the given part, which often includes the line, the move number or the
// offending value.
TEST(GameFile, RefusesWhatItCannotUseAndSaysWhy) {
  using Reader = bool (*)(std::string_view, GameFile&, std::string&);
  struct Case {
    Reader read;
    std::string text;
    const char* message;  // a part of the message
  };
  // Several rows sit just past a limit. On a board of 15 the last SGF letter is o, so B[pa] is one
  // column too far; .psq counts from 1, so 16 is too high and 0 too low. The row with 500 nested
  // parentheses is balanced and is refused for its depth alone. After the moves of a .psq at most
  // two names may follow, and a -1 line ends them: "first" after -1 is refused.
  std::vector<Case> cases = {
      {read_sgf, "", "SGF: the text does not begin with \"(\""},
      {read_sgf, "Piskvorky 15x15, 11:11, 0", "does not begin with \"(\""},
      {read_sgf, "(;GM[1]SZ[19];B[dd])", "GM[1] is not a game of five"},
      {read_sgf, "(;GM[4]SZ[19:15];B[aa])", "SZ[19:15] is not a square of 5 to 20"},
      {read_sgf, "(;GM[4]SZ[21])", "SZ[21] is not a square"},
      {read_sgf, "(;GM[4]SZ[four])", "SZ[four] is not a square"},
      {read_sgf, "(;GM[4];B[hh])", "board size (SZ) is missing"},
      {read_sgf, "(;GM[4]SZ[15];B[hh]SZ[15])", "SZ stands after the first move"},
      {read_sgf, "(;GM[4]SZ[15];B[hh];B[ii])", "move 2 is B[ii], but white is to move"},
      {read_sgf, "(;GM[4]SZ[15];W[hh])", "move 1 is W[hh], but black is to move"},
      {read_sgf, "(;GM[4]SZ[15];B[pa])", "move 1 B[pa] is off the board"},
      {read_sgf, "(;GM[4]SZ[15];B[h8])", "move 1 B[h8] is not two letters"},
      {read_sgf, "(;GM[4]SZ[15];B[])", "move 1 B[] is not two letters"},
      {read_sgf, "(;GM[4]SZ[15]AB[hh])", "set-up stones (AB)"},
      {read_sgf, "(;GM[4]SZ[15]RU[9])", "RU[9] is no rule"},
      {read_sgf, "(;GM[4]SZ[15]RU[go])", "RU[go] is no rule"},
      {read_sgf, "(;GM[4]SZ[15];B[hh];W[ii]", "SGF, line 1: the text ends inside the game"},
      {read_sgf, "(;GM[4]SZ[15]\n;B[hh]\n;B[ii])", "SGF, line 3: move 2 is B[ii], but white"},
      {read_sgf, "(;GM[4]SZ[15](;B[hh])(;B[ii]);W[jj])", "a node stands after the variations"},
      {read_sgf, "(;GM[4]SZ[15](;B[hh](;W[ii])(;B[jj])))", "move 2 is B[jj], but white is to move"},
      {read_sgf, "(;GM[4]SZ[15]" + std::string(500, '(') + ";B[hh]" + std::string(500, ')') + ")",
       "variations lie deeper"},
      {read_sgf, "(;GM[4]SZ[15];B[hh](;W[ii])(;W[jj]", "the text ends inside the game"},
      {read_sgf, "(;GM[4]SZ[15]C[cut", "ends inside the value of C"},
      {read_sgf, "(;GM[4]SZ[15];B[hh]W)", "the property W has no value"},
      {read_sgf, "(;GM[4]SZ[15];B[hh]?)", "unexpected character '?'"},
      {read_psq, "(;GM[4]SZ[15])", ".psq: the text does not begin with \"Piskvorky\""},
      {read_psq, "", "does not begin with \"Piskvorky\""},
      {read_psq, "Piskvorky 15x20, 11:11, 0\n",
       ".psq, line 1: the board \"15x20\" is not a square of 5 to 20"},
      {read_psq, "Piskvorky 30x30, 11:11, 0\n", "\"30x30\" is not a square"},
      {read_psq, "Piskvorky, 11:11, 0\n", "the board \"\" is not"},
      {read_psq, "Piskvorky 15x15, 11:11, 0\n8,8,0\n16,1,0\n",
       ".psq, line 3 \"16,1,0\" (move 2 16,1) is off the board"},
      {read_psq, "Piskvorky 15x15, 11:11, 0\n0,5,0\n",
       "(move 1 0,5) is off the board (counted from 1)"},
      {read_psq, "Piskvorky 15x15, 11:11, 0\n8,8,0\n9,9\n",
       ".psq, line 3 \"9,9\" is not a move x,y,time"},
      // No moves: a name is no player's.
      {read_psq, "Piskvorky 15x15, 11:11, 0\nabc\n", "line 2 \"abc\" is not a move x,y,time"},
      {read_psq, "Piskvorky 15x15, 11:11, 0\n8,8,0\nabc\n9,9,0\n",
       "line 4 \"9,9,0\" comes after the moves ended at line 3"},
      {read_psq, "Piskvorky 15x15, 11:11, 0\n8,8,0\nfirst\nsecond\nthird\n",
       "line 5 \"third\" is neither a move nor one of the two players' names"},
      {read_psq, "Piskvorky 15x15, 11:11, 0\n8,8,0\n-1\nfirst\n", "line 4 \"first\" is neither"},
      {read_psq, "Piskvorky 20x20, 11:11, 0\n10,10,0\n11,1", "line 3 \"11,1\" is not a move"},
      {read_psq, "Piskvorky 20x20, 11:11, 0\n10,10,0\n11,x,0\n", "\"11,x,0\" is not a move"},
  };
  for (const Case& c : cases) {
    GameFile game;
    std::string error;
    // EXPECT and not ASSERT, so one wrong row does not hide the rows after it.
    EXPECT_FALSE(c.read(c.text, game, error)) << c.text;
    EXPECT_NE(error.find(c.message), std::string::npos) << c.text << " -> " << error;
  }
}

// Reads a saved file from the data folder first, then short texts that vary the layout: blanks,
// empty lines, a byte order mark and the case of the header.
TEST(GameFile, ReadsAPiskvorkFile) {
  // Windows line ends, move times, and the players and a -1 line after the moves.
  GameFile game;
  std::string error;
  ASSERT_TRUE(read_psq(file_text(DATA / "won-by-black-15x15.psq"), game, error)) << error;
  EXPECT_EQ(game.size, 15);
  // The format has no place for a rule, so the reader must leave it unset and not fall back on
  // freestyle.
  EXPECT_FALSE(game.rule);
  std::vector<Cell> moves = main_line(game);
  // An odd count means black made the last move. The check is an ASSERT because front and back
  // below need a list that is not empty.
  ASSERT_EQ(moves.size(), 17u);
  // The file counts from 1, so this cell stands there as 9,10.
  EXPECT_EQ(moves.front(), (Cell{8, 9}));
  EXPECT_EQ(moves.back(), (Cell{5, 10}));
  // As many moves in the tree as in the main line: the file brings no variations.
  EXPECT_EQ(game.moves.size(), 17u);

  // As other programs write it.
  struct Case {
    const char* name;
    std::string text;
    int size;
    std::vector<Cell> moves;
  };
  // The third number of a move is its time and has no effect on the cell: "11,11,15" is {10, 10}.
  // Blank lines between moves are passed over and do not end them.
  std::vector<Case> cases = {
      {"no blanks in the header", "Piskvorky 20x20,11:11,0\n10,10,0\n11,11,15\n", 20,
       cells({{9, 9}, {10, 10}})},
      {"blanks in the moves", "Piskvorky 15x15, 11:11, 0\n8, 8, 0\n 9 ,9 ,10 \n", 15,
       cells({{7, 7}, {8, 8}})},
      {"a blank line among the moves", "Piskvorky 15x15, 11:11, 0\n8,8,0\n\n9,9,0\n\nfirst\n-1\n",
       15, cells({{7, 7}, {8, 8}})},
      {"a byte order mark, the header in lower case",
       "\xEF\xBB\xBFpiskvorky 10x10, 11:11, 0\r\n5,5,0\r\n", 10, cells({{4, 4}})},
  };
  for (const Case& c : cases) {
    // game is reused from row to row, so each read must also replace the size and moves left by
    // the one before.
    ASSERT_TRUE(read_psq(c.text, game, error)) << c.name << ": " << error;
    EXPECT_EQ(game.size, c.size) << c.name;
    EXPECT_EQ(main_line(game), c.moves) << c.name;
  }
}

// The moves include the four corners of a board of 20, the points where a slip by one or a swap of
// column and row would show.
TEST(GameFile, AWrittenGameReadsBackTheSame) {
  GameFile game;
  game.size = 20;
  game.rule = RULE_CARO;
  // single_line hangs each move on the one before it, giving a tree without branches.
  game.moves = single_line({{9, 9}, {0, 0}, {19, 19}, {0, 19}, {19, 0}, {10, 3}});
  GameFile read;
  std::string error;
  ASSERT_TRUE(read_sgf(write_sgf(game), read, error)) << error;
  EXPECT_EQ(read.size, game.size);
  EXPECT_EQ(read.rule, game.rule);
  EXPECT_EQ(main_line(read), main_line(game));
  ASSERT_TRUE(read_psq(write_psq(game), read, error)) << error;
  EXPECT_EQ(read.size, game.size);
  // read still held the caro rule from the SGF text, so this also shows that read_psq clears an
  // older rule.
  EXPECT_FALSE(read.rule) << "a .psq carries no rule";
  EXPECT_EQ(main_line(read), main_line(game));

  // Column first, from a; .psq counts from 1.
  GameFile small;
  small.rule = RULE_RENJU;
  small.moves = single_line({{7, 7}, {0, 8}});
  // {0, 8} is column a, row i, hence "ai" here and "1,9" in the .psq below. The size was left at
  // its default of 15, and the empty player names, date and result are left out of the text.
  EXPECT_EQ(write_sgf(small), "(;FF[4]GM[4]SZ[15]RU[renju]AP[lorvix-board];B[hh];W[ai])\n");
  EXPECT_EQ(write_psq(small), "Piskvorky 15x15, 11:11, 0\n8,8,0\n1,9,0\n");
}

}  // namespace
}  // namespace board
