// Learning files as another run (or anyone who can write the folder) may have left them: read,
// written back and read again, then a store on top of them.
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "book/learning.h"
#include "platform/platform.h"
#include "types.h"

namespace {

void require(bool holds) {
  if (!holds) std::abort();
}

// A folder of this process below the working directory, where the fuzzer runs.
std::string scratch_folder() {
  static const std::string folder = [] {
    std::string name = "learning-fuzz-" + std::to_string(getpid());
    std::filesystem::create_directories(name + "/pbrain-lorvix");
    return name;
  }();
  return folder;
}

bool same_entries(const LearningEntries& a, const LearningEntries& b) {
  return a.signatures == b.signatures && a.move_scores == b.move_scores &&
         a.store_counts == b.store_counts;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  set_learning_folder_value(scratch_folder());
  const std::string path = learning_file_path(7);
  require(write_whole_file(path, data, size));

  LearningEntries read;
  require(read_learning_file(path, read));
  require(read.signatures.size() == read.move_scores.size() &&
          read.signatures.size() == read.store_counts.size());
  require(read.signatures.size() <= static_cast<size_t>(MAX_LEARNING_ENTRIES));

  // Written back, the file reads the same.
  require(write_learning_file(path, read));
  LearningEntries again;
  require(read_learning_file(path, again) && same_entries(read, again));

  // A store on top of it: the pair is found afterwards (a hostile file's signatures need not be
  // in order, so not always first among its signature's).
  int32_t signature = 0, move_score = 0;
  if (size >= 12) {
    signature = static_cast<int32_t>(data[size - 8] | data[size - 7] << 8 | data[size - 6] << 16 |
                                     static_cast<uint32_t>(data[size - 5]) << 24);
    move_score = static_cast<int32_t>(data[size - 4] | data[size - 3] << 8 | data[size - 2] << 16 |
                                      static_cast<uint32_t>(data[size - 1]) << 24);
  }
  require(learning_store(signature, move_score, 7));
  const StoredMoves stored = learning_lookup(signature, 7);
  require(stored.count >= 1);
  require(stored.count == MAX_STORED_MOVES ||
          std::find(stored.scores, stored.scores + stored.count, move_score) !=
              stored.scores + stored.count);
  LearningEntries stored_entries;
  require(read_learning_file(path, stored_entries));
  require(stored_entries.signatures.size() >= 1 &&
          stored_entries.signatures.size() <= static_cast<size_t>(MAX_LEARNING_ENTRIES));
  return 0;
}
