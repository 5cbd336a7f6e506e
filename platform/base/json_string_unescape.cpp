#include "platform/base/json_string_unescape.h"

#include <bit>
#include <cstdint>
#include <cstring>
#include <utility>

#include "platform/base/byte_marks.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
#define STRIVORA_UNESCAPE_COMPRESS 1
#endif

namespace strivora::platform {

namespace {

// The value of four hexadecimal digits, or -1.
int hexValue(std::string_view digits) {
  int value = 0;
  for (const char c : digits) {
    int digit;
    if (c >= '0' && c <= '9') {
      digit = c - '0';
    } else if (c >= 'a' && c <= 'f') {
      digit = c - 'a' + 10;
    } else if (c >= 'A' && c <= 'F') {
      digit = c - 'A' + 10;
    } else {
      return -1;
    }
    value = value * 16 + digit;
  }
  return value;
}

// Writes `code` as UTF-8 at `out` and answers the end of what it wrote.
char* writeCodePoint(std::uint32_t code, char* out) {
  if (code < 0x80) {
    *out++ = static_cast<char>(code);
  } else if (code < 0x800) {
    *out++ = static_cast<char>(0xC0 | (code >> 6));
    *out++ = static_cast<char>(0x80 | (code & 0x3F));
  } else if (code < 0x10000) {
    *out++ = static_cast<char>(0xE0 | (code >> 12));
    *out++ = static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    *out++ = static_cast<char>(0x80 | (code & 0x3F));
  } else {
    *out++ = static_cast<char>(0xF0 | (code >> 18));
    *out++ = static_cast<char>(0x80 | ((code >> 12) & 0x3F));
    *out++ = static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    *out++ = static_cast<char>(0x80 | (code & 0x3F));
  }
  return out;
}

// Marks the backslashes and control characters of `word`, the lowest exactly.
constexpr std::uint64_t specialMarks(std::uint64_t word) {
  return marksBelow(word, 0x20) | marksOf(word, '\\');
}

// Reads the \u escape at the start of `raw` (which starts with "\u") and
// the low surrogate escape that must follow a high one; answers the code
// point and how many bytes it took, or 0 bytes when it is refused.
std::pair<std::uint32_t, std::size_t> unicodeEscape(std::string_view raw) {
  constexpr std::size_t kEscape = 6;  // \uXXXX
  if (raw.size() < kEscape) return {0, 0};
  const int first = hexValue(raw.substr(2, 4));
  if (first < 0 || (first >= 0xDC00 && first <= 0xDFFF)) return {0, 0};
  if (first < 0xD800 || first > 0xDBFF) return {static_cast<std::uint32_t>(first), kEscape};
  if (raw.size() < 2 * kEscape || raw[kEscape] != '\\' || raw[kEscape + 1] != 'u') return {0, 0};
  const int second = hexValue(raw.substr(kEscape + 2, 4));
  if (second < 0xDC00 || second > 0xDFFF) return {0, 0};
  const std::uint32_t code =
      0x10000 + ((static_cast<std::uint32_t>(first) - 0xD800) << 10) + (second - 0xDC00);
  return {code, 2 * kEscape};
}

// What the one-letter escape `letter` stands for, or 0.
char shortEscape(char letter) {
  switch (letter) {
    case '"':
      return '"';
    case '\\':
      return '\\';
    case '/':
      return '/';
    case 'b':
      return '\b';
    case 'f':
      return '\f';
    case 'n':
      return '\n';
    case 'r':
      return '\r';
    case 't':
      return '\t';
    default:
      return 0;
  }
}

// Unescapes from `from` until it reaches `limit` (or passes it, by the rest
// of an escape that starts before it), writing at `to`, which has room for as
// many bytes as it reads and eight more. Answers false, stopped at the
// refused byte, for what unescapeJsonString() refuses.
bool unescapeCarefully(const char*& from, const char* limit, const char* end, char*& to) {
  while (from < limit) {
    // Plain bytes go a word at a time, up to the next backslash or control
    // character.
    if (end - from >= static_cast<std::ptrdiff_t>(sizeof(std::uint64_t))) {
      std::uint64_t word;
      std::memcpy(&word, from, sizeof word);
      std::memcpy(to, &word, sizeof word);
      const std::uint64_t marks = specialMarks(word);
      if (marks == 0) {
        from += sizeof word;
        to += sizeof word;
        continue;
      }
      const int plain = std::countr_zero(marks) / 8;
      from += plain;
      to += plain;
    }
    const unsigned char c = static_cast<unsigned char>(*from);
    if (c < 0x20) return false;
    if (c != '\\') {
      *to++ = *from++;
      continue;
    }
    const std::string_view rest(from, static_cast<std::size_t>(end - from));
    if (rest.size() >= 2 && rest[1] == 'u') {
      const auto [code, length] = unicodeEscape(rest);
      if (length == 0) return false;
      to = writeCodePoint(code, to);
      from += length;
      continue;
    }
    const char replacement = rest.size() >= 2 ? shortEscape(rest[1]) : 0;
    if (replacement == 0) return false;
    *to++ = replacement;
    from += 2;
  }
  return true;
}

// Text is read in blocks of 64 bytes, one bit a byte in the masks below. A
// block is copied with its escaping backslashes left out when every escape
// in it is \" \\ or \/ and it holds no control character: the common case,
// also for JSON text kept as a string, whose escapes are dense. Any other
// block goes through unescapeCarefully().
constexpr std::size_t kBlock = 64;
// A block is taken only while this many bytes are left from its start: the
// copies of its pieces read up to a block past its end.
constexpr std::size_t kBlockReach = 2 * kBlock;

struct BlockMasks {
  std::uint64_t backslashes = 0;
  std::uint64_t simpleEscapes = 0;  // ", \ and /: what they escape is themselves
  std::uint64_t controls = 0;
};

BlockMasks blockMasks(const char* block) {
  BlockMasks masks;
#if defined(__SSE2__)
  const __m128i backslash = _mm_set1_epi8('\\');
  const __m128i quote = _mm_set1_epi8('"');
  const __m128i slash = _mm_set1_epi8('/');
  const __m128i lastControl = _mm_set1_epi8(0x1F);
  for (std::size_t i = 0; i < kBlock / 16; ++i) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(block + 16 * i));
    const __m128i isBackslash = _mm_cmpeq_epi8(bytes, backslash);
    const auto bits = [](__m128i marks) {
      return static_cast<std::uint64_t>(static_cast<std::uint16_t>(_mm_movemask_epi8(marks)));
    };
    masks.backslashes |= bits(isBackslash) << (16 * i);
    masks.simpleEscapes |=
        bits(_mm_or_si128(isBackslash,
                          _mm_or_si128(_mm_cmpeq_epi8(bytes, quote), _mm_cmpeq_epi8(bytes, slash))))
        << (16 * i);
    masks.controls |= bits(_mm_cmpeq_epi8(_mm_max_epu8(bytes, lastControl), lastControl))
                      << (16 * i);
  }
#else
  for (std::size_t i = 0; i < kBlock; ++i) {
    const auto c = static_cast<unsigned char>(block[i]);
    const std::uint64_t bit = std::uint64_t{1} << i;
    if (c == '\\') masks.backslashes |= bit;
    if (c == '\\' || c == '"' || c == '/') masks.simpleEscapes |= bit;
    if (c < 0x20) masks.controls |= bit;
  }
#endif
  return masks;
}

