/*
 * Compares digests with known hex values and checks that a zero byte counts like any other.
 */
#include "platform/base/md5.h"

#include <gtest/gtest.h>

#include <string>

namespace strivora::platform {
namespace {

using namespace std::string_literals;

std::string hex(const Md5Digest& digest) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string text;
  for (std::uint8_t byte : digest) {
    // High half first: 0xd4 is written as "d4", the order of the known digests.
    text.push_back(kHex[byte >> 4]);
    text.push_back(kHex[byte & 0xf]);
  }
  return text;
}

TEST(Md5Test, MatchesKnownDigests) {
  struct Case {
    std::string bytes;
    std::string digest;
  };
  const Case cases[] = {
      {"", "d41d8cd98f00b204e9800998ecf8427e"},
      {"abc", "900150983cd24fb0d6963f7d28e17f72"},
      {"The quick brown fox jumps over the lazy dog", "9e107d9d372bb6826bd81d3542a419d6"},
      {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
       "57edf4a22be3c955ac49da2e2107b67a"},
  };
  for (const Case& c : cases) EXPECT_EQ(hex(md5(c.bytes)), c.digest) << c.bytes;
}

TEST(Md5Test, DigestsEveryByteIncludingZeroBytes) {
  // The s suffix keeps all five bytes; built from a plain literal, the string would end at the
  // zero byte as "ab".
  const std::string withZero = "ab\0cd"s;
  ASSERT_EQ(withZero.size(), 5u);
  // These two catch a digest that stops at the zero byte and one that skips it.
  EXPECT_NE(md5(withZero), md5("ab"));
  EXPECT_NE(md5(withZero), md5("abcd"));
  EXPECT_EQ(md5(withZero), md5("ab\0cd"s));
}

}  // namespace
}  // namespace strivora::platform
