// The boards the server keeps, at most max_engines at once: one game and one engine process per
// board. Every request answers an HTTP status and a JSON body: the board's state, or
// {"error": message} with the game left as it was.
#pragma once

#include <nlohmann/json.hpp>
#include <string>

#include "settings.h"

namespace board {

struct Reply {
  int status = 200;
  nlohmann::json body;
};

void configure_boards(const ServerConfig& config);
Reply create_board(const std::string& request_body);
Reply board_state(const std::string& id);
Reply play_move(const std::string& id, const std::string& request_body);
Reply take_back(const std::string& id);
Reply restart_board(const std::string& id, const std::string& request_body);
Reply stop_thinking(const std::string& id);
// Shows the position after {"move": n} moves of the game.
Reply go_to_move(const std::string& id, const std::string& request_body);
// The line shown through the game's tree: {"enter": node} shows that move and the line through
// it; {"leave": true} goes back to the line the innermost variation shown leaves, at the move
// where it leaves; {"promote": true} makes that variation the continuation there;
// {"delete": true} removes it.
Reply change_variation(const std::string& id, const std::string& request_body);
// {"on": true} lets the engine analyse every position shown until {"on": false}.
Reply switch_analysis(const std::string& id, const std::string& request_body);
// The game as a file into text, else the refusal: "sgf" the whole tree, "psq" the line shown.
Reply game_file(const std::string& id, const std::string& format, std::string& text);
Reply close_board(const std::string& id);
// Ends the boards idle for longer than the configured time; returns how many.
int end_idle_boards();
void end_all_boards();

}  // namespace board
