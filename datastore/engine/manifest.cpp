#include "datastore/engine/manifest.h"

#include <utility>

#include "platform/base/json.h"

namespace strivora::datastore {

namespace {

// The manifest a parsed JSON text of `textSize` bytes holds.
ParsedManifest manifestOf(platform::ParsedJson parsed, std::size_t textSize) {
  if (!parsed) return parsed.error().description();
  const platform::Value& value = parsed.value();
  if (!value.isObject()) {
    return "The manifest is " + std::string(platform::kindName(value)) + ", not an object.";
  }
  // The reader has settled repeated names: each key once, in the place it
  // first stands, with the last value given to it.
  const platform::Object& members = value.asObject();
  Manifest manifest;
  manifest.reserve(members.size());
  // The members take about what the text took, in the writer's form.
  manifest.reserveText(textSize);
  for (const auto& [key, entry] : members) {
    if (entry.isString()) {
      manifest.insert_or_assign(key, entry.asString());
    } else if (entry.isNull()) {
      manifest.insert_or_assign(key, std::nullopt);
    }
  }
  return manifest;
}

}  // namespace

ParsedManifest parseManifest(std::string_view text) {
  return manifestOf(platform::parseJson(text), text.size());
}

ParsedManifest parseManifestText(std::string text) {
  // Read where it lies when the text leaves the reader its padding (the
  // file manager's reads do).
  platform::ParsedJson parsed = text.capacity() >= text.size() + platform::kJsonPadding
                                    ? platform::parseJsonInPlace(text)
                                    : platform::parseJson(text);
  const std::size_t size = text.size();
  std::string().swap(text);  // the values hold their own copies
  return manifestOf(std::move(parsed), size);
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
