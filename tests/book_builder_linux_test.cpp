// The book builder program on game records: what it counts, what it reports and its exit status
// for good and bad input.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "temp_dir.h"

namespace {

// Binary mode keeps line ends as they were written. A file that cannot be opened reads as an empty
// string, the same as an empty file.
std::string read_file(const std::filesystem::path& path) {
  std::ifstream file(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

// One run of the program. A null pointer differs from an empty string here: null leaves the file
// out, while an empty text still writes a file of no bytes.
struct BuilderCase {
  const char* name;
  const char* text;      // the game file; nullptr: no such file
  const char* openings;  // its opening lengths; nullptr: none given
  int status;
  // Begins with the name of the game file, since the test joins it to the temporary directory to
  // get the full path that the program prints.
  std::string message;  // expected in the error output ("" none at all)
  std::string summary;  // expected in the standard output
};

// B completes five with its fifth stone, move number 8.
const char* const WON = "20 20 B 0,0 0,10 1,0 1,10 2,0 2,10 3,0 3,10 4,0";

// Occupied cells are reported counting from 0 in every format, so 5,5 in a .psq file becomes
// (4,4). SGF letters start with a for 0, which makes W[ph] the move 15,7. A move off the board
// fails while the file is read and leaves "0 read"; a move on an occupied cell shows only in the
// replay, after the game was counted as "1 read".
const std::vector<BuilderCase> CASES = {
    {"won game and draw", "20 20 B 0,0 0,10 1,0 1,10 2,0 2,10 3,0 3,10 4,0\n20 20 D 9,9 9,10\n",
     nullptr, 0, "", "2 read, 1 won, 1 without a five (skipped), 0 unreadable"},
    {"opening stones left out", WON, "3", 0, "", "book.bin: 1 pairs"},
    {"empty file", "", nullptr, 1, "games:1: empty file", "0 read"},
    {"blank file", " \n\r\n", nullptr, 1, "games:1: empty file", "0 read"},
    {"missing file", nullptr, nullptr, 1, "games: cannot read", "0 read"},
    {"unknown format", "Game of 1987\n1,1\n", nullptr, 1, "games:1: unknown format", "0 read"},
    {"binary data", "\x01\x02\xff\xfe", nullptr, 1, "games:1: unknown format", "0 read"},
    {"board size", "25 25 B 1,1\n", nullptr, 1, "games:1: board size 25x25 is not 5..20", ""},
    {"result letter", "20 20 X 1,1\n", nullptr, 1, "games:1: the result must be B, W or D", ""},
    // Numbers past 32 bits saturate: wrapped, 4294967306 would read as 10, on the board.
    {"width past 32 bits", "4294967316 20 B 1,1\n", nullptr, 1,
     "games:1: board size 2147483647x20 is not 5..20", ""},
    {"coordinate past 32 bits", "20 20 B 10,10 4294967306,3\n", nullptr, 1,
     "games:1: move 2147483647,3 is off the 20x20 board", "0 read"},
    {"off the board", "20 20 B 10,10 20,3\n", nullptr, 1,
     "games:1: move 20,3 is off the 20x20 board", "0 read"},
    {"off the board, .psq", "Piskvorky 15x15, 11:11, 0\n8,8,0\n16,1,0\n", nullptr, 1,
     "games:3: move 16,1 is off the 15x15 board (counted from 1)", ""},
    {"off the board, .psq zero", "Piskvorky 15x15, 11:11, 0\n0,5,0\n", nullptr, 1,
     "games:2: move 0,5 is off the 15x15 board (counted from 1)", ""},
    {"off the board, SGF", "(;GM[4]SZ[15];B[hh];W[ph])", nullptr, 1,
     "games:1: move 15,7 is off the 15x15 board", ""},
    {"occupied cell", "20 20 B 10,10 11,11 10,10\n", nullptr, 1,
     "games:1: move 3 (10,10) is on an occupied cell", "1 read, 0 won"},
    {"occupied cell, .psq", "Piskvorky 20x20, 11:11, 0\n5,5,0\n6,6,0\n5,5,0\n", nullptr, 1,
     "games:1: move 3 (4,4) is on an occupied cell", ""},
    {"truncated line", "20 20 B 0,0 0,10 1,0 1,10 2,0 2,10 3,0 3,10 4,0\n20 20 B 10,10 11,",
     nullptr, 1, "games:2: unreadable move \"11,\" (the file ends inside this line)", ""},
    {"truncated .psq", "Piskvorky 20x20, 11:11, 0\n10,10,0\n11,1", nullptr, 1,
     "games:3: the file ends inside a move line", ""},
    {"truncated SGF value", "(;SZ[20];B[jj];W[k", nullptr, 1,
     "games:1: the file ends inside a property value", ""},
    {"truncated SGF game", "(;SZ[20];B[jj]\n;W[kk]", nullptr, 1,
     "games:1: the file ends inside a game", ""},
    {"header without moves", "Piskvorky 20x20, 11:11, 0\n-1\n", nullptr, 1,
     "games:1: no move lines after the header", ""},
    {"SGF move before its size", "(;B[jj];W[kk])", nullptr, 1,
     "games:1: a move before the board size (SZ)", ""},
    {"play after a five", "20 20 B 0,0 0,10 1,0 1,10 2,0 2,10 3,0 3,10 4,0 5,5\n", nullptr, 1,
     "games:1: the game goes on after a five at move 9", ""},
    {"result against the stones", "20 20 W 0,0 0,10 1,0 1,10 2,0 2,10 3,0 3,10 4,0\n", nullptr, 1,
     "games:1: the result is W but the other side moved last", ""},
    {"opening lengths that do not match", WON, "4\n4\n", 1,
     "games:1: 1 games but 2 opening lengths", ""},
    {"one bad game among good ones",
     "20 20 B 0,0 0,10 1,0 1,10 2,0 2,10 3,0 3,10 4,0\n20 20 B 1,1 1,1\n", nullptr, 1,
     "games:2: move 2 (1,1) is on an occupied cell",
     "2 read, 1 won, 0 without a five (skipped), 1 unreadable or illegal"},
};

// Each case runs in a directory of its own, so that no output or book of an earlier case can meet
// its checks. One bad game is enough for exit status 1, even when another game was won and
// counted.
TEST(BookBuilder, GameRecordsGiveCountsMessagesAndStatus) {
  for (const BuilderCase& c : CASES) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const std::filesystem::path games = dir.path / "games";
    // The temporary stream is closed at the end of the statement, so the text is written out
    // before the program starts.
    if (c.text != nullptr) std::ofstream(games, std::ios::binary) << c.text;
    // The program's arguments; the shell only redirects its output.
    std::vector<std::string> words = {LORVIX_BOOK_BUILDER_PATH, "games",
                                      (dir.path / "book.bin").string()};
    // In the case with length 3 the winning move is number 8, and B's moves are recorded from move
    // 1 to four before it: moves 2 and 4. The opening takes move 2 away, which leaves the one pair
    // expected.
    if (c.openings != nullptr) {
      std::ofstream(dir.path / "openings") << c.openings;
      words.insert(words.end(), {"--openings", (dir.path / "openings").string()});
    }
    // The words are joined without quotes, so that the shell sees > and 2> as redirections. The
    // paths must therefore hold no spaces.
    words.insert(words.end(), {games.string(), ">", (dir.path / "out").string(), "2>",
                               (dir.path / "err").string()});
    std::string command;
    for (const std::string& word : words) command.append(word).append(" ");
    // Gives a wait status and not the exit code: on Linux an exit with 1 arrives here as 256.
    const int status = std::system(command.c_str());
    // WEXITSTATUS has a meaning only after a normal exit, so any other end stops the test here.
    ASSERT_TRUE(WIFEXITED(status)) << "status " << status;
    EXPECT_EQ(WEXITSTATUS(status), c.status);
    const std::string err = read_file(dir.path / "err");
    const std::string out = read_file(dir.path / "out");
    // Without an expected message the error output must be empty, so even a warning fails the
    // case.
    if (c.message.empty()) {
      EXPECT_EQ(err, "");
    } else {
      const std::string where = (dir.path / c.message).string();
      EXPECT_NE(err.find(where), std::string::npos) << err;
      // The first line end must be the last character, which allows one line and no more. An empty
      // err would pass, as npos equals size() - 1 wrapped round, but the check above has failed by
      // then.
      EXPECT_EQ(err.find('\n'), err.size() - 1) << "one message: " << err;
    }
    // An empty summary is found at position 0 of any text, so such cases demand nothing of the
    // standard output.
    EXPECT_NE(out.find(c.summary), std::string::npos) << out;
    // The book is written from whatever was good, also when something was not.
    EXPECT_TRUE(std::filesystem::exists(dir.path / "book.bin"));
  }
}

}  // namespace
