/*
 * Parses a stored and an incoming JSON text and writes their deep merge as compact text straight
 * into the result, building no merged tree. `deepMergeJson` settles the cases that end early, then
 * hands two objects to `mergeObjects`, which recurses where both sides hold an object under a name
 * and otherwise passes the winning value to `writeNode`. Objects are indexed by name before they
 * are written, and a set of written names keeps a repeated name from appearing twice.
 */
#include "datastore/deep_merge.h"

#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "platform/base/json_tree.h"

namespace strivora::datastore {

namespace {

using platform::JsonKind;
using platform::JsonNode;

void writeNode(std::string& out, JsonNode value);

// Members of an object by name; a name given twice counts with its last value.
std::unordered_map<std::string_view, JsonNode> membersByName(JsonNode members) {
  std::unordered_map<std::string_view, JsonNode> byName;
  byName.reserve(members.size());
  members.forEachChild(
      [&byName](std::string_view name, JsonNode value) { byName.insert_or_assign(name, value); });
  return byName;
}

void writeObject(std::string& out, JsonNode members) {
  const auto byName = membersByName(members);
  std::unordered_set<std::string_view> written;
  out.push_back('{');
  members.forEachChild([&](std::string_view name, JsonNode) {
    // A repeated name keeps its first place but takes its last value: {"a":1,"b":2,"a":3} is
    // written as {"a":3,"b":2}.
    if (!written.insert(name).second) return;
    if (written.size() > 1) out.push_back(',');
    platform::appendJsonString(out, name);
    out.push_back(':');
    writeNode(out, byName.at(name));
  });
  out.push_back('}');
}

void writeNode(std::string& out, JsonNode value) {
  switch (value.kind()) {
    case JsonKind::kObject:
      writeObject(out, value);
      return;
    case JsonKind::kList: {
      out.push_back('[');
      bool first = true;
      value.forEachChild([&](std::string_view, JsonNode item) {
        if (!first) out.push_back(',');
        first = false;
        writeNode(out, item);
      });
      out.push_back(']');
      return;
    }
    case JsonKind::kText:
      platform::appendJsonString(out, value.text());
      return;
    case JsonKind::kBoolean:
      out.append(value.text());
      return;
    case JsonKind::kNull:
      out.append("null");
      return;
    case JsonKind::kNumber:
      value.appendNumber(out);
      return;
  }
}

void mergeObjects(std::string& out, JsonNode stored, JsonNode incoming) {
  const auto storedByName = membersByName(stored);
  const auto incomingByName = membersByName(incoming);
  std::unordered_set<std::string_view> written;
  out.push_back('{');
  // Runs over the members of both objects. A name missing from the incoming index must have come
  // from the stored object, so `storedMember` is dereferenced there without a check.
  auto writeMember = [&](std::string_view name, JsonNode) {
    if (!written.insert(name).second) return;
    if (written.size() > 1) out.push_back(',');
    platform::appendJsonString(out, name);
    out.push_back(':');
    const auto incomingMember = incomingByName.find(name);
    const auto storedMember = storedByName.find(name);
    if (incomingMember == incomingByName.end()) {
      writeNode(out, storedMember->second);
    } else if (storedMember != storedByName.end() && incomingMember->second.isObject() &&
               storedMember->second.isObject()) {
      mergeObjects(out, storedMember->second, incomingMember->second);
    } else {
      // Null counts as a value here: an incoming null is written as null and does not remove the
      // member.
      writeNode(out, incomingMember->second);
    }
  };
  // The second pass adds just the names not yet written: {"a":1,"o":{"x":1}} with
  // {"b":3,"o":{"y":2}} gives {"a":1,"o":{"x":1,"y":2},"b":3}.
  stored.forEachChild(writeMember);
  incoming.forEachChild(writeMember);
  out.push_back('}');
}

}  // namespace

MergeResult deepMergeJson(std::string_view stored, std::string_view incoming) {
  // Two documents, because both trees are read side by side during the merge; one pair per thread,
  // so concurrent calls do not share them.
  thread_local platform::JsonDocument storedDocument;
  thread_local platform::JsonDocument incomingDocument;
  MergeResult result;
  // Parsed before the stored text, so when both are invalid the incoming one is reported.
  platform::Result<JsonNode, platform::JsonParseError> incomingRoot =
      incomingDocument.parse(incoming);
  if (!incomingRoot) {
    result.outcome = MergeResult::Outcome::kIncomingInvalid;
    result.parseError = incomingRoot.error();
    return result;
  }
  platform::Result<JsonNode, platform::JsonParseError> storedRoot = storedDocument.parse(stored);
  if (!storedRoot) {
    result.outcome = MergeResult::Outcome::kStoredInvalid;
    result.parseError = storedRoot.error();
    return result;
  }
  const JsonNode storedValue = storedRoot.value();
  const JsonNode incomingValue = incomingRoot.value();
  // This exception holds at the top level only: inside `mergeObjects` an incoming [] replaces a
  // stored object like any other list.
  if (storedValue.isObject() && incomingValue.kind() == JsonKind::kList &&
      incomingValue.size() == 0) {
    writeNode(result.text, storedValue);
    return result;
  }
  if (!storedValue.isObject() || !incomingValue.isObject()) {
    result.outcome = MergeResult::Outcome::kNotObjects;
    result.problem = "the stored value is " + std::string(platform::kindName(storedValue.kind())) +
                     " and the incoming value is " +
                     std::string(platform::kindName(incomingValue.kind()));
    return result;
  }
  result.text.reserve(stored.size() + incoming.size());
  mergeObjects(result.text, storedValue, incomingValue);
  return result;
}

}  // namespace strivora::datastore
