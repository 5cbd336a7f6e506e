#include "datastore/manifest.h"

#include <simdjson.h>

#include "platform/json.h"

namespace strivora::datastore {

namespace {

std::string_view typeName(simdjson::dom::element_type type) {
  using simdjson::dom::element_type;
  switch (type) {
    case element_type::ARRAY:
      return "a list";
    case element_type::STRING:
      return "a text";
    case element_type::INT64:
    case element_type::UINT64:
    case element_type::DOUBLE:
      return "a number";
    case element_type::BOOL:
      return "a boolean";
    case element_type::NULL_VALUE:
      return "null";
    case element_type::OBJECT:
      return "an object";
  }
  return "a value";
}

}  // namespace

ParsedManifest parseManifest(std::string_view text) {
  ParsedManifest result;
  thread_local simdjson::dom::parser parser;
  const simdjson::padded_string padded(text);
  simdjson::dom::element root;
  if (parser.parse(padded).get(root)) {
    result.error = platform::parseJson(text).error.description();
    return result;
  }
  simdjson::dom::object object;
  if (root.get(object)) {
    result.error = "The manifest is " + std::string(typeName(root.type())) + ", not an object.";
    return result;
  }
  result.manifest.reserve(object.size());
  for (auto [key, value] : object) {
    std::string_view inlineText;
    if (!value.get(inlineText)) {
      result.manifest.insert_or_assign(std::string(key), std::string(inlineText));
    } else if (value.is_null()) {
      result.manifest.insert_or_assign(std::string(key), std::nullopt);
    }
  }
  result.ok = true;
  return result;
}

std::string serializeManifest(const Manifest& manifest) {
  std::size_t size = 2;
  for (const auto& [key, entry] : manifest) {
    size += key.size() + (entry ? entry->size() : 4) + 6;
  }
  std::string out;
  out.reserve(size + size / 8);
  out.push_back('{');
  for (const auto& [key, entry] : manifest) {
    if (out.size() > 1) out.push_back(',');
    platform::appendJsonString(out, key);
    out.push_back(':');
    if (entry) {
      platform::appendJsonString(out, *entry);
    } else {
      out.append("null");
    }
  }
  out.push_back('}');
  return out;
}

}  // namespace strivora::datastore
