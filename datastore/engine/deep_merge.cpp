#include "datastore/engine/deep_merge.h"

#include <optional>
#include <unordered_map>
#include <utility>
#include <vector>

#include "datastore/engine/compact_merge.h"
#include "platform/base/json_tree.h"

namespace strivora::datastore {

namespace {

using platform::JsonKind;
using platform::JsonNode;

void writeNode(std::string& out, JsonNode value);

// The members of an object, each name once: in the place where it first
// stands, with the last value given to it. Objects as apps keep them have a
// few members each and are searched in the list; past kListedMembers a hash
// table is built beside it.
class MemberIndex {
 public:
  static constexpr std::size_t kListedMembers = 16;

  explicit MemberIndex(JsonNode object) {
    members_.reserve(object.size());
    object.forEachChild([this](std::string_view name, JsonNode value) {
      if (JsonNode* known = findMutable(name)) {
        *known = value;
        return;
      }
      members_.emplace_back(name, value);
      if (!byName_.empty()) {
        byName_.emplace(name, members_.size() - 1);
      } else if (members_.size() > kListedMembers) {
        byName_.reserve(2 * members_.size());
        for (std::size_t i = 0; i < members_.size(); ++i) byName_.emplace(members_[i].first, i);
      }
    });
  }

  const std::vector<std::pair<std::string_view, JsonNode>>& members() const { return members_; }
  const JsonNode* find(std::string_view name) const {
    return const_cast<MemberIndex*>(this)->findMutable(name);
  }

 private:
  JsonNode* findMutable(std::string_view name) {
    if (!byName_.empty()) {
      const auto found = byName_.find(name);
      return found == byName_.end() ? nullptr : &members_[found->second].second;
    }
    for (auto& [known, value] : members_) {
      if (known == name) return &value;
    }
    return nullptr;
  }

  std::vector<std::pair<std::string_view, JsonNode>> members_;
  std::unordered_map<std::string_view, std::size_t> byName_;  // empty while listed
};

void writeMember(std::string& out, bool first, std::string_view name) {
  if (!first) out.push_back(',');
  platform::appendJsonString(out, name);
  out.push_back(':');
}

void writeObject(std::string& out, JsonNode object) {
  const MemberIndex index(object);
  out.push_back('{');
  bool first = true;
  for (const auto& [name, value] : index.members()) {
    writeMember(out, first, name);
    first = false;
    writeNode(out, value);
  }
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

// The stored object's names first, in their order, then the names only the
// incoming object has, in theirs.
void mergeObjects(std::string& out, JsonNode stored, JsonNode incoming) {
  const MemberIndex storedIndex(stored);
  const MemberIndex incomingIndex(incoming);
  out.push_back('{');
  bool first = true;
  for (const auto& [name, storedValue] : storedIndex.members()) {
    writeMember(out, first, name);
    first = false;
    const JsonNode* incomingValue = incomingIndex.find(name);
    if (!incomingValue) {
      writeNode(out, storedValue);
    } else if (incomingValue->isObject() && storedValue.isObject()) {
      mergeObjects(out, storedValue, *incomingValue);
    } else {
      writeNode(out, *incomingValue);
    }
  }
  for (const auto& [name, incomingValue] : incomingIndex.members()) {
    if (storedIndex.find(name)) continue;
    writeMember(out, first, name);
    first = false;
    writeNode(out, incomingValue);
  }
  out.push_back('}');
}

}  // namespace

MergeResult deepMergeJson(std::string_view stored, std::string_view incoming) {
  if (std::optional<std::string> merged = mergeCompactJson(stored, incoming)) {
    MergeResult result;
    result.text = std::move(*merged);
    return result;
  }
  return deepMergeJsonTrees(stored, incoming);
}

MergeResult deepMergeJsonTrees(std::string_view stored, std::string_view incoming) {
  thread_local platform::JsonDocument storedDocument;
  thread_local platform::JsonDocument incomingDocument;
  MergeResult result;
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
