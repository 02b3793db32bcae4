// Builds the opening book file from learning files or from game records.
//
//   book_builder build <folder> <book-file>     s<m>.dat of the folder becomes row m
//   book_builder unpack <book-file> <folder>    each row back into s<m>.dat (store counts 1)
//   book_builder store <folder> <move-number> <signature> <move-score>
//                                               one store into <folder>/pbrain-lorvix, as the
//                                               engine does with INFO folder <folder>
//   book_builder games <book-file> [--seed <pairs-file>] [--max-pairs <n>]
//                      [--openings <lengths-file>] <games> ...
//       replays game records (game lines, .psq, SGF; a folder stands for its .txt, .psq and
//       .sgf files in name order) and stores the winners' moves as learning would. The seed
//       file holds "<move-number> <signature> <move-score>" lines that the book keeps as they
//       are; --openings gives the opening lengths of the game-lines file that follows it.
//       Exit status 1 when any input was unreadable or illegal (the book is still written from
//       the rest), 2 for a usage error.
//
// Growing a book from play: unpack it into a learning folder, let the engine play with that
// folder, then build from it again.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <system_error>
#include <vector>

#include "book/binary_io.h"
#include "book/book.h"
#include "book/learning.h"
#include "bookgen/book_build.h"
#include "bookgen/game_records.h"
#include "types.h"

