#include "platform/base/json_members.h"

#include <simdjson.h>

#include <utility>

#include "platform/base/json_exact.h"
#include "platform/base/json_string_unescape.h"
#include "platform/base/parser_kind.h"

namespace strivora::platform {

namespace {

// How many members ahead the visitor is told of a name.
constexpr std::size_t kLookAhead = 8;

// The parser is made for one text and dropped with it: a large object is read
// once, and a kept parser would hold buffers its size for as long as its
// thread lives.
// Valid JSON may hold numbers past what the tree reader holds (an integer
// beyond 64 bits, say): such an object is read again by the exact reader, so
// that a number in one member never makes the others unreadable.
Result<void, JsonObjectError> visitExact(const ExactJsonNode& root, JsonMemberVisitor& visitor) {
  if (root.kind != JsonKind::kObject) return JsonObjectError{.found = root.kind};
  visitor.start(root.members.size());
  for (const ExactJsonMember& member : root.members) {
    const std::string_view text =
        member.value.kind == JsonKind::kText ? std::string_view(member.value.text) : "";
    visitor.member(member.name, member.value.kind, text, {});
  }
  return {};
}

Result<void, JsonObjectError> visit(std::string_view text,
                                    simdjson::simdjson_result<simdjson::dom::element> parsed,
                                    JsonMemberVisitor& visitor) {
  if (parsed.error() == simdjson::NUMBER_ERROR || parsed.error() == simdjson::NUMBER_OUT_OF_RANGE) {
    if (std::optional<ExactJsonNode> document = parseExactJson(text)) {
      return visitExact(*document, visitor);
    }
  }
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

// The text of a scalar token without the white space that follows it.
std::string_view trimmedToken(std::string_view token) {
  while (!token.empty() && (token.back() == ' ' || token.back() == '\t' || token.back() == '\n' ||
                            token.back() == '\r')) {
    token.remove_suffix(1);
  }
  return token;
}

// The common case, read without a tree: an object whose members are all
// text or null, straight from the text with simdjson's On-Demand API. Member
// names are unescaped in the parser's buffer, values into one scratch string
// that the visitor copies from, so nothing the size of the text is built
// beside it. Answers false for anything else (and for a text without room
// for the parser's padding): the tree-based reader then starts over, and its
// answers and errors are the reader's. The visitor may have had start() and
// members by then.
bool readFlatObject(const std::string& text, JsonMemberVisitor& visitor) {
  if (text.capacity() - text.size() < simdjson::SIMDJSON_PADDING) return false;
  simdjson::ondemand::parser parser;
  simdjson::ondemand::document document;
  if (parser.iterate(simdjson::padded_string_view(text.data(), text.size(), text.capacity()))
          .get(document)) {
    return false;
  }
  simdjson::ondemand::object object;
  std::size_t count = 0;
  if (document.get_object().get(object) || object.count_fields().get(count)) return false;
  visitor.start(count);
  std::string value;
  for (auto member : object) {
    simdjson::ondemand::field field;
    std::string_view name;
    if (std::move(member).get(field) || field.unescaped_key().get(name)) return false;
    // The parser does not check every separator it passes over: a value
    // must be followed by a comma or the object's end.
    const std::string_view raw = field.value().raw_json_token();
    const std::size_t after = static_cast<std::size_t>(raw.data() - text.data()) + raw.size();
    if (after >= text.size() || (text[after] != ',' && text[after] != '}')) return false;
    const std::string_view token = trimmedToken(raw);
    if (token == "null") {
      visitor.member(name, JsonKind::kNull, {}, {});
      continue;
    }
    if (token.size() < 2 || token.front() != '"' || token.back() != '"') return false;
    value.clear();
    if (!unescapeJsonString(token.substr(1, token.size() - 2), value)) return false;
    visitor.member(name, JsonKind::kText, value, {});
  }
  // Nothing may follow the object.
  return document.current_location().error() == simdjson::OUT_OF_BOUNDS;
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
  if (readFlatObject(text, visitor)) return {};
  simdjson::dom::parser parser;
  // Copies only when the capacity of `text` leaves too little padding.
  return visit(text, parser.parse(text), visitor);
}

Result<void, JsonObjectError> readJsonObject(std::string_view text, JsonMemberVisitor& visitor) {
  simdjson::dom::parser parser;
  // The parser copies the text (for its padding) with memcpy, which an empty
  // view may leave with a null pointer.
  const char* bytes = text.empty() ? "" : text.data();
  return visit(text, parser.parse(bytes, text.size(), /*realloc_if_needed=*/true), visitor);
}

}  // namespace strivora::platform
