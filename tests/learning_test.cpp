#include "book/learning.h"

#include <gtest/gtest.h>
#ifndef _WIN32
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <thread>
#include <tuple>
#include <utility>
#include <vector>

#include "book/stored_pick.h"
#include "platform/platform.h"
#include "temp_dir.h"
#include "types.h"

namespace {

namespace fs = std::filesystem;

using Pair = std::pair<int32_t, int32_t>;

std::vector<unsigned char> le_bytes(const std::vector<int32_t>& words) {
  std::vector<unsigned char> bytes;
  for (int32_t word : words) {
    const uint32_t bits = static_cast<uint32_t>(word);
    for (int shift = 0; shift < 32; shift += 8) bytes.push_back((bits >> shift) & 0xFF);
  }
  return bytes;
}

std::vector<unsigned char> file_bytes(const fs::path& path) {
  std::ifstream file(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

void write_bytes(const fs::path& path, const std::vector<unsigned char>& bytes) {
  fs::create_directories(path.parent_path());
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  file.write(reinterpret_cast<const char*>(bytes.data()),
             static_cast<std::streamsize>(bytes.size()));
}

class LearningTest : public ::testing::Test {
 protected:
  void SetUp() override { set_learning_folder_value(dir.path.string()); }
  void TearDown() override { set_learning_folder_value(""); }

  fs::path file(int move_number) const {
    return dir.path / "pbrain-lorvix" / learning_file_name(move_number);
  }

  TempDir dir;
};

TEST_F(LearningTest, PathsUseTheFolderValue) {
  EXPECT_EQ(learning_file_path(7), file(7).string());
  const struct {
    const char* folder;
    const char* path;
  } cases[] = {
#ifdef _WIN32
      {"", "pbrain-lorvix\\s12.dat"},  // below the working directory
      {"C:\\games\\run1", "C:\\games\\run1\\pbrain-lorvix\\s12.dat"},
      {"C:\\games\\run1\\", "C:\\games\\run1\\pbrain-lorvix\\s12.dat"},
      {"games/run1/", "games/run1/pbrain-lorvix\\s12.dat"},
      {"\\\\server\\share", "\\\\server\\share\\pbrain-lorvix\\s12.dat"},
#else
      {"", "pbrain-lorvix/s12.dat"},  // below the working directory
      {"games/run1", "games/run1/pbrain-lorvix/s12.dat"},
      {"games/run1/", "games/run1/pbrain-lorvix/s12.dat"},
      {"/", "/pbrain-lorvix/s12.dat"},
      // Only '/' separates here; a backslash is part of the name.
      {"games\\", "games\\/pbrain-lorvix/s12.dat"},
#endif
  };
  // The empty folder means the working directory: an empty one here, whatever the test's own
  // holds (the engine program, say).
  const fs::path working_directory = fs::current_path();
  fs::current_path(dir.path);
  for (const auto& c : cases) {
    set_learning_folder_value(c.folder);
    EXPECT_EQ(learning_file_path(12), c.path) << c.folder;
  }
  fs::current_path(working_directory);
}

// A file under the directory's name (the Linux program in its own folder) leaves it alone: the
// files go to pbrain-lorvix.d, and a lookup finds them there.
TEST_F(LearningTest, FileWithTheDirectoryNameGivesTheOtherName) {
  write_bytes(dir.path / "pbrain-lorvix", {0x7f, 'E', 'L', 'F'});
  EXPECT_EQ(learning_directory(), (dir.path / "pbrain-lorvix.d").string());
  EXPECT_TRUE(learning_store(941069, 5963, 7));
  EXPECT_EQ(file_bytes(dir.path / "pbrain-lorvix.d" / "s7.dat"), le_bytes({1, 941069, 5963, 1}));
  EXPECT_EQ(learning_lookup(941069, 7).count, 1);
  EXPECT_EQ(file_bytes(dir.path / "pbrain-lorvix"),
            (std::vector<unsigned char>{0x7f, 'E', 'L', 'F'}));
}

TEST_F(LearningTest, FirstStoreCreatesA16ByteFile) {
  EXPECT_TRUE(learning_store(941069, 5963, 7));
  EXPECT_EQ(file_bytes(file(7)), le_bytes({1, 941069, 5963, 1}));
}

// Each case stores the pairs in turn into one file and expects the whole file afterwards:
// count, signatures, move scores, store counts.
struct StoreCase {
  const char* name;
  std::vector<Pair> stores;
  std::vector<int32_t> expected;
};

TEST_F(LearningTest, StoreOrderIsByteExact) {
  const std::vector<StoreCase> cases = {
      {"confirmation moves the pair to the front of its signature",
       {{1000, 55}, {1000, 66}, {1000, 55}},
       {2, 1000, 1000, 55, 66, 2, 1}},
      {"new pair goes before the entries of its signature",
       {{900, 1}, {500, 2}, {300, 3}, {500, 7}},
       {4, 900, 500, 500, 300, 1, 7, 2, 3, 1, 1, 1, 1}},
      {"confirmation stays behind greater signatures",
       {{900, 1}, {500, 2}, {500, 3}, {500, 2}},
       {3, 900, 500, 500, 1, 2, 3, 1, 2, 1}},
      {"greatest signature goes to index 0",
       {{500, 1}, {300, 2}, {900, 3}},
       {3, 900, 500, 300, 3, 1, 2, 1, 1, 1}},
      {"smallest signature goes to the end",
       {{500, 1}, {900, 3}, {100, 4}},
       {3, 900, 500, 100, 3, 1, 4, 1, 1, 1}},
      {"signatures compare signed", {{-5, 1}, {3, 2}, {-5, 1}}, {2, 3, -5, 2, 1, 1, 2}},
  };
  int move_number = 10;
  for (const StoreCase& c : cases) {
    SCOPED_TRACE(c.name);
    for (const Pair& pair : c.stores) learning_store(pair.first, pair.second, move_number);
    EXPECT_EQ(file_bytes(file(move_number)), le_bytes(c.expected));
    move_number++;
  }
}

TEST_F(LearningTest, LookupReturnsScoresInFileOrder) {
  EXPECT_EQ(learning_lookup(1000, 3).count, -1);  // no file yet
  learning_store(1000, 11, 3);
  learning_store(2000, 99, 3);
  learning_store(1000, 22, 3);
  const StoredMoves found = learning_lookup(1000, 3);
  EXPECT_EQ(found.count, 2);
  EXPECT_EQ(found.scores[0], 22);
  EXPECT_EQ(found.scores[1], 11);

  EXPECT_EQ(learning_lookup(1500, 3).count, 0);  // the file exists, the signature does not
  EXPECT_EQ(learning_lookup(1000, 4).count, -1);

  write_bytes(file(5), le_bytes({0}));  // a file without entries counts as missing
  EXPECT_EQ(learning_lookup(1000, 5).count, -1);
}

TEST_F(LearningTest, LookupKeepsTheFirst100Matches) {
  LearningEntries entries;
  for (int i = 0; i < 150; i++) {
    entries.signatures.push_back(4242);
    entries.move_scores.push_back(i);
    entries.store_counts.push_back(1);
  }
  fs::create_directories(file(20).parent_path());
  ASSERT_TRUE(write_learning_file(file(20).string(), entries));
  const StoredMoves found = learning_lookup(4242, 20);
  EXPECT_EQ(found.count, MAX_STORED_MOVES);
  for (int i = 0; i < MAX_STORED_MOVES; i++) EXPECT_EQ(found.scores[i], i);
}

// A damaged file is read as the entries it really holds; a store then writes a sound file.
struct DamagedCase {
  const char* name;
  std::vector<unsigned char> contents;
  int32_t lookup_signature;
  int expected_lookup;
  std::vector<int32_t> after_store;  // the file after storing (10, 9)
};

TEST_F(LearningTest, DamagedFilesAreReadAsWhatTheyHold) {
  std::vector<unsigned char> trailing = le_bytes({1, 50, 5, 1});
  trailing.insert(trailing.end(), {1, 2, 3, 4, 5, 6, 7});
  const std::vector<DamagedCase> cases = {
      {"shorter than a count", {1, 0}, 10, -1, {1, 10, 9, 1}},
      {"negative count", le_bytes({-3, 10, 20, 30}), 10, -1, {1, 10, 9, 1}},
      {"huge count", le_bytes({0x7FFFFFFF, 10, 9, 1}), 10, -1, {1, 10, 9, 1}},
      {"arrays cut before any store count", le_bytes({2, 30, 20, 3, 2}), 30, -1, {1, 10, 9, 1}},
      {"last store count cut off",
       le_bytes({3, 30, 20, 10, 3, 2, 1, 1, 1}),
       10,
       0,
       {3, 30, 20, 10, 3, 2, 9, 1, 1, 1}},
      {"trailing bytes", trailing, 50, 1, {2, 50, 10, 5, 9, 1, 1}},
  };
  int move_number = 30;
  for (const DamagedCase& c : cases) {
    SCOPED_TRACE(c.name);
    write_bytes(file(move_number), c.contents);
    EXPECT_EQ(learning_lookup(c.lookup_signature, move_number).count, c.expected_lookup);
    learning_store(10, 9, move_number);
    EXPECT_EQ(file_bytes(file(move_number)), le_bytes(c.after_store));
    move_number++;
  }
}

TEST_F(LearningTest, LongFolderWorksOrFailsWithTheFileName) {
  // A folder of exactly 255 characters, made of several directory levels.
  std::string long_folder = dir.path.string();
  while (long_folder.size() < 255) {
    const size_t length = std::min<size_t>(100, 255 - long_folder.size() - 1);
    long_folder += '/';
    long_folder.append(length, 'd');
  }
  ASSERT_EQ(long_folder.size(), 255u);
  fs::create_directories(long_folder);
  set_learning_folder_value(long_folder);
  learning_store(77, 88, 150);
  const StoredMoves found = learning_lookup(77, 150);
  EXPECT_EQ(found.count, 1);
  EXPECT_EQ(found.scores[0], 88);
  EXPECT_EQ(file_bytes(fs::path(long_folder) / "pbrain-lorvix" / "s150.dat"),
            le_bytes({1, 77, 88, 1}));

  // The same length where the folder does not exist: the store fails, and the path that names
  // the file keeps every character.
  std::string missing = long_folder;
  missing[dir.path.string().size() + 1] = 'm';
  set_learning_folder_value(missing);
  EXPECT_FALSE(learning_store(77, 88, 150));
  const std::string separator(1, PATH_SEPARATOR);
  EXPECT_EQ(learning_file_path(150),
            missing + separator + "pbrain-lorvix" + separator + "s150.dat");
}

TEST_F(LearningTest, FailedRewriteKeepsTheOldFile) {
  learning_store(500, 1, 8);
  learning_store(400, 2, 8);
  const std::vector<unsigned char> before = file_bytes(file(8));
  // A directory that cannot be removed where the temporary file would go makes the rewrite fail.
  const fs::path blocker = learning_temporary_path(file(8).string());
  fs::create_directory(blocker);
  write_bytes(blocker / "keep", {1});
  EXPECT_FALSE(learning_store(300, 3, 8));
  EXPECT_EQ(file_bytes(file(8)), before);
  EXPECT_EQ(learning_lookup(500, 8).count, 1);
  EXPECT_EQ(learning_lookup(300, 8).count, 0);
}

std::set<std::string> folder_contents(const fs::path& directory) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(directory)) {
    names.insert(entry.path().filename().string());
  }
  return names;
}

// A store killed between writing the temporary file and the rename leaves every learning file
// whole and one temporary file; the next store of that file leaves none. However many files are
// written, the folder holds one lock file. Without fork the store stops in this process as a
// killed one would: temporary file written, lock released, no rename.
TEST_F(LearningTest, InterruptedStoreLeavesFilesWholeAndNoLitterAfterTheNextStore) {
  const fs::path folder = dir.path / "pbrain-lorvix";
  for (int m : {5, 6}) {
    learning_store(100, 1, m);
    learning_store(200, 2, m);
  }
  EXPECT_EQ(folder_contents(folder), (std::set<std::string>{".lock", "s5.dat", "s6.dat"}));
  const std::vector<unsigned char> before5 = file_bytes(file(5)), before6 = file_bytes(file(6));

  const auto interrupted_store = [&] {
    FileHandle lock = lock_folder(folder.string());
    LearningEntries entries;
    read_learning_file(file(5).string(), entries);
    entries.signatures.insert(entries.signatures.begin(), 300);
    entries.move_scores.insert(entries.move_scores.begin(), 3);
    entries.store_counts.insert(entries.store_counts.begin(), 1);
    const bool written = lock.native != -1 && write_learning_temporary(file(5).string(), entries);
    return std::pair{written, lock};
  };
#ifdef _WIN32
  auto [written, lock] = interrupted_store();
  ASSERT_TRUE(written);
  unlock_folder(lock);
#else
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    if (!interrupted_store().first) _exit(1);
    kill(getpid(), SIGKILL);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
#endif

  EXPECT_EQ(file_bytes(file(5)), before5);
  EXPECT_EQ(file_bytes(file(6)), before6);
  EXPECT_EQ(folder_contents(folder),
            (std::set<std::string>{".lock", "s5.dat", "s5.dat.tmp", "s6.dat"}));

  // The dead store's lock went with it; the next store replaces the temporary file.
  learning_store(400, 4, 5);
  EXPECT_EQ(folder_contents(folder), (std::set<std::string>{".lock", "s5.dat", "s6.dat"}));
  EXPECT_EQ(file_bytes(file(5)), le_bytes({3, 400, 200, 100, 4, 2, 1, 1, 1, 1}));
}

TEST_F(LearningTest, WithoutAFolderTheFilesGoBelowTheWorkingDirectory) {
  const fs::path working = fs::current_path();
  fs::current_path(dir.path);
  set_learning_folder_value("");
  learning_store(941069, 5963, 1);
  EXPECT_EQ(learning_lookup(941069, 1).count, 1);
  fs::current_path(working);
  EXPECT_EQ(file_bytes(dir.path / "pbrain-lorvix" / "s1.dat"), le_bytes({1, 941069, 5963, 1}));
}

// Two writers store into one file at once; every store must survive. They are processes where
// fork exists, else threads, each with a lock handle of its own, which exclude each other alike.
TEST_F(LearningTest, ConcurrentWritersLoseNoStore) {
  constexpr int STORES = 150;
  const auto store_all = [](int c) {
    // Every writer stores its own pairs and, in between, one pair that both store.
    for (int i = 0; i < STORES; i++) {
      learning_store(1000 + i % 40, 100000 * (c + 1) + i, 9);
      learning_store(5555, 1, 9);
    }
  };
#ifdef _WIN32
  std::thread writers[2] = {std::thread(store_all, 0), std::thread(store_all, 1)};
  for (std::thread& writer : writers) writer.join();
#else
  pid_t children[2];
  for (int c = 0; c < 2; c++) {
    children[c] = fork();
    ASSERT_GE(children[c], 0);
    if (children[c] == 0) {
      store_all(c);
      _exit(0);
    }
  }
  for (pid_t child : children) {
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
#endif

  LearningEntries entries;
  ASSERT_TRUE(read_learning_file(file(9).string(), entries));
  ASSERT_EQ(entries.signatures.size(), 2u * STORES + 1);
  EXPECT_EQ(file_bytes(file(9)).size(), 4 + 12 * entries.signatures.size());
  std::set<std::tuple<int32_t, int32_t, int32_t>> found;
  for (size_t i = 0; i < entries.signatures.size(); i++) {
    if (i > 0) {
      EXPECT_GE(entries.signatures[i - 1], entries.signatures[i]);
    }
    found.insert({entries.signatures[i], entries.move_scores[i], entries.store_counts[i]});
  }
  std::set<std::tuple<int32_t, int32_t, int32_t>> expected = {{5555, 1, 2 * STORES}};
  for (int c = 0; c < 2; c++) {
    for (int i = 0; i < STORES; i++) expected.insert({1000 + i % 40, 100000 * (c + 1) + i, 1});
  }
  EXPECT_EQ(found, expected);
}

}  // namespace
