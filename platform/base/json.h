// The platform's JSON reader and writer.
//
// The writer is compact and escapes as the device's writer does: `"` and `\`,
// a forward slash as `\/`, control characters as \b \f \n \r \t or \u00xx
// (lowercase hexadecimal), everything else as UTF-8. The store's file format
// depends on these escapes.
//
// The reader accepts any JSON text (RFC 8259), also a bare scalar at the top
// level. Integers come as int64 when they fit, every other number as the
// nearest double, infinite past the double's range (json_exact.h reads
// numbers as they are written).
// Both are safe to call from any thread.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "platform/base/result.h"
#include "platform/base/value.h"

namespace strivora::platform {

// The error domain and code of a JSON text that does not parse.
inline constexpr std::string_view kCocoaErrorDomain = "NSCocoaErrorDomain";
inline constexpr std::int64_t kPropertyListReadCorrupt = 3840;
// Its localized description, with the typographic apostrophes the device uses.
inline constexpr std::string_view kPropertyListReadCorruptDescription =
    "The data couldn’t be read because it isn’t in the correct format.";

// A JSON parser error: Foundation's domain and code, and its texts.
struct JsonParseError {
  std::string domain{kCocoaErrorDomain};
  std::int64_t code = kPropertyListReadCorrupt;
  std::string localizedDescription{kPropertyListReadCorruptDescription};
  std::string debugDescription;  // what went wrong, and where
  // The full description, as "%@" prints an error.
  std::string description() const;
};

// Appends `text` as a JSON string (quotes included).
void appendJsonString(std::string& out, std::string_view text);

// The most bytes writeJsonString() stores for a text of `size` bytes: six
// for each byte (\u00xx), the quotes, and eight it may store past its end.
constexpr std::size_t jsonStringRoom(std::size_t size) { return 6 * size + 2 + 8; }

// Writes `text` as a JSON string (quotes included) at `out`, which has room
// for jsonStringRoom(text.size()) bytes, and answers the end of what it
// wrote: for writers that build many small strings in a buffer of their own.
char* writeJsonString(char* out, std::string_view text);

// Appends `number` as a JSON number that any reader takes for the same
// double (a large integral one in exponent form); infinities and NaN, which
// JSON cannot write, as null.
void appendJsonDouble(std::string& out, double number);

// Appends the compact JSON text of `value`.
void appendJson(std::string& out, const Value& value);

// The same for a text too long to hold whole: between the elements of a
// list, once `out` holds `drainAt` bytes or more, `drain` gets it to
// write it out and empties it.
using JsonDrain = std::function<void(std::string& out)>;
void appendJson(std::string& out, const Value& value, const JsonDrain& drain, std::size_t drainAt);
std::string toJson(const Value& value);

// Parses a JSON text into a value tree, or reports the parser's error.
using ParsedJson = Result<Value, JsonParseError>;
ParsedJson parseJson(std::string_view text);

// How many bytes past the end of a text parseJsonInPlace() may read.
inline constexpr std::size_t kJsonPadding = 64;

// The same for a text whose memory stays readable for kJsonPadding bytes past
// its end (a reader's buffer that leaves that room): parsed where it lies,
// without a copy of it, and straight into values: a string of megabytes is
// unescaped once, into the string its value keeps.
ParsedJson parseJsonInPlace(std::string_view text);

// The same, answering besides, for a text that parses into an object, the
// text of its top-level member `name` as written (what topLevelMemberText()
// finds: the last member of that name), in `memberText`; none otherwise.
ParsedJson parseJsonInPlace(std::string_view text, std::string_view name,
                            std::optional<std::string_view>& memberText);

}  // namespace strivora::platform
