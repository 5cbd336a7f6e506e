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

}  // namespace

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

namespace {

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

namespace {

// The bytes of a 16-byte block that equal `c`, as bits.
std::uint64_t bitsOf(__m128i block, char c) {
  return static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(block, _mm_set1_epi8(c))));
}

// What matters of 64 bytes, a bit a byte.
struct BlockMarks {
  std::uint64_t quotes = 0;
  std::uint64_t backslashes = 0;
  std::uint64_t slashes = 0;
  std::uint64_t controls = 0;
};

BlockMarks marksOf(const char* at) {
  BlockMarks marks;
  const __m128i lastControl = _mm_set1_epi8(0x1f);
  for (int part = 0; part < 4; ++part) {
    const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at + 16 * part));
    const int shift = 16 * part;
    marks.quotes |= bitsOf(block, '"') << shift;
    marks.backslashes |= bitsOf(block, '\\') << shift;
    marks.slashes |= bitsOf(block, '/') << shift;
    marks.controls |= static_cast<std::uint64_t>(static_cast<std::uint32_t>(_mm_movemask_epi8(
                          _mm_cmpeq_epi8(_mm_min_epu8(block, lastControl), block))))
                      << shift;
  }
  return marks;
}

// The bytes that a backslash escapes: each byte that follows a run of
// backslashes of odd length, the run's own backslashes pairing up before
// it. `carry` is true when the first byte is escaped by the block before,
// and is left saying the same of the block after.
std::uint64_t escapedBytes(std::uint64_t backslashes, bool& carry) {
  constexpr std::uint64_t kEvenBits = 0x5555555555555555ULL;
  const std::uint64_t carried = carry ? 1 : 0;
  backslashes &= ~carried;  // an escaped backslash starts no run
  const std::uint64_t followsBackslash = (backslashes << 1) | carried;
  // Whether the byte after a run is escaped depends on the run's length,
  // that is on the parities of its first and last bits. Adding each run's
  // start to the runs turns every run that starts on an odd bit into one
  // bit just past its end and leaves the others in place; shifted by one
  // and laid over the even bits, that gives the parity each byte after a
  // backslash must have to be escaped. A run that starts on an odd bit and
  // reaches the block's end carries out: the next block's first byte.
  const std::uint64_t oddStarts = backslashes & ~kEvenBits & ~followsBackslash;
  std::uint64_t sum = 0;
  carry = __builtin_add_overflow(oddStarts, backslashes, &sum);
  return (kEvenBits ^ (sum << 1)) & followsBackslash;
}

}  // namespace

// Sixty-four bytes at a time, as bit masks: where the string ends, which
// bytes backslashes escape, and whether anything in it is written otherwise
// than the writer writes, without a branch per escape. Text stored as JSON
// values escapes a quote every few bytes. The last bytes, fewer than a
// block, go sixteen at a time.
ScannedJsonString scanJsonString(std::string_view text) {
  ScannedJsonString scanned;
  const char* const begin = text.data();
  const std::size_t size = text.size();
  std::size_t at = 0;
  bool carry = false;
  while (size - at >= 64) {
    const BlockMarks marks = marksOf(begin + at);
    const std::uint64_t escaped = escapedBytes(marks.backslashes, carry);
    const std::uint64_t ends = marks.quotes & ~escaped;
    // The bytes of the string in this block: all, or those before its end.
    const std::uint64_t inside = ends == 0 ? ~std::uint64_t{0} : (ends & -ends) - 1;
    if ((marks.backslashes & inside) != 0) scanned.escapes = true;
    if (((marks.controls | (marks.slashes & ~escaped)) & inside) != 0) scanned.canonical = false;
    // Escaped bytes other than a quote, a backslash or a slash are looked
    // at one by one: \b \f \n \r \t pass, \u passes in the writer's form.
    std::uint64_t others = escaped & ~(marks.quotes | marks.backslashes | marks.slashes) & inside;
    while (others != 0 && scanned.canonical) {
      const std::size_t escape = at + static_cast<std::size_t>(std::countr_zero(others));
      std::size_t length = 1;
      if (!isWriterEscape(text.substr(escape), length)) scanned.canonical = false;
      others &= others - 1;
    }
    if (ends != 0) {
      scanned.closed = true;
      scanned.size = at + static_cast<std::size_t>(std::countr_zero(ends));
      return scanned;
    }
    at += 64;
  }
  // The rest goes to the byte-wise scan below, from the backslash that
  // escapes the first byte left when there is one.
  if (carry) --at;
  const __m128i quote = _mm_set1_epi8('"');
  const __m128i backslash = _mm_set1_epi8('\\');
  const __m128i slash = _mm_set1_epi8('/');
  const __m128i lastControl = _mm_set1_epi8(0x1f);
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
