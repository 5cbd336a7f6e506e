// The platform's JSON reader and writer: the one way in and out of JSON for
// everything in the process. Both are safe to call from any thread.
//
// The writer is compact and escapes as the device's writer does: `"` and `\`,
// a forward slash as `\/`, control characters as \b \f \n \r \t or \u00xx
// (lowercase hexadecimal), everything else as UTF-8. The store's file format
// depends on these escapes.
//
// The reader accepts any JSON text (RFC 8259), also a bare scalar at the top
// level. Integers come as int64 when they fit, other numbers as the nearest
// double; a number neither holds (an integer past int64's range, a number
// past the double's) comes as its text (NumberText), which the writer writes
// back digit for digit. A member name that repeats in an object keeps its
// first place and takes the last value.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "platform/base/result.h"
#include "platform/base/value.h"

namespace strivora::platform {

// The error of a JSON text that does not parse: Foundation's domain and code,
// and its localized description, with the device's typographic apostrophes.
inline constexpr std::int64_t kPropertyListReadCorrupt = 3840;
struct JsonParseError {
  std::string domain = "NSCocoaErrorDomain";
  std::int64_t code = kPropertyListReadCorrupt;
  std::string localizedDescription =
      "The data couldn’t be read because it isn’t in the correct format.";
  std::string debugDescription;  // what went wrong, and where
  // The name, unescaped, when a valid text was refused only because its
  // top-level object repeats it (JsonReadOptions::refuseRepeatedNames).
  std::optional<std::string> repeatedName{};
  // The full description, as "%@" prints an error.
  std::string description() const;
};

// The map the script framework hands to the bundle for `error`: "code" ("E",
// the upper-cased domain and the decimal code), "message" (the localized
// description), "domain", "userInfo" (or null) and "nativeStackIOS" (the
// native call stack as texts).
Object errorObjectFromParseError(const JsonParseError& error);

// Where a JSON text too long to hold whole goes while it is written: once
// `out` holds `mark` bytes or more, `drain` gets it to write it out and
// empties it.
using JsonDrain = std::function<void(std::string& out)>;
struct JsonDrainAt {
  const JsonDrain& drain;
  std::size_t mark;
};

// Appends `text` as a JSON string (quotes included), handing `out` to
// `drain` (when given) whenever it has grown to the drain's mark.
void appendJsonString(std::string& out, std::string_view text, const JsonDrainAt* drain = nullptr);

// The most bytes writeJsonString() stores for a text of `size` bytes: six
// for each byte (\u00xx) and the quotes.
constexpr std::size_t jsonStringRoom(std::size_t size) { return 6 * size + 2; }

// Writes `text` as a JSON string (quotes included) at `out`, which has room
// for jsonStringRoom(text.size()) bytes; answers the end of what it wrote.
char* writeJsonString(char* out, std::string_view text);

// Appends the text that `content`, what lies between the quotes of a JSON
// string the reader or the writer has checked, stands for. False, with `out`
// as it was, for an escape JSON does not have or half a surrogate pair.
bool appendUnescapedJsonString(std::string& out, std::string_view content);

// Appends `number` as a JSON number that any reader takes for the same
// double (a large integral one in exponent form); infinities and NaN, which
// JSON cannot write, as null.
void appendJsonDouble(std::string& out, double number);

// Appends the compact JSON text of `value`, handing `out` to `drain` (when
// given) between the elements of a list and within a long string.
void appendJson(std::string& out, const Value& value, const JsonDrainAt* drain = nullptr);
std::string toJson(const Value& value);

// Receives the members of an object one by one. When the name and a string
// or null value are written exactly as appendJsonString() writes them,
// `written` is the whole member as it lies in the text, `"name":value`, and
// a string's `value` is left null, not unescaped; otherwise it is empty.
using JsonMemberVisitor =
    std::function<void(std::string_view name, std::string_view written, Value&& value)>;

// What a caller may ask of the reader besides the value.
struct JsonReadOptions {
  // Refuse a valid text whose top-level object repeats a member name: the
  // error then has repeatedName set (the first name found repeated), and
  // memberText is still answered. Objects deeper down keep the usual rule.
  bool refuseRepeatedNames = false;
  // The text, as written (without the white space around it), of the last
  // top-level member named `memberName`: none when the text is no object or
  // has no such member.
  std::string_view memberName = {};
  std::optional<std::string_view>* memberText = nullptr;
  // For a large object read once (the store's manifest): its top-level
  // members go to `members` as they are read, in the order of the text and
  // repeated names included, and the value answered is an empty object. A
  // text that is no object is read as ever. When the text turns out not to
  // parse, the members given so far count for nothing.
  const JsonMemberVisitor* members = nullptr;
  // Told how many members (repeats included) `members` is about to get,
  // before the first.
  const std::function<void(std::size_t count)>* memberCount = nullptr;
};

// Parses a JSON text into a value tree, or reports the parser's error.
using ParsedJson = Result<Value, JsonParseError>;
ParsedJson parseJson(std::string_view text, const JsonReadOptions& options = {});

// How many bytes past the end of a text parseJsonInPlace() may read.
inline constexpr std::size_t kJsonPadding = 64;

// The same for a text whose memory stays readable for kJsonPadding bytes past
// its end (a reader's buffer that leaves that room): parsed where it lies,
// without a copy of it. A member text it answers is a view of `text`.
ParsedJson parseJsonInPlace(std::string_view text, const JsonReadOptions& options = {});

}  // namespace strivora::platform
