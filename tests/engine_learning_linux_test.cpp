// Learning files as the engine process writes and reads them, compared between the engine under
// test and this build's engine: the same games must leave the same bytes on every system.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "protocol_session.h"

namespace {

namespace fs = std::filesystem;

// Board lines of a game that the engine wins with its only winning cell, 9,5: its moves of the
// move numbers 2 to 10 are learned (s2.dat .. s10.dat).
const std::vector<std::string> ENGINE_WINS = {
    "BOARD",   "15,15,1", "1,1,2",   "2,17,1", "18,18,2", "17,1,1", "3,12,2", "5,5,1",
    "10,10,2", "6,5,1",   "12,14,2", "7,5,1",  "15,3,2",  "8,5,1",  "4,5,2",  "DONE"};

// Board lines of a game in which the opponent holds an open four: whatever the engine answers,
// the opponent's moves of the move numbers 1 to 7 are learned (s1.dat .. s7.dat).
const std::vector<std::string> OPPONENT_WINS = {"BOARD",  "15,15,1", "5,8,2",  "2,17,1", "6,8,2",
                                                "17,1,1", "7,8,2",   "12,2,1", "8,8,2",  "DONE"};

struct EngineRun {
  std::vector<std::string> lines;  // every line the engine wrote
  int exit_status = -1;
  std::string error_output;
};

// Starts one engine and sends it INFO folder (none when folder is null), the games and END.
bool begin_run(EngineProcess& engine, const char* path, const char* folder,
               const std::vector<std::vector<std::string>>& games,
               const char* working_directory = nullptr) {
  EngineStart start;
  start.program = path;
  if (working_directory != nullptr) start.working_directory = working_directory;
  if (!start_engine(engine, start)) return false;
  std::string input = "INFO timeout_turn 300\n";
  if (folder != nullptr) input += "INFO folder " + std::string(folder) + "\n";
  input += "START 20\n";
  for (const auto& game : games) {
    input += "RESTART\n";
    for (const std::string& line : game) input += line + "\n";
  }
  input += "END\n";
  return send_text(engine, input);
}

// Waits for a begun engine and collects what it wrote.
EngineRun end_run(EngineProcess& engine) {
  EngineRun run;
  run.exit_status = finish_engine(engine, &run.lines);
  run.error_output = engine.error_output;
  kill_engine(engine);
  return run;
}

EngineRun run_engine(const char* path, const char* folder,
                     const std::vector<std::vector<std::string>>& games,
                     const char* working_directory = nullptr) {
  EngineProcess engine;
  begin_run(engine, path, folder, games, working_directory);
  return end_run(engine);
}

int count_lines(const EngineRun& run, const std::string& wanted) {
  int count = 0;
  for (const std::string& line : run.lines) count += line == wanted;
  return count;
}

std::string file_contents(const fs::path& path) {
  std::ifstream file(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

// Every regular file below the folder, by its path relative to the folder.
std::map<std::string, std::string> folder_files(const fs::path& folder) {
  std::map<std::string, std::string> files;
  if (!fs::exists(folder)) return files;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    if (entry.is_regular_file()) {
      files[fs::relative(entry.path(), folder).generic_string()] = file_contents(entry.path());
    }
  }
  return files;
}

// The path the engine under test names in its messages for a learning file.
std::string engine_file_path(const std::string& engine_folder_value, int move_number) {
  const char separator = testing_windows_engine() ? '\\' : '/';
  return engine_folder_value + separator + "pbrain-lorvix" + separator + "s" +
         std::to_string(move_number) + ".dat";
}

void expect_clean_end(const EngineRun& run) {
  EXPECT_EQ(run.exit_status, 0);
  EXPECT_EQ(run.error_output, "");
}

TEST(EngineLearning, SameGamesLeaveTheSameBytesAsThisBuildsEngine) {
  TempFolder reference, tested;
  const std::vector<std::vector<std::string>> games = {ENGINE_WINS, OPPONENT_WINS, ENGINE_WINS};
  const EngineRun reference_run = run_engine(LORVIX_ENGINE_PATH, reference.path.c_str(), games);
  const EngineRun tested_run = run_engine(engine_path(), engine_folder(tested.path).c_str(), games);
  for (const EngineRun* run : {&reference_run, &tested_run}) {
    expect_clean_end(*run);
    EXPECT_EQ(count_lines(*run, "MESSAGE I win!"), 2);
    EXPECT_EQ(count_lines(*run, "MESSAGE You win!"), 1);
    EXPECT_EQ(count_lines(*run, "9,5"), 2);
  }
  const auto expected = folder_files(reference.path);
  // s1 .. s8 and s10, each of one pair; the second win confirmed the engine's pairs.
  int learning_files = 0;
  for (const auto& file : expected) learning_files += file.first.ends_with(".dat");
  EXPECT_EQ(learning_files, 9);
  EXPECT_EQ(expected.at("pbrain-lorvix/s2.dat").size(), 16u);
  EXPECT_EQ(expected.at("pbrain-lorvix/s2.dat")[12], 2);  // store count 2
  EXPECT_EQ(expected.at("pbrain-lorvix/s1.dat")[12], 1);
  EXPECT_EQ(folder_files(tested.path), expected);
}

// Two engines store the same games into one folder at the same time: under the folder's lock no
// store is lost, so the files equal those of one engine that played all the games.
TEST(EngineLearning, TwoEnginesSharingAFolderLoseNoStore) {
  std::vector<std::vector<std::string>> games;
  for (int i = 0; i < 8; ++i) {
    games.push_back(ENGINE_WINS);
    games.push_back(OPPONENT_WINS);
  }
  TempFolder reference, shared;
  std::vector<std::vector<std::string>> both_shares = games;
  both_shares.insert(both_shares.end(), games.begin(), games.end());
  const EngineRun reference_run =
      run_engine(LORVIX_ENGINE_PATH, reference.path.c_str(), both_shares);
  expect_clean_end(reference_run);
  EngineProcess engines[2];
  for (EngineProcess& engine : engines) {
    ASSERT_TRUE(begin_run(engine, engine_path(), engine_folder(shared.path).c_str(), games));
  }
  for (EngineProcess& engine : engines) {
    const EngineRun run = end_run(engine);
    expect_clean_end(run);
    EXPECT_EQ(count_lines(run, "MESSAGE I win!"), 8);
  }
  const auto expected = folder_files(reference.path);
  EXPECT_EQ(expected.at("pbrain-lorvix/s2.dat")[12], 16);  // store count
  EXPECT_EQ(folder_files(shared.path), expected);
}

// Without INFO folder, or with an empty one, the files go below the engine's working directory.
TEST(EngineLearning, WithoutAFolderTheFilesGoBelowTheWorkingDirectory) {
  TempFolder reference, tested;
  for (const char* folder : {static_cast<const char*>(nullptr), ""}) {
    SCOPED_TRACE(folder == nullptr ? "no INFO folder" : "an empty INFO folder");
    const EngineRun reference_run =
        run_engine(LORVIX_ENGINE_PATH, folder, {OPPONENT_WINS}, reference.path.c_str());
    const EngineRun tested_run =
        run_engine(engine_path(), folder, {OPPONENT_WINS}, tested.path.c_str());
    for (const EngineRun* run : {&reference_run, &tested_run}) {
      expect_clean_end(*run);
      EXPECT_EQ(count_lines(*run, "MESSAGE You win!"), 1);
    }
    const auto expected = folder_files(reference.path);
    EXPECT_EQ(expected.at("pbrain-lorvix/s7.dat").size(), 16u);
    EXPECT_EQ(folder_files(tested.path), expected);
  }
}

TEST(EngineLearning, FolderFormsWithBlanksLettersAndTrailingSeparators) {
  TempFolder base;
  const std::vector<std::string> names = {"plain", "with blanks", "Grüße ölçü ñ 日本"};
  for (const std::string& name : names) {
    const fs::path folder = fs::path(base.path) / name;
    fs::create_directories(folder);
    std::vector<std::string> forms = {engine_folder(folder.string()),
                                      engine_folder(folder.string()) + "/"};
    if (testing_windows_engine()) {
      forms.push_back(engine_folder(folder.string()) + "\\");
      forms.push_back(folder.string());  // a path of the current drive
    }
    for (const std::string& form : forms) {
      SCOPED_TRACE("INFO folder " + form);
      fs::remove_all(folder / "pbrain-lorvix");
      const EngineRun run = run_engine(engine_path(), form.c_str(), {OPPONENT_WINS});
      expect_clean_end(run);
      EXPECT_EQ(count_lines(run, "MESSAGE You win!"), 1);
      const auto files = folder_files(folder);
      for (int m : {1, 3, 5, 7}) {
        EXPECT_EQ(files.count("pbrain-lorvix/s" + std::to_string(m) + ".dat"), 1u) << m;
      }
    }
  }
}

std::vector<std::string> cannot_write_messages(const EngineRun& run) {
  std::vector<std::string> messages;
  for (const std::string& line : run.lines) {
    if (line.rfind("MESSAGE I cannot write", 0) == 0) messages.push_back(line);
  }
  return messages;
}

// A folder that takes no file fails every store of a decided game: each file is told by its own
// path, between the win message and the move line, in every game; the engine goes on.
TEST(EngineLearning, UnwritableFolderIsReportedForEveryFileAndTheGameGoesOn) {
  TempFolder base;
  const fs::path plain_file = fs::path(base.path) / "a file";
  std::ofstream(plain_file) << "not a folder";
  const std::vector<std::string> folders = {
      engine_folder((fs::path(base.path) / "missing" / "deeper").string()),
      engine_folder(plain_file.string()),
  };
  for (const std::string& folder : folders) {
    SCOPED_TRACE("INFO folder " + folder);
    EngineRun run =
        run_engine(engine_path(), folder.c_str(), {OPPONENT_WINS, OPPONENT_WINS, {"ABOUT"}});
    expect_clean_end(run);
    std::vector<std::string> expected;  // the opponent's moves 1, 3, 5 and 7
    for (int m : {1, 3, 5, 7}) {
      expected.push_back("MESSAGE I cannot write " + engine_file_path(folder, m) + "!");
    }
    int games = 0;
    for (size_t i = 0; i < run.lines.size(); ++i) {
      if (run.lines[i] != "MESSAGE You win!") continue;
      ++games;
      ASSERT_GT(run.lines.size(), i + expected.size() + 1);
      const std::vector<std::string> told(
          run.lines.begin() + static_cast<long>(i) + 1,
          run.lines.begin() + static_cast<long>(i + 1 + expected.size()));
      EXPECT_EQ(told, expected);
      int x, y;
      EXPECT_TRUE(parse_move_line(run.lines[i + 1 + expected.size()], x, y))
          << run.lines[i + 1 + expected.size()];
    }
    EXPECT_EQ(games, 2);
    EXPECT_EQ(cannot_write_messages(run).size(), 2 * expected.size());
    ASSERT_FALSE(run.lines.empty());
    EXPECT_TRUE(is_about_line(run.lines.back())) << run.lines.back();
  }
  EXPECT_EQ(file_contents(plain_file), "not a folder");
}

// In a folder that takes files, a file that cannot be replaced is told by its own name, and the
// other files of the game are stored.
TEST(EngineLearning, FileThatCannotBeWrittenIsReportedByName) {
  TempFolder folder;
  // A directory with contents where s3's temporary file would go.
  fs::create_directories(fs::path(folder.path) / "pbrain-lorvix" / "s3.dat.tmp" / "keep");
  const std::string engine_folder_value = engine_folder(folder.path);
  const EngineRun run = run_engine(engine_path(), engine_folder_value.c_str(), {OPPONENT_WINS});
  expect_clean_end(run);
  EXPECT_EQ(cannot_write_messages(run),
            std::vector<std::string>{"MESSAGE I cannot write " +
                                     engine_file_path(engine_folder_value, 3) + "!"});
  const auto files = folder_files(folder.path);
  for (int m : {1, 5, 7}) {
    EXPECT_EQ(files.count("pbrain-lorvix/s" + std::to_string(m) + ".dat"), 1u) << m;
  }
  EXPECT_EQ(files.count("pbrain-lorvix/s3.dat"), 0u);
}

// The Linux program started in its own folder without INFO folder: the name pbrain-lorvix is the
// program's, so the files go to pbrain-lorvix.d there (the Windows program, pbrain-lorvix.exe,
// leaves the name free).
TEST(EngineLearning, ProgramInItsOwnFolderLearnsBesideItself) {
  TempFolder folder;
  const fs::path program = fs::path(folder.path) / fs::path(engine_path()).filename();
  fs::copy_file(engine_path(), program);
  const std::string program_bytes = file_contents(program);
  const EngineRun run = run_engine(program.c_str(), nullptr, {ENGINE_WINS}, folder.path.c_str());
  expect_clean_end(run);
  EXPECT_EQ(count_lines(run, "MESSAGE I win!"), 1);
  EXPECT_EQ(cannot_write_messages(run), std::vector<std::string>{});
  const std::string directory = testing_windows_engine() ? "pbrain-lorvix" : "pbrain-lorvix.d";
  const auto files = folder_files(folder.path);
  for (int m = 2; m <= 10; m += 2) {
    EXPECT_EQ(files.count(directory + "/s" + std::to_string(m) + ".dat"), 1u) << m;
  }
  EXPECT_EQ(file_contents(program), program_bytes);
}

// Damaged files in the folder: the turn still answers, and a store turns them into sound files,
// the same bytes as this build's engine makes of them.
TEST(EngineLearning, DamagedFilesAreReadSafelyAndRewrittenAlike) {
  const std::map<std::string, std::string> damaged = {
      {"s1.dat", std::string("\xff\xff\xff\x7f\x01\x00\x00\x00", 8)},  // huge count
      {"s3.dat", std::string("\x01\x00", 2)},                          // shorter than a count
      {"s5.dat", std::string("\xfd\xff\xff\xff", 4)},                  // negative count
      {"s7.dat",
       std::string("\x01\0\0\0\x05\0\0\0\x06\0\0\0\x01\0\0\0tail", 20)},  // trailing bytes
  };
  TempFolder reference, tested;
  for (const std::string& root : {reference.path, tested.path}) {
    const fs::path folder = fs::path(root) / "pbrain-lorvix";
    fs::create_directories(folder);
    for (const auto& [name, bytes] : damaged) std::ofstream(folder / name) << bytes;
  }
  // The turns look up s1.dat and s3.dat.
  const std::vector<std::vector<std::string>> games = {{"TURN 10,10", "TURN 0,0"}, OPPONENT_WINS};
  const EngineRun reference_run = run_engine(LORVIX_ENGINE_PATH, reference.path.c_str(), games);
  const EngineRun tested_run = run_engine(engine_path(), engine_folder(tested.path).c_str(), games);
  for (const EngineRun* run : {&reference_run, &tested_run}) {
    expect_clean_end(*run);
    int x, y;
    ASSERT_GE(run->lines.size(), 4u);
    EXPECT_EQ(run->lines[1], "OK");  // RESTART
    EXPECT_TRUE(parse_move_line(run->lines[2], x, y)) << run->lines[2];
    EXPECT_TRUE(parse_move_line(run->lines[3], x, y)) << run->lines[3];
    EXPECT_EQ(count_lines(*run, "MESSAGE You win!"), 1);
  }
  const auto expected = folder_files(reference.path);
  EXPECT_EQ(expected.at("pbrain-lorvix/s3.dat").size(), 16u);
  EXPECT_EQ(expected.at("pbrain-lorvix/s7.dat").size(), 28u);
  EXPECT_EQ(folder_files(tested.path), expected);
}

}  // namespace
