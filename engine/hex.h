#pragma once
// Hexadecimal digits for percent-encoding.

namespace halvory {

// The upper-case hexadecimal digit of a value from 0 to 15 (one half of a byte).
constexpr char ToHexDigit(int value) {
  return static_cast<char>(value < 10 ? value + '0' : value - 10 + 'A');
}

}  // namespace halvory
