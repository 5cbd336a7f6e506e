#include "datastore/engine/manifest.h"

#include <memory>
#include <unordered_set>
#include <utility>

#include "platform/base/json.h"

namespace strivora::datastore {

namespace {

// Of skipped members that share a name, the last decides, as for entries: a
// name a later text or null member took is an entry, and of a name skipped
// more than once only the last member stays.
void keepLastSkipped(const Manifest& manifest, std::vector<SkippedMember>& skipped) {
  std::unordered_set<std::string> later;
  std::vector<SkippedMember> kept;
  for (auto member = skipped.rbegin(); member != skipped.rend(); ++member) {
    if (manifest.find(member->key) == manifest.end() && later.insert(member->key).second) {
      kept.push_back(std::move(*member));
    }
  }
  skipped.assign(std::make_move_iterator(kept.rbegin()), std::make_move_iterator(kept.rend()));
}

}  // namespace

ParsedManifest parseManifest(std::string text, std::vector<SkippedMember>* skipped) {
  Manifest manifest;
  if (skipped) skipped->clear();
  // The reader needs padding past the end: the file manager's reads leave
  // it, and then this reserves nothing.
  text.reserve(text.size() + platform::kJsonPadding);
  const auto kept = std::make_shared<const std::string>(std::move(text));
  manifest.adoptText(kept);
  // Each member as it is read, without a value made of the whole object: a
  // later member of a name sets or erases the key again, so the last decides.
  const platform::JsonMemberVisitor member = [&manifest, skipped](std::string_view key,
                                                                  std::string_view written,
                                                                  platform::Value&& value) {
    if (!written.empty()) {
      manifest.insertWritten(key, written);
    } else if (value.isString()) {
      manifest.insert_or_assign(key, value.asString());
    } else if (value.isNull()) {
      manifest.insert_or_assign(key, std::nullopt);
    } else {
      manifest.erase(key);
      if (skipped) skipped->push_back({std::string(key), platform::kindName(value)});
    }
  };
  const std::function<void(std::size_t)> memberCount = [&manifest](std::size_t members) {
    manifest.reserve(members);
  };
  const platform::JsonReadOptions options{.members = &member, .memberCount = &memberCount};
  const platform::ParsedJson parsed = platform::parseJsonInPlace(*kept, options);
  if (!parsed && skipped) skipped->clear();
  if (!parsed) return parsed.error().description();
  if (skipped) keepLastSkipped(manifest, *skipped);
  if (!parsed.value().isObject()) {
    return "The manifest is " + std::string(platform::kindName(parsed.value())) +
           ", not an object.";
  }
  manifest.endAdoption();
  return manifest;
}

std::string serializeManifest(const Manifest& manifest) {
  std::string staging;
  std::vector<std::string_view> pieces;
  manifest.writePieces(staging, pieces);
  std::string out;
  for (const std::string_view piece : pieces) out += piece;
  return out;
}

}  // namespace strivora::datastore
