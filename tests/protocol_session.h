// A scripted protocol session against the real engine: lines to send, the answers each must
// produce, and checks that every move the engine writes is legal on the board the script built.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>
#include <strings.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "manager/engine_output.h"
#include "manager/engine_process.h"
#include "temp_dir.h"

// The engine under test: LORVIX_ENGINE from the environment when set (the Windows build, run
// through wine), else the engine of this build.
inline const char* engine_path() {
  const char* chosen = std::getenv("LORVIX_ENGINE");
  return chosen != nullptr && *chosen != '\0' ? chosen : LORVIX_ENGINE_PATH;
}

// True when the engine under test is the Windows build.
inline bool testing_windows_engine() {
  return is_windows_program(engine_path());
}

// A folder of this machine as the engine under test names it: under wine the drive Z: holds
// the whole file system, and the path is written as a Windows manager would write it.
inline std::string engine_folder(const std::string& path) {
  if (!testing_windows_engine()) return path;
  std::string windows_path = "Z:" + path;
  for (char& c : windows_path) {
    if (c == '/') c = '\\';
  }
  return windows_path;
}

// Answer patterns besides literal lines.
inline const std::string ANY_MOVE = "<move>";     // a legal move "x,y" of the engine
inline const std::string ABOUT_LINE = "<about>";  // the ABOUT text

// A temporary learning folder, removed with everything the engine wrote into it.
struct TempFolder {
  std::string path = make_temp_dir("lorvix-test").string();
  ~TempFolder() {
    std::error_code ignored;
    if (!path.empty()) std::filesystem::remove_all(path, ignored);
  }
};

// Matches text against a pattern in which '*' stands for any run of characters but '"'.
inline bool matches_quoted_pattern(const std::string& text, const char* pattern) {
  size_t at = 0;
  for (; *pattern != '\0'; ++pattern) {
    if (*pattern == '*') {
      while (at < text.size() && text[at] != '"') ++at;
    } else if (at >= text.size() || text[at++] != *pattern) {
      return false;
    }
  }
  return at == text.size();
}

inline bool is_about_line(const std::string& line) {
  return matches_quoted_pattern(
      line, "name=\"Lorvix2010\", author=\"*\", version=\"2010\", country=\"*\", www=\"*\"");
}

inline bool starts_with_word(const std::string& line, const char* keyword) {
  return strncasecmp(line.c_str(), keyword, std::strlen(keyword)) == 0;
}

inline bool is_chance_message(const std::string& line) {
  return line.rfind("MESSAGE My chance to win: ", 0) == 0 ||
         line.rfind("MESSAGE Your chance to win: ", 0) == 0;
}

// One engine plus what the script knows of the board: its size and every cell that may hold a
// stone. Only cleared by a new game, so a move is checked conservatively.
struct ProtocolSession {
  EngineProcess engine;
  TempFolder folder;
  int width = 20;
  int height = 20;
  std::set<std::pair<int, int>> occupied;
  bool ended = false;

  ~ProtocolSession() { kill_engine(engine); }

  // Starts the engine with short time limits and a private learning folder, so that neither a
  // placeholder nor a real search makes a test slow and nothing is learned outside the test.
  bool start() {
    if (folder.path.empty() || !start_engine(engine, engine_path())) return false;
    return send_line(engine, "INFO timeout_turn 300") &&
           send_line(engine, "INFO time_left 100000") &&
           send_line(engine, "INFO folder " + engine_folder(folder.path));
  }

  void note_sent_line(const std::string& line) {
    if (starts_with_word(line, "start") || starts_with_word(line, "rectstart") ||
        starts_with_word(line, "restart")) {
      occupied.clear();
    }
    if (starts_with_word(line, "end")) ended = true;
    size_t from;
    if (starts_with_word(line, "turn") || starts_with_word(line, "play")) {
      from = 4;
    } else if (!line.empty() && std::isdigit(static_cast<unsigned char>(line[0]))) {
      from = 0;  // a BOARD entry
    } else {
      return;
    }
    int x, y;
    const char* rest = line.c_str() + from;
    while (*rest && !std::isdigit(static_cast<unsigned char>(*rest)) && *rest != '-') ++rest;
    if (std::sscanf(rest, "%d,%d", &x, &y) == 2) occupied.insert({x, y});
  }

  // Reads the next answer line, passing over the search's chance messages: whether they come
  // depends on how far a search got.
  bool read_answer(std::string& line) {
    while (read_line(engine, line)) {
      if (!is_chance_message(line)) return true;
    }
    return false;
  }

  // Reads one answer and checks it against the expected pattern.
  void expect_answer(const std::string& expected) {
    std::string line;
    ASSERT_TRUE(read_answer(line)) << "no answer, expected " << expected;
    int x, y;
    if (expected == ANY_MOVE) {
      ASSERT_TRUE(parse_move_line(line, x, y)) << "not a move: " << line;
      EXPECT_TRUE(x >= 0 && x < width && y >= 0 && y < height) << "move off the board: " << line;
      EXPECT_FALSE(occupied.count({x, y})) << "move on an occupied cell: " << line;
    } else if (expected == ABOUT_LINE) {
      EXPECT_TRUE(is_about_line(line)) << line;
    } else {
      EXPECT_EQ(line, expected);
    }
    if (parse_move_line(line, x, y)) occupied.insert({x, y});
  }

  void exchange(const std::string& line, const std::vector<std::string>& answers) {
    SCOPED_TRACE("after sending \"" + line + "\"");
    ASSERT_TRUE(send_line(engine, line));
    for (const std::string& expected : answers) {
      expect_answer(expected);
      if (::testing::Test::HasFatalFailure()) return;
    }
    // A refused line places nothing; "TURN 4294967302,6" would read as 6,6 here.
    if (answers.empty() || answers[0].rfind("ERROR", 0) != 0) note_sent_line(line);
  }

  // Sends END unless the script did, then expects no further line and exit status 0.
  void finish() {
    if (!ended) {
      ASSERT_TRUE(send_line(engine, "END"));
    }
    std::vector<std::string> rest;
    EXPECT_EQ(finish_engine(engine, &rest), 0);
    for (const std::string& line : rest) ADD_FAILURE() << "unexpected line: " << line;
    EXPECT_EQ(engine.error_output, "") << "the engine wrote to stderr";
  }
};
