# Plants the faults of rules_fault_test.cpp: copies of the rules source with a piece of code
# replaced, one file per fault, for the test to compile in namespaces of their own. The engine's
# source carries no switch for them. A piece that is not found exactly once stops the build, so
# that a change of the source cannot leave a fault unplanted.
#   cmake -DSOURCE=src/rules/rules.cpp -DOUTPUT_DIR=DIR -P rules_fault_test.cmake

file(READ "${SOURCE}" original_text)

# The code of the fault being planted: one piece replaced after the other, then written as
# DIR/rules_fault_NAME.inc. (Function parameters, not lists: the code holds semicolons.)
function(replace_once name from to)
  string(FIND "${text}" "${from}" first)
  string(FIND "${text}" "${from}" final REVERSE)
  if(first EQUAL -1 OR NOT first EQUAL final)
    message(FATAL_ERROR "rules fault ${name}: not found exactly once in ${SOURCE}:\n${from}")
  endif()
  string(REPLACE "${from}" "${to}" text "${text}")
  set(text "${text}" PARENT_SCOPE)
endfunction()

function(write_fault name)
  set(file "${OUTPUT_DIR}/rules_fault_${name}.inc")
  file(WRITE "${file}.new" "${text}")
  file(COPY_FILE "${file}.new" "${file}" ONLY_IF_DIFFERENT)
  file(REMOVE "${file}.new")
endfunction()

# A three counts as open whatever its four point: the recursion left out.
set(text "${original_text}")
replace_once(without_recursion "if (!forbidden_on(" "if (true || !forbidden_on(")
write_fault(without_recursion)

# A straight four counted as the two fours its two five points make.
set(text "${original_text}")
replace_once(open_four_counted_twice
  "return is_straight_four(points) ? 1 : std::popcount(points);" "return std::popcount(points);")
write_fault(open_four_counted_twice)

# Six or more in a row taken for black's winning five.
set(text "${original_text}")
replace_once(overline_taken_for_five
  "if (length != 5 || low > CENTER || low + 4 < CENTER) return false;
  return five_wins(window, low, caro);"
  "if (length < 5 || low > CENTER || low + length - 1 < CENTER) return false;
  return length > 5 || five_wins(window, low, caro);")
replace_once(overline_taken_for_five
  "if (length == 5 && five_wins(window, low, rule.caro)) return Verdict::LEGAL;"
  "if (length >= 5) return Verdict::LEGAL;")
write_fault(overline_taken_for_five)

# Two fours on one line counted as one.
set(text "${original_text}")
replace_once(one_four_per_line
  "return is_straight_four(points) ? 1 : std::popcount(points);" "return points != 0;")
write_fault(one_four_per_line)
