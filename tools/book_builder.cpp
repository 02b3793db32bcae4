// Builds the opening book file from learning files, so a book can grow from played games.
//
//   book_builder build <folder> <book-file>     s<m>.dat of the folder becomes row m
//   book_builder unpack <book-file> <folder>    each row back into s<m>.dat (store counts 1)
//   book_builder store <folder> <move-number> <signature> <move-score>
//                                               one store into <folder>/pbrain-lorvix, as the
//                                               engine does with INFO folder <folder>
//
// Growing a book: unpack it into a learning folder, let the engine play with that folder, then
// build from it again.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <system_error>
#include <vector>

#include "book/binary_io.h"
#include "book/book.h"
#include "book/learning.h"
#include "types.h"

namespace {

int usage() {
  std::fprintf(stderr,
               "usage: book_builder build <folder> <book-file>\n"
               "       book_builder unpack <book-file> <folder>\n"
               "       book_builder store <folder> <move-number> <signature> <move-score>\n");
  return 2;
}

bool parse_int32(const char* text, int32_t& value) {
  char* end = nullptr;
  const long long parsed = std::strtoll(text, &end, 10);
  if (end == text || *end != '\0' || parsed < INT32_MIN || parsed > INT32_MAX) return false;
  value = static_cast<int32_t>(parsed);
  return true;
}

int build(const char* folder, const char* book_file) {
  const std::vector<int32_t> words = build_book(folder);
  if (!write_book_file(book_file, words)) {
    std::fprintf(stderr, "cannot write %s\n", book_file);
    return 1;
  }
  book_load(words.data(), words.size());
  long pairs = 0;
  for (int row = 0; row < BOOK_ROWS; row++) pairs += book_counts[row];
  std::printf("%s: %ld pairs in %d rows, %zu bytes\n", book_file, pairs, BOOK_ROWS,
              4 * words.size());
  return 0;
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
  std::filesystem::create_directories(folder, error);
  for (int row = 0; row < BOOK_ROWS; row++) {
    if (book_counts[row] == 0) continue;
    LearningEntries entries;
    entries.signatures.assign(book_keys[row], book_keys[row] + book_counts[row]);
    entries.move_scores.assign(book_values[row], book_values[row] + book_counts[row]);
    entries.store_counts.assign(book_counts[row], 1);
    const std::filesystem::path path = std::filesystem::path(folder) / learning_file_name(row);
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
  learning_store(signature, move_score, move_number);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "";
  if (mode == "build" && argc == 4) return build(argv[2], argv[3]);
  if (mode == "unpack" && argc == 4) return unpack(argv[2], argv[3]);
  if (mode == "store" && argc == 6) return store(argv + 2);
  return usage();
}
