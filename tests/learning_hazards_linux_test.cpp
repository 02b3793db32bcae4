// Learning folders that could hold the engine up: a FIFO under a learning file's name, files far
// larger than any real one, and a folder lock that another process never gives back.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "book/learning.h"
#include "book/stored_pick.h"
#include "manager/engine_output.h"
#include "manager/engine_process.h"
#include "protocol_session.h"
#include "temp_dir.h"
#include "types.h"

namespace {

namespace fs = std::filesystem;

fs::path make_learning_directory(const std::string& folder) {
  const fs::path directory = fs::path(folder) / "pbrain-lorvix";
  fs::create_directories(directory);
  return directory;
}

// A FIFO without a writer would block a plain open for good; the turn passes it over.
TEST(EngineLearningHazards, FifoNamedLikeALearningFileIsPassedOver) {
  TempFolder folder;
  const fs::path fifo = make_learning_directory(folder.path) / "s1.dat";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0666), 0);
  EngineProcess engine;
  ASSERT_TRUE(start_engine(engine, engine_path()));
  for (const std::string& line :
       {"INFO folder " + engine_folder(folder.path), std::string("INFO timeout_turn 50"),
        std::string("START 20"), std::string("TURN 9,9")}) {
    ASSERT_TRUE(send_line(engine, line));
  }
  std::string line;
  ASSERT_TRUE(read_line(engine, line));
  EXPECT_EQ(line, "OK");
  ASSERT_TRUE(read_line(engine, line)) << "no answer to the turn";
  int x, y;
  EXPECT_TRUE(parse_move_line(line, x, y)) << line;
  send_line(engine, "END");
  EXPECT_EQ(finish_engine(engine), 0);
  kill_engine(engine);
}

class OversizedLearningFile : public ::testing::Test {
 protected:
  void SetUp() override {
    if (testing_windows_engine()) GTEST_SKIP() << "reads in this process, not in the engine";
    set_learning_folder_value(dir.path.string());
  }
  void TearDown() override { set_learning_folder_value(""); }

  fs::path file(int move_number) {
    return make_learning_directory(dir.path.string()) / learning_file_name(move_number);
  }

  // A file of n entries (signature 7, move scores 0 .. n-1) under the given count.
  void write_entries(int move_number, int32_t count, int32_t n) {
    LearningEntries entries;
    for (int32_t i = 0; i < n; ++i) {
      entries.signatures.push_back(7);
      entries.move_scores.push_back(i);
      entries.store_counts.push_back(1);
    }
    ASSERT_TRUE(write_learning_file(file(move_number), entries));
    std::fstream patch(file(move_number), std::ios::in | std::ios::out | std::ios::binary);
    patch.write(reinterpret_cast<const char*>(&count), 4);
  }

  TempDir dir;
};

long peak_resident_kb() {
  rusage usage;
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

// Only what the count announces is read: one entry of a 1 GiB file costs no more than one entry.
TEST_F(OversizedLearningFile, ReadsOnlyWhatTheCountAnnounces) {
  write_entries(1, 1, 1);
  fs::resize_file(file(1), fs::file_size(file(1)) + (1ull << 30));  // sparse, no disk used
  const long before = peak_resident_kb();
  const StoredMoves stored = learning_lookup(7, 1);
  EXPECT_EQ(stored.count, 1);
  EXPECT_EQ(stored.scores[0], 0);
  EXPECT_LT(peak_resident_kb() - before, 64 * 1024);
}

// A count above the cap is a damaged file, read as empty and replaced by the next store; a file
// at the cap is read whole, and a store into it keeps it at the cap.
TEST_F(OversizedLearningFile, CountAboveTheCapIsADamagedFile) {
  write_entries(2, MAX_LEARNING_ENTRIES + 1, MAX_LEARNING_ENTRIES + 1);
  EXPECT_EQ(learning_lookup(7, 2).count, -1);
  learning_store(9, 3, 2);
  LearningEntries entries;
  ASSERT_TRUE(read_learning_file(file(2), entries));
  EXPECT_EQ(entries.signatures, std::vector<int32_t>{9});

  write_entries(3, MAX_LEARNING_ENTRIES, MAX_LEARNING_ENTRIES);
  EXPECT_EQ(learning_lookup(7, 3).count, MAX_STORED_MOVES);
  learning_store(5, 42, 3);  // the smallest signature: it goes last, the oldest 7 makes room
  ASSERT_TRUE(read_learning_file(file(3), entries));
  ASSERT_EQ(entries.signatures.size(), static_cast<size_t>(MAX_LEARNING_ENTRIES));
  EXPECT_EQ(entries.signatures.back(), 5);
  EXPECT_EQ(entries.move_scores.back(), 42);
  EXPECT_EQ(entries.move_scores[MAX_LEARNING_ENTRIES - 2], MAX_LEARNING_ENTRIES - 2);
}

// The engine wins a game and must store it while another process holds the folder's lock, so its
// worker hangs in the store. END, and the end of input behind a command that waits for the
// worker, must still end the process with status 0.
class HeldFolderLock : public ::testing::TestWithParam<bool> {};

TEST_P(HeldFolderLock, EngineStillEnds) {
  if (testing_windows_engine()) GTEST_SKIP() << "wine's file locks do not see a flock";
  const bool by_end = GetParam();
  TempFolder folder;
  const fs::path lock_path = make_learning_directory(folder.path) / ".lock";
  const int lock_fd = open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
  ASSERT_GE(lock_fd, 0);
  ASSERT_EQ(flock(lock_fd, LOCK_EX), 0);

  EngineProcess engine;
  ASSERT_TRUE(start_engine(engine, LORVIX_ENGINE_PATH));
  std::vector<std::string> lines = {"INFO folder " + folder.path, "INFO timeout_turn 300",
                                    "START 20", "BOARD"};
  // The engine's four with both ends open; its earlier moves are learned when it completes five.
  for (int i = 0; i < 4; ++i) {
    lines.push_back("0," + std::to_string(2 * i) + ",2");
    lines.push_back(std::to_string(5 + i) + ",5,1");
  }
  lines.push_back("DONE");
  for (const std::string& line : lines) ASSERT_TRUE(send_line(engine, line));
  std::string line;
  ASSERT_TRUE(read_line(engine, line));
  EXPECT_EQ(line, "OK");
  ASSERT_TRUE(read_line(engine, line));
  EXPECT_EQ(line, "MESSAGE I win!");  // then the store waits for the lock

  if (by_end) {
    ASSERT_TRUE(send_line(engine, "END"));
  } else {
    ASSERT_TRUE(send_line(engine, "TURN 0,10"));  // waits for the worker
  }
  EXPECT_EQ(finish_engine(engine), 0);
  kill_engine(engine);
  close(lock_fd);
}

INSTANTIATE_TEST_SUITE_P(EndOrEndOfInput, HeldFolderLock, ::testing::Values(true, false),
                         [](const auto& info) { return info.param ? "End" : "EndOfInput"; });

}  // namespace
