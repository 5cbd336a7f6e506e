// For the base layer's own text code only: looking at eight bytes at once.
// A word is read from text with memcpy, so its first byte is its lowest, and
// the answers mark bytes through bit 7 of each byte. Pure functions.
#pragma once

#include <bit>
#include <cstdint>

namespace strivora::platform {

static_assert(std::endian::native == std::endian::little);

inline constexpr std::uint64_t kByteOnes = 0x0101010101010101ull;
inline constexpr std::uint64_t kByteHighBits = 0x8080808080808080ull;

// Marks the bytes of `word` below `limit` (at most 0x80). The lowest mark is
// exact; a borrow can add false marks only above a true one.
constexpr std::uint64_t marksBelow(std::uint64_t word, unsigned char limit) {
  return (word - kByteOnes * limit) & ~word & kByteHighBits;
}

// Marks the bytes equal to `byte`, the lowest exactly.
constexpr std::uint64_t marksOf(std::uint64_t word, char byte) {
  return marksBelow(word ^ (kByteOnes * static_cast<unsigned char>(byte)), 1);
}

// Marks the bytes the JSON writer escapes, the lowest exactly: control
// characters, the quote, the backslash and the forward slash.
constexpr std::uint64_t escapeMarks(std::uint64_t word) {
  return marksBelow(word, 0x20) | marksOf(word, '"') | marksOf(word, '\\') | marksOf(word, '/');
}

}  // namespace strivora::platform
