#include "platform/base/json_string_scan.h"

#include <bit>
#include <cstdint>
#include <cstring>

#include "platform/base/byte_marks.h"

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace strivora::platform {

namespace {

// The bytes that end a run of plain content are the ones the writer escapes.
constexpr std::uint64_t stopMarks(std::uint64_t word) { return escapeMarks(word); }

bool isLowerHex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); }

// Whether `escape` (after the backslash, at least one byte) is one the
// writer writes; `length` gets the bytes it takes after the backslash.
bool isWriterEscape(std::string_view escape, std::size_t& length) {
  length = 1;
  switch (escape[0]) {
    case '"':
    case '\\':
    case '/':
    case 'b':
    case 'f':
    case 'n':
    case 'r':
    case 't':
      return true;
    case 'u':
      break;
    default:
      return false;
  }
  // The writer writes \u00xx, lowercase, for control characters without a
  // short escape only.
  if (escape.size() < 5) return false;
  length = 5;
  if (escape[1] != '0' || escape[2] != '0' || (escape[3] != '0' && escape[3] != '1') ||
      !isLowerHex(escape[4])) {
    return false;
  }
  const int value =
      (escape[3] - '0') * 16 + (escape[4] <= '9' ? escape[4] - '0' : escape[4] - 'a' + 10);
  return value != '\b' && value != '\f' && value != '\n' && value != '\r' && value != '\t';
}

// Scans from `next` on, eight bytes at a time where nothing stops it.
ScannedJsonString scanFrom(std::string_view text, const char* next, ScannedJsonString scanned) {
  const char* const begin = text.data();
  const char* const end = begin + text.size();
  for (;;) {
    while (end - next >= static_cast<std::ptrdiff_t>(sizeof(std::uint64_t))) {
      std::uint64_t word;
      std::memcpy(&word, next, sizeof word);
      const std::uint64_t marks = stopMarks(word);
      if (marks != 0) {
        next += std::countr_zero(marks) / 8;
        break;
      }
      next += sizeof word;
    }
    while (next != end && static_cast<unsigned char>(*next) >= 0x20 && *next != '"' &&
           *next != '\\' && *next != '/') {
      ++next;
    }
    if (next == end) break;
    const char c = *next;
    if (c == '"') {
      scanned.closed = true;
      break;
    }
    if (c != '\\') {  // a control character or a raw forward slash
      scanned.canonical = false;
      ++next;
      continue;
    }
    scanned.escapes = true;
    if (end - next < 2) {  // a backslash at the very end: no closing quote
      scanned.canonical = false;
      next = end;
      break;
    }
    std::size_t length = 1;
    if (!isWriterEscape(std::string_view(next + 1, static_cast<std::size_t>(end - next - 1)),
                        length)) {
      scanned.canonical = false;
      length = 1;  // whatever follows is read as content again
    }
    next += 1 + length;
  }
  scanned.size = static_cast<std::size_t>(next - begin);
  return scanned;
}

}  // namespace

#ifdef __SSE2__

// Sixteen bytes at a time, handling every stop within a block without
// loading it again: text stored as JSON values escapes a quote every few
// bytes.
ScannedJsonString scanJsonString(std::string_view text) {
  ScannedJsonString scanned;
  const char* const begin = text.data();
  const std::size_t size = text.size();
  const __m128i quote = _mm_set1_epi8('"');
  const __m128i backslash = _mm_set1_epi8('\\');
  const __m128i slash = _mm_set1_epi8('/');
  const __m128i lastControl = _mm_set1_epi8(0x1f);
  std::size_t at = 0;
  while (size - at >= 16) {
    const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(begin + at));
    const __m128i stops =
        _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(block, quote), _mm_cmpeq_epi8(block, backslash)),
                     _mm_or_si128(_mm_cmpeq_epi8(block, slash),
                                  _mm_cmpeq_epi8(_mm_min_epu8(block, lastControl), block)));
    auto marks = static_cast<std::uint32_t>(_mm_movemask_epi8(stops));
    std::size_t next = at + 16;
    while (marks != 0) {
      const std::size_t stop = at + static_cast<std::size_t>(std::countr_zero(marks));
      const char c = begin[stop];
      if (c == '"') {
        scanned.closed = true;
        scanned.size = stop;
        return scanned;
      }
      std::size_t after = stop + 1;
      if (c == '\\') {
        scanned.escapes = true;
        if (stop + 1 == size) {  // a backslash at the very end: no closing quote
          scanned.canonical = false;
          scanned.size = size;
          return scanned;
        }
        std::size_t length = 1;
        if (!isWriterEscape(text.substr(stop + 1), length)) {
          scanned.canonical = false;
          length = 1;
        }
        after += length;
      } else {  // a control character or a raw forward slash
        scanned.canonical = false;
      }
      if (after >= at + 16) {
        next = after;
        break;
      }
      marks &= ~((std::uint32_t{1} << (after - at)) - 1);
    }
    at = next;
  }
  return scanFrom(text, begin + at, scanned);
}

#else

ScannedJsonString scanJsonString(std::string_view text) {
  return scanFrom(text, text.data(), ScannedJsonString{});
}

#endif

}  // namespace strivora::platform