// The backslashes of a block that escape the byte after them, for a block
// that no escape from before it reaches into: in a run of backslashes, every
// other one from its start. Runs are told apart with one addition.
std::uint64_t escapingBackslashes(std::uint64_t backslashes) {
  constexpr std::uint64_t kEvenBits = 0x5555555555555555ull;
  const std::uint64_t followsBackslash = backslashes << 1;
  const std::uint64_t oddRunStarts = backslashes & ~kEvenBits & ~followsBackslash;
  // Adding a run's start bit to the run carries past its end; the carry's
  // place tells whether the run started on an odd or an even bit.
  const std::uint64_t evenRunEnds = oddRunStarts + backslashes;
  const std::uint64_t escaped = (kEvenBits ^ (evenRunEnds << 1)) & followsBackslash;
  return backslashes & ~escaped;
}

// Copies `size` bytes, at most kBlock, from `from` to `to`; both have room
// for kBlock bytes.
void copyPiece(char* to, const char* from, std::size_t size) {
  constexpr std::size_t kShort = 16;
  std::memcpy(to, from, kShort);
  if (size > kShort) std::memcpy(to + kShort, from + kShort, kBlock - kShort);
}

// What a block of text takes: its size (the full block, or one byte less
// when an escape begins on its last byte, which is then left to the next
// block), its escaping backslashes, and whether leaving those out is all
// that unescaping it takes.
struct BlockPlan {
  std::size_t size = kBlock;
  std::uint64_t escaping = 0;
  bool simple = false;
};

BlockPlan planBlock(const BlockMasks& masks) {
  BlockPlan plan;
  plan.escaping = escapingBackslashes(masks.backslashes);
  if (plan.escaping >> (kBlock - 1)) {
    plan.size = kBlock - 1;
    plan.escaping &= ~(std::uint64_t{1} << (kBlock - 1));
  }
  const std::uint64_t inBlock =
      plan.size == kBlock ? ~std::uint64_t{0} : (std::uint64_t{1} << plan.size) - 1;
  const std::uint64_t escaped = plan.escaping << 1;
  plan.simple = ((masks.controls | (escaped & ~masks.simpleEscapes)) & inBlock) == 0;
  return plan;
}

