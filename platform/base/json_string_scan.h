// Finding the end of a JSON string in a text and telling whether its content
// is exactly what the platform's writer (json.h) writes for the text it
// stands for: readers that keep strings in their written form (the store's
// manifest) use it to take our own files as they are, and to know which
// strings must be written again because someone else escaped them otherwise.
//
// Thread-safe (no state).
#pragma once

#include <cstddef>
#include <string_view>

namespace strivora::platform {

struct ScannedJsonString {
  // The bytes of the content, up to the closing quote (not included); the
  // whole rest of the text when there is no closing quote (`closed` false).
  std::size_t size = 0;
  bool closed = false;
  // The content is escaped exactly as writeJsonString() escapes: then it is
  // also valid JSON string content. Anything else (a raw control character,
  // an unknown or other escape, a raw forward slash) is not; the content may
  // still be valid JSON, which unescapeJsonString() tells.
  bool canonical = true;
  // The content holds a backslash: its text differs from its written form.
  bool escapes = false;
};

// Whether `escape` (what follows a backslash, at least one byte) is one the
// writer writes; `length` gets the bytes it takes after the backslash.
bool isWriterEscape(std::string_view escape, std::size_t& length);

// Scans `text`, which starts right after a string's opening quote. Invalid
// UTF-8 is not looked for: callers check the whole text first.
ScannedJsonString scanJsonString(std::string_view text);

}  // namespace strivora::platform
