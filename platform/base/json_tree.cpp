#include "platform/base/json_tree.h"

#include <simdjson.h>

#include <charconv>
#include <cstring>
#include <type_traits>

namespace strivora::platform {

using simdjson::dom::element;
using simdjson::dom::element_type;

static_assert(sizeof(element) <= 16 && alignof(element) <= 8 &&
              std::is_trivially_copyable_v<element>);

// Between a node and the parser's element it stands for.
struct JsonNodeAccess {
  static element get(const JsonNode& node) {
    element value;
    std::memcpy(static_cast<void*>(&value), node.element_, sizeof value);
    return value;
  }
  static JsonNode make(element value) {
    JsonNode node;
    std::memcpy(node.element_, static_cast<const void*>(&value), sizeof value);
    return node;
  }
};

namespace {

element of(const JsonNode& node) { return JsonNodeAccess::get(node); }

}  // namespace

JsonKind JsonNode::kind() const {
  switch (of(*this).type()) {
    case element_type::ARRAY:
      return JsonKind::kList;
    case element_type::OBJECT:
      return JsonKind::kObject;
    case element_type::STRING:
      return JsonKind::kText;
    case element_type::BOOL:
      return JsonKind::kBoolean;
    case element_type::NULL_VALUE:
      return JsonKind::kNull;
    case element_type::INT64:
    case element_type::UINT64:
    case element_type::DOUBLE:
      break;
  }
  return JsonKind::kNumber;
}

std::string_view JsonNode::text() const {
  const element value = of(*this);
  if (value.is_string()) return value.get_string().value_unsafe();
  if (value.is_bool()) return value.get_bool().value_unsafe() ? "true" : "false";
  return {};
}

bool JsonNode::boolean() const {
  return of(*this).is_bool() && of(*this).get_bool().value_unsafe();
}

std::size_t JsonNode::size() const {
  const element value = of(*this);
  if (value.is_array()) {
    const simdjson::dom::array array = value.get_array().value_unsafe();
    return array.size();
  }
  if (value.is_object()) {
    const simdjson::dom::object object = value.get_object().value_unsafe();
    return object.size();
  }
  return 0;
}

void JsonNode::appendNumber(std::string& out) const {
  const element value = of(*this);
  char buffer[32];
  std::to_chars_result written{};
  switch (value.type()) {
    case element_type::INT64:
      written = std::to_chars(buffer, buffer + sizeof buffer, value.get_int64().value_unsafe());
      break;
    case element_type::UINT64:
      written = std::to_chars(buffer, buffer + sizeof buffer, value.get_uint64().value_unsafe());
      break;
    case element_type::DOUBLE:
      appendJsonDouble(out, value.get_double().value_unsafe());
      return;
    default:
      return;
  }
  out.append(buffer, written.ptr);
}

void JsonNode::forEachChild(
    const std::function<void(std::string_view name, JsonNode child)>& visit) const {
  const element value = of(*this);
  // Copied out first: value_unsafe() answers a reference into a temporary.
  if (value.is_object()) {
    const simdjson::dom::object object = value.get_object().value_unsafe();
    for (auto [name, child] : object) visit(name, JsonNodeAccess::make(child));
  } else if (value.is_array()) {
    const simdjson::dom::array array = value.get_array().value_unsafe();
    for (element child : array) visit({}, JsonNodeAccess::make(child));
  }
}

struct JsonDocument::Parser {
  simdjson::dom::parser parser;
};

JsonDocument::JsonDocument() : parser_(std::make_unique<Parser>()) {}
JsonDocument::~JsonDocument() = default;

Result<JsonNode, JsonParseError> JsonDocument::parse(std::string_view text) {
  // The parser copies the text (for its padding) with memcpy, which an empty
  // view may leave with a null pointer.
  const char* bytes = text.empty() ? "" : text.data();
  element root;
  if (const simdjson::error_code error =
          parser_->parser.parse(bytes, text.size(), /*realloc_if_needed=*/true).get(root)) {
    JsonParseError failure;
    failure.debugDescription = simdjson::error_message(error);
    return failure;
  }
  return JsonNodeAccess::make(root);
}

}  // namespace strivora::platform
