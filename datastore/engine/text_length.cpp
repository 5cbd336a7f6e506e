#include "datastore/engine/text_length.h"

#include <cstdint>

namespace strivora::datastore {

// Bytes counted at a time in 8-bit sums, which compilers vectorise: long
// values are counted on every write and every read from their file.
constexpr std::size_t kChunk = 128;

std::size_t utf16Length(std::string_view text) {
  // Each byte but a continuation byte (0x80 to 0xBF) starts a character, one
  // unit; a four-byte lead (0xF0 and up) starts a surrogate pair, two units.
  std::size_t units = text.size();
  while (!text.empty()) {
    const std::string_view chunk = text.substr(0, kChunk);
    std::uint8_t continuations = 0;
    std::uint8_t fourByteLeads = 0;
    for (const char c : chunk) {
      continuations += static_cast<signed char>(c) < -64;
      fourByteLeads += static_cast<unsigned char>(c) >= 0xF0;
    }
    units = units - continuations + fourByteLeads;
    text.remove_prefix(chunk.size());
  }
  return units;
}

}  // namespace strivora::datastore
