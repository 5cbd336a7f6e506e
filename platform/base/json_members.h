// Reading one JSON object member by member, without building a value tree:
// for large flat objects whose members are read once (the store's manifest).
// Also the names of JSON's kinds of value, as messages about them say them.
//
// Safe to call from any thread.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "platform/base/json.h"
#include "platform/base/result.h"

namespace strivora::platform {

enum class JsonKind { kObject, kList, kText, kNumber, kBoolean, kNull };

// "an object", "a list", "a text", "a number", "a boolean", "null".
std::string_view kindName(JsonKind kind);

// Receives the members of an object, in the order of the text.
class JsonMemberVisitor {
 public:
  virtual ~JsonMemberVisitor() = default;
  // Called before the members, with how many there are. A reader that
  // gives up on a faster way part-way through calls it again and starts
  // over: the members given before it no longer count.
  virtual void start(std::size_t members) = 0;
  // `text` is the value when it is text (unescaped), empty otherwise.
  // `upcoming` is the name of a member a few places further on, or empty:
  // a reader that indexes names may start fetching its slot. The views are
  // valid for the length of the call.
  virtual void member(std::string_view name, JsonKind kind, std::string_view text,
                      std::string_view upcoming) = 0;
};

// Why a text is not a JSON object: the parser's error, or the kind of JSON
// value it holds instead.
struct JsonObjectError {
  std::optional<JsonKind> found = {};  // none: not JSON at all
  JsonParseError parseError = {};
};

// Reads `text`, which must hold one JSON object. When the capacity of `text`
// leaves room for the parser's padding (64 bytes past its size, which the
// file manager's reads leave), the text is read where it lies, uncopied.
Result<void, JsonObjectError> readJsonObject(const std::string& text, JsonMemberVisitor& visitor);
Result<void, JsonObjectError> readJsonObject(std::string_view text, JsonMemberVisitor& visitor);

}  // namespace strivora::platform
