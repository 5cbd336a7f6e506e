#include "datastore/engine/text_length.h"

#include <bit>
#include <cstdint>

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
#define STRIVORA_TEXT_LENGTH_WIDE 1
#endif

namespace strivora::datastore {

// Bytes counted at a time into a 32-bit sum, which compilers vectorise; a
// 64-bit sum per byte is several times slower, and long values are counted
// on every write and every read from their file.
constexpr std::size_t kChunk = 8192;

std::size_t utf16LengthPortably(std::string_view text) {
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

#if defined(STRIVORA_TEXT_LENGTH_WIDE)
// The same 64 bytes at a time, with the mask registers of AVX-512: two
// comparisons and two bit counts a block.
__attribute__((target("avx512f,avx512bw,popcnt"))) static std::size_t countWide(
    std::string_view text) {
  // As signed bytes, the continuation bytes 0x80 to 0xBF are the ones below
  // -64 (0xC0).
  const __m512i firstLead = _mm512_set1_epi8(static_cast<char>(0xC0));
  const __m512i firstFourByteLead = _mm512_set1_epi8(static_cast<char>(0xF0));
  constexpr std::size_t kBlock = 64;
  std::size_t units = 0;
  while (text.size() >= kBlock) {
    const __m512i bytes = _mm512_loadu_si512(text.data());
    const std::uint64_t continuations = _mm512_cmplt_epi8_mask(bytes, firstLead);
    const std::uint64_t fourByteLeads = _mm512_cmpge_epu8_mask(bytes, firstFourByteLead);
    units += kBlock - std::popcount(continuations) + std::popcount(fourByteLeads);
    text.remove_prefix(kBlock);
  }
  return units + utf16LengthPortably(text);
}
#endif

std::size_t utf16Length(std::string_view text) {
  // The widest way this processor runs, chosen once.
  static const auto count = [] {
#if defined(STRIVORA_TEXT_LENGTH_WIDE)
    __builtin_cpu_init();
    if (__builtin_cpu_supports("avx512bw")) return &countWide;
#endif
    return &utf16LengthPortably;
  }();
  return count(text);
}

}  // namespace strivora::datastore
