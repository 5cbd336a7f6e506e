#include "datastore/engine/deep_merge.h"

#include <unordered_map>
#include <utility>

namespace strivora::datastore {

namespace {

using platform::Object;
using platform::Value;

// Finds the members of an object by name: in the list for the few members
// apps keep in an object, through a hash table built beside it past that.
class MemberLookup {
 public:
  static constexpr std::size_t kListedMembers = 16;

  explicit MemberLookup(const Object& object) : object_(object) {
    if (object.size() <= kListedMembers) return;
    byName_.reserve(object.size());
    for (const auto& [name, value] : object) byName_.emplace(name, &value);
  }

  const Value* find(std::string_view name) const {
    if (byName_.empty()) return object_.find(name);
    const auto found = byName_.find(name);
    return found == byName_.end() ? nullptr : found->second;
  }

 private:
  const Object& object_;
  std::unordered_map<std::string_view, const Value*> byName_;  // empty while listed
};

// A member's name, after the comma unless it is the `first`, which it clears.
void writeMember(std::string& out, bool& first, std::string_view name) {
  if (!std::exchange(first, false)) out.push_back(',');
  platform::appendJsonString(out, name);
  out.push_back(':');
}

// The stored object's names first, in their order, then the names only the
// incoming object has, in theirs.
void mergeObjects(std::string& out, const Object& stored, const Object& incoming) {
  const MemberLookup storedLookup(stored);
  const MemberLookup incomingLookup(incoming);
  out.push_back('{');
  bool first = true;
  for (const auto& [name, storedValue] : stored) {
    writeMember(out, first, name);
    const Value* incomingValue = incomingLookup.find(name);
    if (!incomingValue) {
      platform::appendJson(out, storedValue);
    } else if (incomingValue->isObject() && storedValue.isObject()) {
      mergeObjects(out, storedValue.asObject(), incomingValue->asObject());
    } else {
      platform::appendJson(out, *incomingValue);
    }
  }
  for (const auto& [name, incomingValue] : incoming) {
    if (storedLookup.find(name)) continue;
    writeMember(out, first, name);
    platform::appendJson(out, incomingValue);
  }
  out.push_back('}');
}

}  // namespace

MergeResult deepMergeJson(std::string_view stored, std::string_view incoming) {
  const platform::ParsedJson incomingRoot = platform::parseJson(incoming);
  if (!incomingRoot) {
    return {.outcome = MergeResult::Outcome::kIncomingInvalid, .parseError = incomingRoot.error()};
  }
  const platform::ParsedJson storedRoot = platform::parseJson(stored);
  if (!storedRoot) {
    return {.outcome = MergeResult::Outcome::kStoredInvalid, .parseError = storedRoot.error()};
  }
  const Value& storedValue = storedRoot.value();
  const Value& incomingValue = incomingRoot.value();
  MergeResult result;
  if (storedValue.isObject() && incomingValue.isArray() && incomingValue.asArray().empty()) {
    platform::appendJson(result.text, storedValue);
    return result;
  }
  if (!storedValue.isObject() || !incomingValue.isObject()) {
    return {.outcome = MergeResult::Outcome::kNotObjects,
            .problem = "the stored value is " + std::string(platform::kindName(storedValue)) +
                       " and the incoming value is " +
                       std::string(platform::kindName(incomingValue))};
  }
  result.text.reserve(stored.size() + incoming.size());
  mergeObjects(result.text, storedValue.asObject(), incomingValue.asObject());
  return result;
}

}  // namespace strivora::datastore