namespace {

namespace fs = std::filesystem;

int usage() {
  std::fprintf(stderr,
               "usage: book_builder build <folder> <book-file>\n"
               "       book_builder unpack <book-file> <folder>\n"
               "       book_builder store <folder> <move-number> <signature> <move-score>\n"
               "       book_builder games <book-file> [--seed <pairs-file>] [--max-pairs <n>]\n"
               "                          [--openings <lengths-file>] <games> ...\n");
  return 2;
}

bool parse_int32(const char* text, int32_t& value) {
  char* end = nullptr;
  const long long parsed = std::strtoll(text, &end, 10);
  if (end == text || *end != '\0' || parsed < INT32_MIN || parsed > INT32_MAX) return false;
  value = static_cast<int32_t>(parsed);
  return true;
}

bool read_text(const fs::path& path, std::string& text) {
  std::ifstream file(path, std::ios::binary);
  if (!file) return false;
  text.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
  return !file.bad();
}

long count_pairs() {
  long pairs = 0;
  for (int row = 0; row < BOOK_ROWS; row++) pairs += book_counts[row];
  return pairs;
}

int write_and_report(const char* book_file, const std::vector<int32_t>& words) {
  if (!write_book_file(book_file, words)) {
    std::fprintf(stderr, "cannot write %s\n", book_file);
    return 1;
  }
  book_load(words.data(), words.size());
  std::printf("%s: %ld pairs in %d rows, %zu bytes\n", book_file, count_pairs(), BOOK_ROWS,
              4 * words.size());
  return 0;
}

int build(const char* folder, const char* book_file) {
  return write_and_report(book_file, build_book(folder));
}

int unpack(const char* book_file, const char* folder) {
  std::ifstream file(book_file, std::ios::binary);
  if (!file) {
    std::fprintf(stderr, "cannot read %s\n", book_file);
    return 1;
  }
  const std::vector<unsigned char> bytes{std::istreambuf_iterator<char>(file),
                                         std::istreambuf_iterator<char>()};
  std::vector<int32_t> words;
  for (size_t at = 0; at + 4 <= bytes.size(); at += 4) words.push_back(read_le32(&bytes[at]));
  book_load(words.data(), words.size());
  std::error_code error;
  fs::create_directories(folder, error);
  for (int row = 0; row < BOOK_ROWS; row++) {
    if (book_counts[row] == 0) continue;
    LearningEntries entries;
    entries.signatures.assign(book_keys[row], book_keys[row] + book_counts[row]);
    entries.move_scores.assign(book_values[row], book_values[row] + book_counts[row]);
    entries.store_counts.assign(book_counts[row], 1);
    const fs::path path = fs::path(folder) / learning_file_name(row);
    if (!write_learning_file(path, entries)) {
      std::fprintf(stderr, "cannot write %s\n", path.c_str());
      return 1;
    }
  }
  return 0;
}

int store(char** arguments) {
  int32_t move_number, signature, move_score;
  if (!parse_int32(arguments[1], move_number) || !parse_int32(arguments[2], signature) ||
      !parse_int32(arguments[3], move_score)) {
    return usage();
  }
  set_learning_folder_value(arguments[0]);
  if (!learning_store(signature, move_score, move_number)) {
    std::fprintf(stderr, "cannot write %s\n", learning_file_path(move_number).c_str());
    return 1;
  }
  return 0;
}

// Lines of `per_line` integers apart from blank lines and '#' comments, appended to numbers.
bool read_number_lines(const char* path, int per_line, const char* expected,
                       std::vector<int32_t>& numbers) {
  std::ifstream file(path);
  if (!file) {
    std::fprintf(stderr, "cannot read %s\n", path);
    return false;
  }
  std::string line;
  for (int number = 1; std::getline(file, line); number++) {
    std::istringstream fields(line);
    std::string field;
    int found = 0;
    bool good = true;
    while (fields >> field && field[0] != '#') {
      int32_t value;
      good = good && parse_int32(field.c_str(), value);
      if (good) numbers.push_back(value);
      found++;
    }
    if (found == 0) continue;
    if (!good || found != per_line) {
      std::fprintf(stderr, "%s:%d: expected %s\n", path, number, expected);
      return false;
    }
  }
  return true;
}

// "<move-number> <signature> <move-score>" lines.
bool read_seed(const char* path, std::vector<BookPair>& seed) {
  std::vector<int32_t> numbers;
  const char* expected = "<move-number 1..199> <signature> <move-score>";
  if (!read_number_lines(path, 3, expected, numbers)) return false;
  for (size_t i = 0; i < numbers.size(); i += 3) {
    if (numbers[i] < 1 || numbers[i] >= BOOK_ROWS) {
      std::fprintf(stderr, "%s: move number %d: expected %s\n", path, numbers[i], expected);
      return false;
    }
    seed.push_back({numbers[i], numbers[i + 1], numbers[i + 2]});
  }
  return true;
}

// One number per line, line-aligned with the games of a game-lines file.
bool read_opening_lengths(const char* path, std::vector<int>& lengths) {
  std::vector<int32_t> numbers;
  if (!read_number_lines(path, 1, "an opening length", numbers)) return false;
  lengths.assign(numbers.begin(), numbers.end());
  return true;
}

struct GameCounts {
  long read = 0;
  long won = 0;
  long not_won = 0;
  long bad = 0;  // unreadable or illegal games, and files that gave no game at all
};

void replay_file(const fs::path& path, const std::vector<int>& opening_lengths,
                 std::vector<BookPair>& pairs, GameCounts& counts) {
  std::string text;
  if (!read_text(path, text)) {
    std::fprintf(stderr, "%s: cannot read\n", path.c_str());
    counts.bad++;
    return;
  }
  std::vector<RecordProblem> problems;
  std::string problem;
  counts.read += read_game_records(
      text, opening_lengths,
      [&](const GameRecord& game) {
        switch (replay_game(game, pairs, problem)) {
          case ReplayResult::WON:
            counts.won++;
            break;
          case ReplayResult::NOT_WON:
            counts.not_won++;
            break;
          case ReplayResult::ILLEGAL:
            problems.push_back({game.line, problem});
            break;
        }
      },
      problems);
  std::sort(problems.begin(), problems.end(),
            [](const RecordProblem& a, const RecordProblem& b) { return a.line < b.line; });
  for (const RecordProblem& p : problems) {
    std::fprintf(stderr, "%s:%d: %s\n", path.c_str(), p.line, p.message.c_str());
  }
  counts.bad += static_cast<long>(problems.size());
}

bool is_record_file(const fs::path& path) {
  std::string extension = path.extension().string();
  for (char& c : extension) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return extension == ".txt" || extension == ".psq" || extension == ".sgf";
}

int games(int argc, char** argv) {
  const char* book_file = argv[0];
  std::vector<BookPair> seed;
  std::vector<BookPair> pairs;
  size_t max_pairs = SIZE_MAX;
  std::vector<int> opening_lengths;
  GameCounts counts;
  bool any_games = false;
  for (int i = 1; i < argc; i++) {
    const std::string argument = argv[i];
    if (argument == "--seed" || argument == "--max-pairs" || argument == "--openings") {
      if (i + 1 >= argc) return usage();
      const char* value = argv[++i];
      if (argument == "--seed" && !read_seed(value, seed)) return 2;
      if (argument == "--openings" && !read_opening_lengths(value, opening_lengths)) return 2;
      int32_t limit;
      if (argument == "--max-pairs") {
        if (!parse_int32(value, limit) || limit < 0) return usage();
        max_pairs = static_cast<size_t>(limit);
      }
      continue;
    }
    any_games = true;
    std::error_code error;
    if (fs::is_directory(argument, error)) {
      std::vector<fs::path> files;
      for (const auto& entry : fs::recursive_directory_iterator(argument, error)) {
        if (entry.is_regular_file() && is_record_file(entry.path())) files.push_back(entry.path());
      }
      std::sort(files.begin(), files.end());
      for (const fs::path& file : files) replay_file(file, {}, pairs, counts);
    } else {
      replay_file(argument, opening_lengths, pairs, counts);
    }
    opening_lengths.clear();
  }
  if (!any_games) return usage();

  const int written = write_and_report(book_file, build_book_from_pairs(seed, pairs, max_pairs));
  std::printf(
      "games: %ld read, %ld won, %ld without a five (skipped), %ld unreadable or illegal "
      "(skipped)\n"
      "pairs: %zu from the games' winners, %zu from the seed\n",
      counts.read, counts.won, counts.not_won, counts.bad, pairs.size(), seed.size());
  if (written != 0) return written;
  return counts.bad > 0 ? 1 : 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "";
  if (mode == "build" && argc == 4) return build(argv[2], argv[3]);
  if (mode == "unpack" && argc == 4) return unpack(argv[2], argv[3]);
  if (mode == "store" && argc == 6) return store(argv + 2);
  if (mode == "games" && argc >= 4) return games(argc - 2, argv + 2);
  return usage();
}
