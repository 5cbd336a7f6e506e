#include "datastore/engine/manifest.h"

#include <array>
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

ParsedManifest parseManifest(std::string_view text, std::vector<SkippedMember>* skipped) {
  std::string copy;
  copy.reserve(text.size() + platform::kJsonPadding);
  copy.assign(text);
  return parseManifestText(std::move(copy), skipped);
}

ParsedManifest parseManifestText(std::string text, std::vector<SkippedMember>* skipped) {
  Manifest manifest;
  if (skipped) skipped->clear();
  // Read where it lies, with the padding the reader needs past the end (the
  // file manager's reads leave it): the map then keeps the text and its
  // members in the writer's form where they lie.
  if (text.capacity() < text.size() + platform::kJsonPadding) {
    text.reserve(text.size() + platform::kJsonPadding);
  }
  const auto kept = std::make_shared<const std::string>(std::move(text));
  manifest.adoptText(kept);
  // Each member as it is read, without a value made of the whole object: a
  // later member of a name sets the key again, and one whose value is
  // neither text nor null leaves it without an entry, so the last member of
  // a name decides, as for every object the reader reads.
  //
  // The members go in a few behind the reader, each one's index slot
  // fetched as it is read: in a large map a slot is rarely in the cache,
  // and waiting for it once a member was a quarter of the load. The last of
  // them go in with the last member, while the reader's views still hold.
  struct Pending {
    std::string_view key;
    std::string_view written;
    platform::Value value;  // for a member not in written form
  };
  const auto apply = [&manifest, skipped](Pending& member) {
    const platform::Value& value = member.value;
    if (!member.written.empty()) {
      manifest.insertWritten(member.key, member.written);
    } else if (value.isString()) {
      manifest.insert_or_assign(member.key, value.asString());
    } else if (value.isNull()) {
      manifest.insert_or_assign(member.key, std::nullopt);
    } else {
      manifest.erase(member.key);
      if (skipped) skipped->push_back({std::string(member.key), platform::kindName(value)});
    }
  };
  constexpr std::size_t kAhead = 8;
  std::array<Pending, kAhead> pending;
  std::size_t count = 0;
  std::size_t read = 0;
  const platform::JsonMemberVisitor member = [&](std::string_view key, std::string_view written,
                                                 platform::Value&& value) {
    manifest.prefetch(key);
    Pending& slot = pending[read++ % kAhead];
    if (read > kAhead) apply(slot);
    slot.key = key;
    slot.written = written;
    if (written.empty()) slot.value = std::move(value);
    if (read != count) return;
    for (std::size_t i = read > kAhead ? read - kAhead : 0; i < read; ++i) {
      apply(pending[i % kAhead]);
    }
  };
  const std::function<void(std::size_t)> memberCount = [&](std::size_t members) {
    count = members;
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
