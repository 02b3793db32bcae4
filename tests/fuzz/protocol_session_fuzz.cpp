// A whole protocol session: the input is what a manager writes to the engine's standard input,
// read by the engine's own line reader and carried out by its dispatcher, with the worker
// thinking between the commands. Every line the engine writes must be one that the manager
// kit's strict reader takes.
//
// Each session starts from no game and the default settings. Standard input and output are
// memory files of the target's: the input ends in a DONE line, so that no block reads past the
// end, and END ends the session instead of the process. INFO folder names a folder of this
// process below the working directory, whatever the line says (the folder values themselves
// have a target of their own), so that learning files stay there.
#define _GNU_SOURCE 1
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "game/game.h"
#include "manager/engine_output.h"
#include "protocol/command.h"
#include "protocol/think.h"
#include "types.h"

namespace {

int input_file = -1;
int output_file = -1;
std::string folder;

void require(bool holds, const std::string& line = "") {
  if (holds) return;
  std::fprintf(stderr, "the manager kit refuses the engine's line \"%s\"\n", line.c_str());
  std::abort();
}

void set_up() {
  input_file = memfd_create("session-input", 0);
  output_file = memfd_create("session-output", 0);
  if (input_file < 0 || output_file < 0 || dup2(input_file, 0) < 0 || dup2(output_file, 1) < 0) {
    std::abort();
  }
  folder = "session-fuzz-" + std::to_string(getpid());
  start_worker();
  // As the engine does, the process ends without destructors: the game's would run while the
  // worker waits on it. The fuzzer ends every finding with _Exit and its own status.
  std::atexit([] { std::_Exit(0); });
}

void reset_session(const uint8_t* data, size_t size) {
  stop_thinking();
  release_game(game);
  game.rule = GameRule{};
  const EngineSettings defaults;
  engine_settings.max_memory = defaults.max_memory.load();
  engine_settings.timeout_match = defaults.timeout_match.load();
  engine_settings.timeout_turn = defaults.timeout_turn.load();
  engine_settings.time_left = defaults.time_left.load();
  engine_settings.game_type = defaults.game_type.load();
  engine_settings.rule_exact_five = defaults.rule_exact_five.load();
  engine_settings.rule_continuous = defaults.rule_continuous.load();
  engine_settings.hash_size = defaults.hash_size.load();
  engine_settings.max_node = defaults.max_node.load();
  engine_settings.show_detail = defaults.show_detail.load();
  engine_settings.rule = defaults.rule.load();
  engine_settings.threat_solver = defaults.threat_solver.load();
  engine_settings.design_search = defaults.design_search.load();
  // Learning files of earlier sessions would make a session's course depend on them.
  std::error_code error;
  std::filesystem::remove_all(folder, error);
  std::filesystem::create_directories(folder, error);
  set_learning_folder_value(folder);

  static const char ending[] = "\nDONE\n";
  if (ftruncate(input_file, 0) != 0 || pwrite(input_file, data, size, 0) != ssize_t(size) ||
      pwrite(input_file, ending, sizeof ending - 1, static_cast<off_t>(size)) !=
          ssize_t(sizeof ending - 1)) {
    std::abort();
  }
  // Drops what stdin holds of the last session (a seek within its buffer would keep it).
  std::fflush(stdin);
  if (lseek(0, 0, SEEK_SET) != 0) std::abort();
  std::clearerr(stdin);
  std::fflush(stdout);
  if (ftruncate(output_file, 0) != 0) std::abort();
  std::fseek(stdout, 0, SEEK_SET);
}

bool input_left() {
  const int c = std::getchar();
  if (c == EOF) return false;
  std::ungetc(c, stdin);
  return true;
}

// The engine's lines: each is one that the strict reader classifies, a swap2 answer, or the
// ABOUT answer, which the manager shows as it is.
void check_output() {
  std::fflush(stdout);
  const off_t length = lseek(output_file, 0, SEEK_END);
  std::string text(static_cast<size_t>(length), '\0');
  if (length > 0 && pread(output_file, text.data(), text.size(), 0) != length) std::abort();
  require(text.empty() || text.back() == '\n', text.substr(text.rfind('\n') + 1));
  std::string_view rest(text);
  while (!rest.empty()) {
    const size_t end = rest.find('\n');
    const std::string line(rest.substr(0, end));
    rest.remove_prefix(end + 1);
    const EngineLine read = read_engine_line(line, Reading::STRICT);
    bool swap = false;
    std::vector<std::pair<int, int>> cells;
    require(read.kind != LineKind::OTHER || parse_swap2_answer(line, swap, cells) ||
                line.rfind("name=\"", 0) == 0,
            line);
    if (read.kind == LineKind::MOVE) {
      int x, y;
      require(parse_move_line(line, x, y), line);
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool ready = (set_up(), true);
  (void)ready;
  reset_session(data, size);
  while (input_left()) {
    read_command_line();
    if (match_keyword("end", command_buffer)) break;
    if (const char* info = match_keyword("info", command_buffer);
        info != nullptr && match_keyword("folder", info) != nullptr) {
      std::snprintf(command_buffer, COMMAND_BUFFER_SIZE, "INFO folder %s", folder.c_str());
    }
    dispatch_command();
  }
  stop_thinking();
  check_output();
  return 0;
}
