#include "platform/base/json_string_scan.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

#include "platform/base/json.h"
#include "platform/base/json_string_unescape.h"

namespace strivora::platform {
namespace {

// The scan, one byte at a time: the end is the first quote no backslash
// takes; the content is canonical when writing what it stands for gives it
// back.
ScannedJsonString reference(std::string_view text) {
  ScannedJsonString scanned;
  std::size_t at = 0;
  while (at < text.size() && text[at] != '"') {
    if (text[at] == '\\') {
      scanned.escapes = true;
      if (at + 1 == text.size()) {
        at = text.size();
        break;
      }
      ++at;
    }
    ++at;
  }
  scanned.size = std::min(at, text.size());
  scanned.closed = at < text.size();
  const std::string_view content = text.substr(0, scanned.size);
  std::string unescaped;
  std::string written;
  scanned.canonical =
      unescapeJsonString(content, unescaped) &&
      (appendJsonString(written, unescaped), written) == "\"" + std::string(content) + "\"";
  return scanned;
}

// Random texts of the bytes that matter, at every length and alignment
// around the scan's blocks (runs of backslashes across their edges among
// them), against the reference.
TEST(JsonStringScanTest, AgreesWithAByteByByteScan) {
  static const char* const kPieces[] = {"a",
                                        "\"",
                                        "\\",
                                        "/",
                                        "\x01",
                                        "\\\"",
                                        "\\\\",
                                        "\\/",
                                        "\\n",
                                        "\\u001f",
                                        "\\u001F",
                                        "\\u0041",
                                        "\\u00e9",
                                        "\\b",
                                        "\\q",
                                        "\x1f",
                                        "\xC3\xA9",
                                        "\\u0008",
                                        "\\u12",
                                        "\x7f",
                                        "\\\\\\",
                                        "\\u00",
                                        "\\\"\\\\",
                                        ("a run of plain text longer than one of the scan's "
                                         "blocks, at sixty-four bytes")};
  std::mt19937 random(11);
  for (int round = 0; round < 20000; ++round) {
    std::string text;
    const int pieces = static_cast<int>(random() % 40);
    for (int i = 0; i < pieces; ++i) {
      text += random() % 3 == 0 ? kPieces[random() % std::size(kPieces)] : "abcdefgh";
    }
    const ScannedJsonString expected = reference(text);
    const ScannedJsonString scanned = scanJsonString(text);
    ASSERT_EQ(scanned.size, expected.size) << text;
    ASSERT_EQ(scanned.closed, expected.closed) << text;
    ASSERT_EQ(scanned.escapes, expected.escapes) << text;
    ASSERT_EQ(scanned.canonical, expected.canonical) << text;
  }
}

}  // namespace
}  // namespace strivora::platform
