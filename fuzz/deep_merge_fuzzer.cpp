// Two arbitrary texts, the stored and the incoming value (split at the first
// zero byte), through the deep merge. Checks the outcome against the JSON
// reader, the merged text against a merge of the two parsed trees, and the
// merge against itself: the merged text parses, holds every member of the
// incoming object, and merging the incoming object into it again changes
// nothing.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "datastore/engine/deep_merge.h"
#include "fuzz/fuzz_check.h"
#include "platform/base/json.h"

namespace {

using strivora::datastore::MergeResult;
using strivora::fuzz::require;
using strivora::platform::Object;
using strivora::platform::ParsedJson;
using strivora::platform::parseJson;
using strivora::platform::Value;

// The merge as the store defines it, on value trees: objects merge member by
// member, anything else replaces the stored member whole.
Object referenceMerge(const Object& stored, const Object& incoming) {
  Object merged = stored;
  for (const auto& [name, value] : incoming) {
    const Value* old = merged.find(name);
    if (old && old->isObject() && value.isObject()) {
      merged.set(name, referenceMerge(old->asObject(), value.asObject()));
    } else {
      merged.set(name, value);
    }
  }
  return merged;
}

// Numbers compare by value: the merge writes a double with an integral value
// (1.0, -0.0) as an integer text, which reads back as an integer, and a
// script runtime reads both as the same number.
std::optional<double> numberOf(const Value& value) {
  if (const auto* integer = std::get_if<std::int64_t>(&value.storage())) return double(*integer);
  if (const auto* real = std::get_if<double>(&value.storage())) return *real;
  return std::nullopt;
}

bool sameJson(const Value& a, const Value& b) {
  if (a.isArray() && b.isArray()) {
    const auto& x = a.asArray();
    const auto& y = b.asArray();
    return x.size() == y.size() && std::equal(x.begin(), x.end(), y.begin(), sameJson);
  }
  if (a.isObject() && b.isObject()) {
    if (a.asObject().size() != b.asObject().size()) return false;
    for (const auto& [name, value] : a.asObject()) {
      const Value* other = b.asObject().find(name);
      if (!other || !sameJson(value, *other)) return false;
    }
    return true;
  }
  const std::optional<double> x = numberOf(a);
  const std::optional<double> y = numberOf(b);
  if (x && y && a.storage().index() != b.storage().index()) return *x == *y;
  return a == b;
}

void checkMergedText(const MergeResult& result, const Value& expected) {
  require(result.outcome == MergeResult::Outcome::kMerged, "two objects merge");
  const ParsedJson merged = parseJson(result.text);
  require(merged.ok(), "the merged text is JSON");
  require(sameJson(merged.value(), expected), "the merged text holds the merged tree");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const std::size_t split = input.find('\0');
  const std::string_view stored = input.substr(0, split);
  const std::string_view incoming =
      split == std::string_view::npos ? std::string_view() : input.substr(split + 1);

  const MergeResult result = strivora::datastore::deepMergeJson(stored, incoming);
  const ParsedJson incomingTree = parseJson(incoming);
  const ParsedJson storedTree = parseJson(stored);
  if (!incomingTree.ok()) {
    require(result.outcome == MergeResult::Outcome::kIncomingInvalid, "incoming text fails");
    return 0;
  }
  if (!storedTree.ok()) {
    require(result.outcome == MergeResult::Outcome::kStoredInvalid, "stored text fails");
    return 0;
  }
  const Value& storedValue = storedTree.value();
  const Value& incomingValue = incomingTree.value();
  if (storedValue.isObject() && incomingValue.isArray() && incomingValue.asArray().empty()) {
    checkMergedText(result, storedValue);
    return 0;
  }
  if (!storedValue.isObject() || !incomingValue.isObject()) {
    require(result.outcome == MergeResult::Outcome::kNotObjects, "other values do not merge");
    return 0;
  }
  checkMergedText(result, referenceMerge(storedValue.asObject(), incomingValue.asObject()));
  const ParsedJson reread = parseJson(result.text);
  const Object& merged = reread.value().asObject();
  for (const auto& [name, value] : incomingValue.asObject()) {
    require(merged.find(name) != nullptr, "every incoming member is in the merged object");
  }
  // (As values: a -0.0 stored is written -0, which reads back as 0.)
  const MergeResult again = strivora::datastore::deepMergeJson(result.text, incoming);
  require(again.outcome == MergeResult::Outcome::kMerged &&
              sameJson(parseJson(again.text).value(), parseJson(result.text).value()),
          "merging the same object again changes nothing");
  return 0;
}
