/*
 * Reads a JSON text into a tree whose nodes are small handles. JsonDocument::parse() tries
 * simdjson first and turns to the exact reader only when a number stops simdjson. A node therefore
 * stands either for a simdjson element, kept as raw bytes, or for an ExactJsonNode, kept as a
 * pointer; the JsonNode methods here ask for the pointer first and read the bytes only when it is
 * null. Nodes own nothing: they refer into the document's parser state, so the next parse() or the
 * document's end invalidates them.
 */
#include "platform/base/json_tree.h"

#include <simdjson.h>

#include <charconv>
#include <cstring>
#include <optional>
#include <type_traits>

#include "platform/base/json_exact.h"
#include "platform/base/parser_kind.h"

namespace strivora::platform {

using simdjson::dom::element;
using simdjson::dom::element_type;

// Nodes carry an element as copied bytes, which is defined only for a trivially copyable type; the
// build stops if simdjson's element changes that or outgrows these bounds.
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
    // exact_ keeps its default here, and the readers take null to mean that the bytes count.
    JsonNode node;
    std::memcpy(node.element_, static_cast<const void*>(&value), sizeof value);
    return node;
  }
  static JsonNode make(const ExactJsonNode& value) {
    JsonNode node;
    node.exact_ = &value;
    return node;
  }
  static const ExactJsonNode* exact(const JsonNode& node) { return node.exact_; }
};

namespace {

element of(const JsonNode& node) { return JsonNodeAccess::get(node); }
const ExactJsonNode* exactOf(const JsonNode& node) { return JsonNodeAccess::exact(node); }

// Errors of a valid JSON text with a number the fast parser cannot hold.
bool isNumberError(simdjson::error_code error) {
  // NUMBER_ERROR also covers malformed numbers such as 01, so it is a reason to try the exact
  // reader, not proof of valid text.
  return error == simdjson::NUMBER_ERROR || error == simdjson::NUMBER_OUT_OF_RANGE;
}

}  // namespace

JsonKind JsonNode::kind() const {
  if (const ExactJsonNode* exact = exactOf(*this)) return exact->kind;
  return kindOfElement(of(*this).type());
}

std::string_view JsonNode::text() const {
  if (const ExactJsonNode* exact = exactOf(*this)) {
    if (exact->kind == JsonKind::kBoolean) return exact->boolean ? "true" : "false";
    return exact->kind == JsonKind::kText ? std::string_view(exact->text) : std::string_view();
  }
  const element value = of(*this);
  if (value.is_string()) return value.get_string().value_unsafe();
  if (value.is_bool()) return value.get_bool().value_unsafe() ? "true" : "false";
  return {};
}

bool JsonNode::boolean() const {
  if (const ExactJsonNode* exact = exactOf(*this)) return exact->boolean;
  // value_unsafe() does not check the type, so is_bool() has to come first.
  return of(*this).is_bool() && of(*this).get_bool().value_unsafe();
}

std::size_t JsonNode::size() const {
  if (const ExactJsonNode* exact = exactOf(*this)) {
    return exact->kind == JsonKind::kList ? exact->items.size() : exact->members.size();
  }
  // simdjson's count saturates: a container of 16777215 or more children reports 16777215.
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
  if (const ExactJsonNode* exact = exactOf(*this)) {
    if (exact->kind == JsonKind::kNumber) appendExactNumber(out, *exact);
    return;
  }
  const element value = of(*this);
  // The longest 64-bit integers, -9223372036854775808 and 18446744073709551615, take 20
  // characters, so to_chars() cannot run out of room and its error needs no check.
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

// List items get an empty name, but so does a member whose key is empty: kind() tells the two
// apart, not the name.
void JsonNode::forEachChild(
    const std::function<void(std::string_view name, JsonNode child)>& visit) const {
  if (const ExactJsonNode* exact = exactOf(*this)) {
    for (const ExactJsonMember& member : exact->members) {
      visit(member.name, JsonNodeAccess::make(member.value));
    }
    for (const ExactJsonNode& item : exact->items) visit({}, JsonNodeAccess::make(item));
    return;
  }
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
  // A text the exact reader read, and what it read: the nodes refer into it.
  std::string exactText;
  std::optional<ExactJsonNode> exactRoot;
};

JsonDocument::JsonDocument() : parser_(std::make_unique<Parser>()) {}
JsonDocument::~JsonDocument() = default;

Result<JsonNode, JsonParseError> JsonDocument::parse(std::string_view text) {
  // The parser copies the text (for its padding) with memcpy, which an empty
  // view may leave with a null pointer.
  const char* bytes = text.empty() ? "" : text.data();
  element root;
  parser_->exactRoot.reset();
  // Swapping with a fresh string gives the old text's memory back, which clear() would keep; the
  // tree that refers into it is gone by now.
  std::string().swap(parser_->exactText);
  if (const simdjson::error_code error =
          parser_->parser.parse(bytes, text.size(), /*realloc_if_needed=*/true).get(root)) {
    if (isNumberError(error)) {
      // The exact reader works on the document's own copy, so its nodes outlive the caller's text.
      // If it gives nothing, simdjson's error is reported below.
      parser_->exactText.assign(text);
      parser_->exactRoot = parseExactJson(parser_->exactText);
      if (parser_->exactRoot) return JsonNodeAccess::make(*parser_->exactRoot);
    }
    JsonParseError failure;
    failure.debugDescription = simdjson::error_message(error);
    return failure;
  }
  return JsonNodeAccess::make(root);
}

}  // namespace strivora::platform
