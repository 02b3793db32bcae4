// Copies of the forbidden-point routine with a fault planted on purpose: the comparison with the
// referee that the engine's routine passes must catch each of them.
#include <gtest/gtest.h>

#include <bit>
#include <cstdio>
#include <cstring>

#include "position/rules.h"
#include "rules_referee.h"

#undef LORVIX_RULES_FAULT
// Compiles the same routine source four times, each under a different value of LORVIX_RULES_FAULT
// and inside a namespace of its own, so that four versions of is_forbidden can live in one
// program. The test then runs each of them through the referee's random comparison and expects at
// least one differing cell.
#define LORVIX_RULES_FAULT 1
namespace without_recursion {
#include "position/rules.cpp"
}
#undef LORVIX_RULES_FAULT
#define LORVIX_RULES_FAULT 2
namespace open_four_counted_twice {
#include "position/rules.cpp"
}
#undef LORVIX_RULES_FAULT
#define LORVIX_RULES_FAULT 3
namespace overline_taken_for_five {
#include "position/rules.cpp"
}
#undef LORVIX_RULES_FAULT
#define LORVIX_RULES_FAULT 4
namespace one_four_per_line {
#include "position/rules.cpp"
}

namespace {

TEST(RulesFaults, EachPlantedFaultDisagreesWithTheReferee) {
  const int width = board_width, height = board_height;
  struct Fault {
    const char* name;
    bool (*forbidden)(const CellValue*, int, const GameRule&);
  } faults[] = {
      {"three points taken without the recursion", without_recursion::is_forbidden},
      {"an open four counted as two fours", open_four_counted_twice::is_forbidden},
      {"an overline taken for black's five", overline_taken_for_five::is_forbidden},
      {"at most one four per line", one_four_per_line::is_forbidden},
  };
  for (const Fault& fault : faults) {
    // The seed is fixed, so the four copies are judged on the same 40 positions.
    const referee::Agreement agreement = referee::compare_with_referee(fault.forbidden, 40, 16);
    EXPECT_GT(agreement.disagreements, 0) << fault.name;
    std::printf("%s: %d disagreements\n", fault.name, agreement.disagreements);
  }
  // The comparison leaves the global size at that of its last random board.
  board_width = width;
  board_height = height;
}

}  // namespace
