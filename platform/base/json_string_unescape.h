// Unescaping the content of a JSON string (what lies between its quotes),
// for readers that take strings straight from the text instead of from a
// parser's own buffers. It takes the escapes JSON has and refuses, rather
// than judges, anything else: a caller that gets false hands the text to the
// full parser, which reports what is wrong in its own words.
//
// Thread-safe (no state).
#pragma once

#include <string>
#include <string_view>

namespace strivora::platform {

// Appends the unescaped form of `raw` (UTF-8, the content of a JSON string
// without its quotes) to `out`. Answers false, with `out` holding a part of
// it, for a control character, an unknown escape, a \u escape that is not
// four hexadecimal digits, or a surrogate that is not half of a pair.
bool unescapeJsonString(std::string_view raw, std::string& out);

// The same without the wide registers that unescapeJsonString() uses where
// the processor has them: for tests, which check both ways on any machine.
bool unescapeJsonStringPortably(std::string_view raw, std::string& out);

}  // namespace strivora::platform
