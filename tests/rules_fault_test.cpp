// Copies of the forbidden-point routine with a fault planted on purpose (rules_fault_test.cmake
// writes them at build time): the comparison with the referee that the engine's routine passes
// must catch each of them.
#include <gtest/gtest.h>

#include <bit>
#include <cstdio>
#include <cstring>

#include "rules/rules.h"
#include "rules_referee.h"

namespace without_recursion {
#include "rules_fault_without_recursion.inc"
}
namespace open_four_counted_twice {
#include "rules_fault_open_four_counted_twice.inc"
}
namespace overline_taken_for_five {
#include "rules_fault_overline_taken_for_five.inc"
}
namespace one_four_per_line {
#include "rules_fault_one_four_per_line.inc"
}

namespace {

TEST(RulesFaults, EachPlantedFaultDisagreesWithTheReferee) {
  struct Fault {
    const char* name;
    bool (*forbidden)(const CellValue*, Geometry, int, const GameRule&);
  } faults[] = {
      {"three points taken without the recursion", without_recursion::is_forbidden},
      {"an open four counted as two fours", open_four_counted_twice::is_forbidden},
      {"an overline taken for black's five", overline_taken_for_five::is_forbidden},
      {"at most one four per line", one_four_per_line::is_forbidden},
  };
  for (const Fault& fault : faults) {
    const referee::Agreement agreement = referee::compare_with_referee(fault.forbidden, 40, 16);
    EXPECT_GT(agreement.disagreements, 0) << fault.name;
    std::printf("%s: %d disagreements\n", fault.name, agreement.disagreements);
  }
}

}  // namespace
