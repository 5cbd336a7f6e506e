#include "datastore/engine/text_length.h"

#include <cstdint>

namespace strivora::datastore {

// Bytes counted at a time into a 32-bit sum, which compilers vectorise; a
// 64-bit sum per byte is several times slower, and long values are counted
// on every write and every read from their file.
constexpr std::size_t kChunk = 8192;

std::size_t utf16Length(std::string_view text) {
  // Every byte that starts a character counts one unit; a four-byte lead
  // (0xF0 and up) starts a surrogate pair and counts one more.
  std::size_t units = 0;
  while (!text.empty()) {
    const std::string_view chunk = text.substr(0, kChunk);
    std::uint32_t chunkUnits = 0;
    for (const char c : chunk) {
      const auto byte = static_cast<unsigned char>(c);
      chunkUnits += ((byte & 0xC0) != 0x80) + (byte >= 0xF0);
    }
    units += chunkUnits;
    text.remove_prefix(chunk.size());
  }
  return units;
}

}  // namespace strivora::datastore
