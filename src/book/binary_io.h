// Little-endian 32-bit integers in byte buffers, as the learning files and the book store them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

inline int32_t read_le32(const unsigned char* bytes) {
  return static_cast<int32_t>(
      static_cast<uint32_t>(bytes[0]) | static_cast<uint32_t>(bytes[1]) << 8 |
      static_cast<uint32_t>(bytes[2]) << 16 | static_cast<uint32_t>(bytes[3]) << 24);
}

inline void append_le32(std::vector<unsigned char>& bytes, int32_t value) {
  const uint32_t bits = static_cast<uint32_t>(value);
  for (int shift = 0; shift < 32; shift += 8)
    bytes.push_back(static_cast<unsigned char>(bits >> shift));
}
