#include "rules/geometry.h"

#include <cctype>
#include <limits>

namespace {

bool is_digit(char c) {
  return std::isdigit(static_cast<unsigned char>(c)) != 0;
}

// A number as cell_text writes it, from the front of text, removed: an optional '-' and 1 to 9
// digits, without a leading zero (0 alone, never -0); false, text unchanged, otherwise. Nine
// digits always fit an int.
bool take_exact_number(std::string_view& text, int& value) {
  size_t at = text.size() > 0 && text[0] == '-' ? 1 : 0;
  const size_t first_digit = at;
  int magnitude = 0;
  for (; at < text.size() && is_digit(text[at]); ++at) {
    if (at - first_digit == 9) return false;
    magnitude = magnitude * 10 + (text[at] - '0');
  }
  if (at == first_digit) return false;
  // "07" and "-0" read as numbers that are written otherwise.
  if (text[first_digit] == '0' && (at - first_digit > 1 || first_digit == 1)) return false;
  value = first_digit == 1 ? -magnitude : magnitude;
  text.remove_prefix(at);
  return true;
}

}  // namespace

std::string cell_text(int x, int y) {
  return std::to_string(x) + "," + std::to_string(y);
}

bool parse_cell_text(std::string_view text, int& x, int& y) {
  int read_x, read_y;
  if (!take_exact_number(text, read_x) || text.empty() || text[0] != ',') return false;
  text.remove_prefix(1);
  if (!take_exact_number(text, read_y) || !text.empty()) return false;
  x = read_x;
  y = read_y;
  return true;
}

bool read_cell_text(std::string_view& text, int& x, int& y) {
  std::string_view rest = text;
  int32_t read_x, read_y;
  if (!scan_integer(rest, read_x) || rest.empty() || rest[0] != ',') return false;
  rest.remove_prefix(1);
  if (!scan_integer(rest, read_y)) return false;
  x = read_x;
  y = read_y;
  text = rest;
  return true;
}

bool scan_integer(std::string_view& text, int32_t& value) {
  size_t at = 0;
  // The white space that "%d" skips: blank, \t, \n, \v, \f, \r.
  while (at < text.size() && (text[at] == ' ' || (text[at] >= '\t' && text[at] <= '\r'))) ++at;
  bool negative = false;
  if (at < text.size() && (text[at] == '+' || text[at] == '-')) negative = text[at++] == '-';
  if (at >= text.size() || !is_digit(text[at])) return false;
  // Accumulate in 64 bits and stop growing past the 32-bit range, so any digit count is safe.
  constexpr int64_t LIMIT = int64_t{std::numeric_limits<int32_t>::max()} + 1;
  int64_t magnitude = 0;
  for (; at < text.size() && is_digit(text[at]); ++at) {
    if (magnitude <= LIMIT) magnitude = magnitude * 10 + (text[at] - '0');
  }
  if (negative) {
    value = static_cast<int32_t>(magnitude >= LIMIT ? -LIMIT : -magnitude);
  } else {
    value = static_cast<int32_t>(magnitude >= LIMIT ? LIMIT - 1 : magnitude);
  }
  text.remove_prefix(at);
  return true;
}
