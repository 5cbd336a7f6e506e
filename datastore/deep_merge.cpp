#include "datastore/deep_merge.h"

#include <simdjson.h>

#include <charconv>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace strivora::datastore {

namespace {

using simdjson::dom::element;
using simdjson::dom::element_type;
using simdjson::dom::object;

void writeElement(std::string& out, element value);

void writeNumber(std::string& out, element value) {
  char buffer[32];
  std::to_chars_result written{};
  switch (value.type()) {
    case element_type::INT64:
      written = std::to_chars(buffer, buffer + sizeof buffer, int64_t(value));
      break;
    case element_type::UINT64:
      written = std::to_chars(buffer, buffer + sizeof buffer, uint64_t(value));
      break;
    default:
      platform::appendJsonDouble(out, double(value));
      return;
  }
  out.append(buffer, written.ptr);
}

// Members of an object by name; a name given twice counts with its last value.
std::unordered_map<std::string_view, element> membersByName(object members) {
  std::unordered_map<std::string_view, element> byName;
  byName.reserve(members.size());
  for (auto [name, value] : members) byName.insert_or_assign(name, value);
  return byName;
}

void writeObject(std::string& out, object members) {
  const auto byName = membersByName(members);
  std::unordered_set<std::string_view> written;
  out.push_back('{');
  for (auto [name, ignored] : members) {
    if (!written.insert(name).second) continue;
    if (written.size() > 1) out.push_back(',');
    platform::appendJsonString(out, name);
    out.push_back(':');
    writeElement(out, byName.at(name));
  }
  out.push_back('}');
}

void writeElement(std::string& out, element value) {
  switch (value.type()) {
    case element_type::OBJECT:
      writeObject(out, object(value));
      return;
    case element_type::ARRAY: {
      out.push_back('[');
      bool first = true;
      for (element item : simdjson::dom::array(value)) {
        if (!first) out.push_back(',');
        first = false;
        writeElement(out, item);
      }
      out.push_back(']');
      return;
    }
    case element_type::STRING:
      platform::appendJsonString(out, std::string_view(value));
      return;
    case element_type::BOOL:
      out.append(bool(value) ? "true" : "false");
      return;
    case element_type::NULL_VALUE:
      out.append("null");
      return;
    default:
      writeNumber(out, value);
      return;
  }
}

void mergeObjects(std::string& out, object stored, object incoming) {
  const auto storedByName = membersByName(stored);
  const auto incomingByName = membersByName(incoming);
  std::unordered_set<std::string_view> written;
  out.push_back('{');
  auto writeMember = [&](std::string_view name) {
    if (!written.insert(name).second) return;
    if (written.size() > 1) out.push_back(',');
    platform::appendJsonString(out, name);
    out.push_back(':');
    const auto incomingMember = incomingByName.find(name);
    const auto storedMember = storedByName.find(name);
    if (incomingMember == incomingByName.end()) {
      writeElement(out, storedMember->second);
    } else if (storedMember != storedByName.end() && incomingMember->second.is_object() &&
               storedMember->second.is_object()) {
      mergeObjects(out, object(storedMember->second), object(incomingMember->second));
    } else {
      writeElement(out, incomingMember->second);
    }
  };
  for (auto [name, ignored] : stored) writeMember(name);
  for (auto [name, ignored] : incoming) writeMember(name);
  out.push_back('}');
}

std::string_view kindOf(element value) {
  switch (value.type()) {
    case element_type::ARRAY:
      return "a list";
    case element_type::STRING:
      return "a text";
    case element_type::BOOL:
      return "a boolean";
    case element_type::NULL_VALUE:
      return "null";
    case element_type::OBJECT:
      return "an object";
    default:
      return "a number";
  }
}

}  // namespace

MergeResult deepMergeJson(std::string_view stored, std::string_view incoming) {
  thread_local simdjson::dom::parser storedParser;
  thread_local simdjson::dom::parser incomingParser;
  MergeResult result;
  const simdjson::padded_string incomingText(incoming);
  const simdjson::padded_string storedText(stored);
  element incomingRoot;
  element storedRoot;
  if (incomingParser.parse(incomingText).get(incomingRoot)) {
    result.outcome = MergeResult::Outcome::kIncomingInvalid;
    result.parseError = platform::parseJson(incoming).error;
    return result;
  }
  if (storedParser.parse(storedText).get(storedRoot)) {
    result.outcome = MergeResult::Outcome::kStoredInvalid;
    result.parseError = platform::parseJson(stored).error;
    return result;
  }
  if (storedRoot.is_object() && incomingRoot.is_array() &&
      simdjson::dom::array(incomingRoot).size() == 0) {
    writeElement(result.text, storedRoot);
    return result;
  }
  if (!storedRoot.is_object() || !incomingRoot.is_object()) {
    result.outcome = MergeResult::Outcome::kNotObjects;
    result.problem = "the stored value is " + std::string(kindOf(storedRoot)) +
                     " and the incoming value is " + std::string(kindOf(incomingRoot));
    return result;
  }
  result.text.reserve(stored.size() + incoming.size());
  mergeObjects(result.text, object(storedRoot), object(incomingRoot));
  return result;
}

}  // namespace strivora::datastore
