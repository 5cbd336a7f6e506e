#include "platform/base/json_members.h"

#include <simdjson.h>

#include "platform/base/parser_kind.h"

namespace strivora::platform {

namespace {

// How many members ahead the visitor is told of a name.
constexpr std::size_t kLookAhead = 8;

// The parser is made for one text and dropped with it: a large object is read
// once, and a kept parser would hold buffers its size for as long as its
// thread lives.
Result<void, JsonObjectError> visit(simdjson::simdjson_result<simdjson::dom::element> parsed,
                                    JsonMemberVisitor& visitor) {
  simdjson::dom::element root;
  if (const simdjson::error_code error = parsed.get(root)) {
    JsonObjectError failure;
    failure.parseError.debugDescription = simdjson::error_message(error);
    return failure;
  }
  simdjson::dom::object object;
  if (root.get(object)) return JsonObjectError{.found = kindOfElement(root.type())};
  visitor.start(object.size());
  auto ahead = object.begin();
  for (std::size_t i = 0; i < kLookAhead && ahead != object.end(); ++i) ++ahead;
  for (auto [name, value] : object) {
    std::string_view upcoming;
    if (ahead != object.end()) {
      upcoming = ahead.key();
      ++ahead;
    }
    std::string_view text;
    const JsonKind kind = kindOfElement(value.type());
    if (kind == JsonKind::kText) text = value.get_string().value_unsafe();
    visitor.member(name, kind, text, upcoming);
  }
  return {};
}

}  // namespace

std::string_view kindName(JsonKind kind) {
  switch (kind) {
    case JsonKind::kObject:
      return "an object";
    case JsonKind::kList:
      return "a list";
    case JsonKind::kText:
      return "a text";
    case JsonKind::kNumber:
      return "a number";
    case JsonKind::kBoolean:
      return "a boolean";
    case JsonKind::kNull:
      return "null";
  }
  return "a value";
}

Result<void, JsonObjectError> readJsonObject(const std::string& text, JsonMemberVisitor& visitor) {
  simdjson::dom::parser parser;
  // Copies only when the capacity of `text` leaves too little padding.
  return visit(parser.parse(text), visitor);
}

Result<void, JsonObjectError> readJsonObject(std::string_view text, JsonMemberVisitor& visitor) {
  simdjson::dom::parser parser;
  // The parser copies the text (for its padding) with memcpy, which an empty
  // view may leave with a null pointer.
  const char* bytes = text.empty() ? "" : text.data();
  return visit(parser.parse(bytes, text.size(), /*realloc_if_needed=*/true), visitor);
}

}  // namespace strivora::platform
