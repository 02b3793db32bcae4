// The rules the threat view's and the proofs' tests run under: freestyle, exact five, renju with
// either side black, caro, caro with exact five, renju with caro.
#pragma once

#include <cstdint>

#include "rules/geometry.h"

struct RuleCase {
  int32_t value;  // INFO rule
  CellValue black;
};

inline constexpr RuleCase RULES[] = {{0, OPPONENT_STONE}, {1, OPPONENT_STONE}, {4, OPPONENT_STONE},
                                     {4, ENGINE_STONE},   {8, OPPONENT_STONE}, {9, OPPONENT_STONE},
                                     {12, ENGINE_STONE}};
