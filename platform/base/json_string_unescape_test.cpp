#include "platform/base/json_string_unescape.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <random>
#include <string>

namespace strivora::platform {
namespace {

using namespace std::string_literals;

std::optional<std::string> unescaped(std::string_view raw) {
  std::string out;
  if (!unescapeJsonString(raw, out)) return std::nullopt;
  return out;
}

TEST(JsonStringUnescapeTest, TakesJsonEscapesAndRefusesTheRest) {
  struct Case {
    std::string raw;
    std::optional<std::string> text;  // none: refused
  };
  const Case cases[] = {
      {"", ""s},
      {"plain", "plain"s},
      {R"(\"\\\/\b\f\n\r\t)", "\"\\/\b\f\n\r\t"s},
      {R"(\u0041\u00e9\u20ac)", "A\xC3\xA9\xE2\x82\xAC"s},
      {R"(\u0000)", "\0"s},
      {R"(\ud83d\ude00)", "\xF0\x9F\x98\x80"s},
      {R"(\uD83D\uDE00)", "\xF0\x9F\x98\x80"s},
      {"ünï ✓", "ünï ✓"s},
      {"\x7f", "\x7f"s},
      {R"(\x)", std::nullopt},
      {R"(\)", std::nullopt},
      {R"(\u12)", std::nullopt},
      {R"(\u12g4)", std::nullopt},
      {R"(\ud83d)", std::nullopt},         // a high surrogate alone
      {R"(\ud83dx\ude00)", std::nullopt},  // ... or not followed by its low half
      {R"(\ud83d\u0041)", std::nullopt},
      {R"(\ude00)", std::nullopt},  // a low surrogate first
      {"tab\there", std::nullopt},
      {"nul\0"s, std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(unescaped(c.raw), c.text) << c.raw;
}

// A plain reading of JSON's escapes, byte by byte: what the unescaper, which
// takes long texts a block at a time, must agree with.
std::optional<std::string> referenceUnescape(std::string_view raw) {
  std::string out;
  for (std::size_t i = 0; i < raw.size(); ++i) {
    const auto c = static_cast<unsigned char>(raw[i]);
    if (c < 0x20) return std::nullopt;
    if (c != '\\') {
      out += raw[i];
      continue;
    }
    if (++i == raw.size()) return std::nullopt;
    const std::string simple = "\"\\/bfnrt";
    const std::string meaning = "\"\\/\b\f\n\r\t";
    if (const std::size_t at = simple.find(raw[i]); at != std::string::npos) {
      out += meaning[at];
      continue;
    }
    const auto hex = [&](std::size_t from) -> long {
      if (from + 4 > raw.size()) return -1;
      const std::string digits(raw.substr(from, 4));
      if (digits.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos) return -1;
      return std::stol(digits, nullptr, 16);
    };
    if (raw[i] != 'u') return std::nullopt;
    long code = hex(i + 1);
    i += 4;
    if (code < 0 || (code >= 0xDC00 && code <= 0xDFFF)) return std::nullopt;
    if (code >= 0xD800 && code <= 0xDBFF) {
      if (i + 2 >= raw.size() || raw[i + 1] != '\\' || raw[i + 2] != 'u') return std::nullopt;
      const long low = hex(i + 3);
      if (low < 0xDC00 || low > 0xDFFF) return std::nullopt;
      code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
      i += 6;
    }
    const auto byte = [&out](long b) { out += static_cast<char>(b); };
    if (code < 0x80) {
      byte(code);
    } else if (code < 0x800) {
      byte(0xC0 | (code >> 6));
      byte(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
      byte(0xE0 | (code >> 12));
      byte(0x80 | ((code >> 6) & 0x3F));
      byte(0x80 | (code & 0x3F));
    } else {
      byte(0xF0 | (code >> 18));
      byte(0x80 | ((code >> 12) & 0x3F));
      byte(0x80 | ((code >> 6) & 0x3F));
      byte(0x80 | (code & 0x3F));
    }
  }
  return out;
}

// Runs of backslashes, escapes of every kind and control characters at every
// place of the blocks the unescaper reads, and across their edges and those
// of the pieces it writes at a time: texts drawn from pieces that make
// those, long enough for several blocks, some for several pieces.
TEST(JsonStringUnescapeTest, AgreesWithAPlainReadingAcrossBlocks) {
  const std::string pieces[] = {
      "a",   "xyz", "\\",      "\\\\",    "\\\"",           "\\/",
      "\\n", "\\t", "\\u0041", "\\u00e9", "\\ud83d\\ude00", "\\ud83d",
      "\\q", "\"",  "/",       "é",       "\x01",           "0123456789abcdef0123456789abcdef"};
  std::mt19937 random(12);
  std::uniform_int_distribution<std::size_t> pick(0, std::size(pieces) - 1);
  // Mostly the pieces of valid text, so that most texts are accepted.
  std::uniform_int_distribution<int> rare(0, 40);
  for (int round = 0; round < 20000; ++round) {
    std::string raw;
    const std::size_t length = round % 100 == 0 ? 4000 + round % 5000 : round % 400;
    while (raw.size() < length) {
      const std::string& piece = pieces[pick(random)];
      const bool faulty = piece == "\\" || piece == "\\q" || piece == "\\ud83d" || piece == "\x01";
      if (faulty && rare(random) != 0) continue;
      raw += piece;
    }
    const std::optional<std::string> expected = referenceUnescape(raw);
    // Both ways: the wide registers' where the processor has them, and the
    // portable one.
    for (const auto unescape : {&unescapeJsonString, &unescapeJsonStringPortably}) {
      std::string out = "kept";
      const bool ok = unescape(raw, out);
      ASSERT_EQ(ok, expected.has_value()) << raw;
      if (ok) {
        ASSERT_EQ(out, "kept" + *expected) << raw;
      }
    }
  }
}

}  // namespace
}  // namespace strivora::platform
