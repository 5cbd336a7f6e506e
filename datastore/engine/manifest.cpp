#include "datastore/engine/manifest.h"

#include <memory>
#include <utility>

#include "platform/base/json.h"

namespace strivora::datastore {

ParsedManifest parseManifest(std::string_view text) {
  std::string copy;
  copy.reserve(text.size() + platform::kJsonPadding);
  copy.assign(text);
  return parseManifestText(std::move(copy));
}

ParsedManifest parseManifestText(std::string text) {
  Manifest manifest;
  // Read where it lies when the text leaves the reader its padding (the
  // file manager's reads do); the map then keeps the text and its members
  // in the writer's form where they lie.
  const bool inPlace = text.capacity() >= text.size() + platform::kJsonPadding;
  const auto kept = std::make_shared<const std::string>(std::move(text));
  if (inPlace) manifest.adoptText(kept);
  // Each member as it is read, without a value made of the whole object: a
  // later member of a name sets the key again, and one whose value is
  // neither text nor null leaves it without an entry, so the last member of
  // a name decides, as for every object the reader reads.
  const platform::JsonMemberVisitor member =
      [&manifest](std::string_view key, std::string_view written, platform::Value value) {
        if (!written.empty()) {
          manifest.insertWritten(key, written);
        } else if (value.isString()) {
          manifest.insert_or_assign(key, value.asString());
        } else if (value.isNull()) {
          manifest.insert_or_assign(key, std::nullopt);
        } else {
          manifest.erase(key);
        }
      };
  const platform::JsonReadOptions options{.members = &member};
  const platform::ParsedJson parsed =
      inPlace ? platform::parseJsonInPlace(*kept, options) : platform::parseJson(*kept, options);
  if (!parsed) return parsed.error().description();
  if (!parsed.value().isObject()) {
    return "The manifest is " + std::string(platform::kindName(parsed.value())) +
           ", not an object.";
  }
  manifest.endAdoption();
  return manifest;
}

std::string serializeManifest(const Manifest& manifest) {
  std::string out;
  out.resize(serializeManifestInto(manifest, out).size());
  return out;
}

std::string_view serializeManifestInto(const Manifest& manifest, std::string& buffer) {
  const std::size_t size = manifest.textSize();
  // The buffer only grows, with room to spare, so that later writes of
  // about the same manifest neither allocate nor clear it.
  if (buffer.size() < size) buffer.resize(size + size / 8);
  manifest.writeText(buffer.data());
  return std::string_view(buffer).substr(0, size);
}

}  // namespace strivora::datastore
