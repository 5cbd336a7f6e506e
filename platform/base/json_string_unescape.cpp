#include "platform/base/json_string_unescape.h"

#include <bit>
#include <cstdint>
#include <cstring>
#include <utility>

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

// Words are read from text with memcpy, so the first byte is the lowest.
static_assert(std::endian::native == std::endian::little);
constexpr std::uint64_t kOnes = 0x0101010101010101ull;
constexpr std::uint64_t kHighBits = 0x8080808080808080ull;

// Bit 7 of each byte of the answer marks a byte of `word` below `limit`;
// the lowest mark is exact (a borrow adds false marks only above a true one).
constexpr std::uint64_t marksBelow(std::uint64_t word, unsigned char limit) {
  return (word - kOnes * limit) & ~word & kHighBits;
}

// Marks the backslashes and control characters of `word`, the lowest exactly.
constexpr std::uint64_t specialMarks(std::uint64_t word) {
  return marksBelow(word, 0x20) | marksBelow(word ^ (kOnes * '\\'), 1);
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

}  // namespace

bool unescapeJsonString(std::string_view raw, std::string& out) {
  // Unescaped text is never longer than its escaped form; the room also
  // holds the eight bytes a word copy may store past the end.
  const std::size_t start = out.size();
  out.resize(start + raw.size() + sizeof(std::uint64_t));
  char* to = out.data() + start;
  const char* from = raw.data();
  const char* const end = from + raw.size();
  bool ok = true;
  while (from != end) {
    // Plain bytes go a word at a time, up to the next backslash or control
    // character; most of a text is plain.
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
    if (c < 0x20) {
      ok = false;
      break;
    }
    if (c != '\\') {
      *to++ = *from++;
      continue;
    }
    const std::string_view rest(from, static_cast<std::size_t>(end - from));
    if (rest.size() >= 2 && rest[1] == 'u') {
      const auto [code, length] = unicodeEscape(rest);
      if (length == 0) {
        ok = false;
        break;
      }
      to = writeCodePoint(code, to);
      from += length;
      continue;
    }
    const char replacement = rest.size() >= 2 ? shortEscape(rest[1]) : 0;
    if (replacement == 0) {
      ok = false;
      break;
    }
    *to++ = replacement;
    from += 2;
  }
  out.resize(static_cast<std::size_t>(to - out.data()));
  return ok;
}

}  // namespace strivora::platform