// Unescapes whole blocks that end by `limit`, while kBlockReach bytes of the
// text are left, writing at `to`, which has room for as many bytes as are
// read. Stops, answering false, where unescapeCarefully() refuses.
bool unescapeBlocks(const char*& from, const char* limit, const char* end, char*& to) {
  while (limit - from >= static_cast<std::ptrdiff_t>(kBlock) &&
         end - from >= static_cast<std::ptrdiff_t>(kBlockReach)) {
    const BlockPlan plan = planBlock(blockMasks(from));
    if (!plan.simple) {
      if (!unescapeCarefully(from, from + plan.size, end, to)) return false;
      continue;
    }
    const char* piece = from;
    for (std::uint64_t escaping = plan.escaping; escaping != 0; escaping &= escaping - 1) {
      const char* backslash = from + std::countr_zero(escaping);
      copyPiece(to, piece, static_cast<std::size_t>(backslash - piece));
      to += backslash - piece;
      piece = backslash + 1;
    }
    copyPiece(to, piece, static_cast<std::size_t>(from + plan.size - piece));
    to += from + plan.size - piece;
    from += plan.size;
  }
  return true;
}

#if defined(STRIVORA_UNESCAPE_COMPRESS)
// The same with the 64-byte registers of processors that can compress one:
// a block's bytes other than its escaping backslashes are packed together
// in one instruction and stored at once. It writes a whole block at `to`,
// so `to` has room for kBlock bytes past what it writes; blocks need no
// reach past their end.
__attribute__((target("avx512f,avx512bw,avx512vbmi2,popcnt"))) bool unescapeBlocksCompressing(
    const char*& from, const char* limit, const char* end, char*& to) {
  const __m512i backslash = _mm512_set1_epi8('\\');
  const __m512i quote = _mm512_set1_epi8('"');
  const __m512i slash = _mm512_set1_epi8('/');
  const __m512i lastControl = _mm512_set1_epi8(0x1F);
  while (limit - from >= static_cast<std::ptrdiff_t>(kBlock)) {
    const __m512i bytes = _mm512_loadu_si512(from);
    BlockMasks masks;
    masks.backslashes = _mm512_cmpeq_epi8_mask(bytes, backslash);
    masks.simpleEscapes = masks.backslashes | _mm512_cmpeq_epi8_mask(bytes, quote) |
                          _mm512_cmpeq_epi8_mask(bytes, slash);
    masks.controls = _mm512_cmple_epu8_mask(bytes, lastControl);
    const BlockPlan plan = planBlock(masks);
    if (!plan.simple) {
      if (!unescapeCarefully(from, from + plan.size, end, to)) return false;
      continue;
    }
    const std::uint64_t inBlock =
        plan.size == kBlock ? ~std::uint64_t{0} : (std::uint64_t{1} << plan.size) - 1;
    const std::uint64_t kept = inBlock & ~plan.escaping;
    _mm512_storeu_si512(to, _mm512_maskz_compress_epi8(kept, bytes));
    to += std::popcount(kept);
    from += plan.size;
  }
  return true;
}
#endif

using BlockReader = bool (*)(const char*& from, const char* limit, const char* end, char*& to);

// The widest block reader this processor runs, chosen once.
BlockReader fastestBlockReader() {
  static const BlockReader chosen = [] {
#if defined(STRIVORA_UNESCAPE_COMPRESS)
    __builtin_cpu_init();
    if (__builtin_cpu_supports("avx512bw") && __builtin_cpu_supports("avx512vbmi2")) {
      return &unescapeBlocksCompressing;
    }
#endif
    return &unescapeBlocks;
  }();
  return chosen;
}

// Text is unescaped this many bytes at a time. A piece's output may run past
// it by an escape that starts before its end, and its copies store up to a
// word past what they write.
constexpr std::size_t kPiece = 4096;
constexpr std::size_t kPieceSlack = kBlock;

bool unescapeWith(BlockReader readBlocks, std::string_view raw, std::string& out) {
  // Unescaped text is never longer than its escaped form. It is written a
  // piece at a time into a buffer on the stack and appended from there, so
  // that `out` is written once, never zero-filled first.
  out.reserve(out.size() + raw.size());
  char buffer[kPiece + kPieceSlack];
  const char* from = raw.data();
  const char* const end = from + raw.size();
  while (from != end) {
    const char* const limit =
        end - from > static_cast<std::ptrdiff_t>(kPiece) ? from + kPiece : end;
    char* to = buffer;
    const bool ok = readBlocks(from, limit, end, to) && unescapeCarefully(from, limit, end, to);
    out.append(buffer, to);
    if (!ok) return false;
  }
  return true;
}

}  // namespace

bool unescapeJsonString(std::string_view raw, std::string& out) {
  return unescapeWith(fastestBlockReader(), raw, out);
}

bool unescapeJsonStringPortably(std::string_view raw, std::string& out) {
  return unescapeWith(&unescapeBlocks, raw, out);
}

}  // namespace strivora::platform
