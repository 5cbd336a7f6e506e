#include "datastore/manifest.h"

#include <simdjson.h>

#include <algorithm>

#include "platform/base/json.h"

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

// How many members ahead the index slot of a key is asked for.
constexpr std::size_t kLookAhead = 8;

// The parser is made for one manifest and dropped with it: a manifest is read
// once per store instance, and a kept parser would hold buffers the size of
// the largest manifest for as long as its thread lives.
ParsedManifest fromParsed(simdjson::simdjson_result<simdjson::dom::element> parsed,
                          std::string_view text) {
  ParsedManifest result;
  simdjson::dom::element root;
  if (parsed.get(root)) {
    result.error = platform::parseJson(text).error.description();
    return result;
  }
  simdjson::dom::object object;
  if (root.get(object)) {
    result.error = "The manifest is " + std::string(typeName(root.type())) + ", not an object.";
    return result;
  }
  result.manifest.reserve(object.size());
  auto ahead = object.begin();
  for (std::size_t i = 0; i < kLookAhead && ahead != object.end(); ++i) ++ahead;
  for (auto [key, value] : object) {
    if (ahead != object.end()) {
      result.manifest.prefetch(ahead.key());
      ++ahead;
    }
    std::string_view inlineText;
    if (!value.get(inlineText)) {
      result.manifest.insert_or_assign(std::string(key), std::string(inlineText));
    } else if (value.is_null()) {
      result.manifest.insert_or_assign(std::string(key), std::nullopt);
    } else {
      result.manifest.erase(std::string(key));  // a later member of the name wins
    }
  }
  result.ok = true;
  return result;
}

// Room for the manifest's text: names and values with their quotes, colon
// and comma, and an eighth more for escapes.
std::size_t estimatedSize(const Manifest& manifest) {
  std::size_t size = 2;
  for (const auto& [key, entry] : manifest) {
    size += key.size() + (entry ? entry->size() : 4) + 6;
  }
  return size + size / 8;
}

// Entries lie side by side but their long texts lie wherever they were
// allocated; asking for the text of an entry this far ahead hides the wait.
constexpr std::ptrdiff_t kPrefetchDistance = 8;

// The text is written in place: the buffer is made long enough for the next
// member (it only grows, so a kept buffer costs no clearing on later
// writes) and each member is escaped straight into it. Appending string by
// string, or through a buffer on the stack, costs more than the escaping
// itself in a manifest of many short values.
class ManifestWriter {
 public:
  explicit ManifestWriter(std::string& out) : out_(out) {}

  // Room for `bytes` more bytes at the write position.
  char* room(std::size_t bytes) {
    if (out_.size() - used_ < bytes) out_.resize(std::max(out_.size() * 2, used_ + bytes));
    return out_.data() + used_;
  }
  void wrote(const char* end) { used_ = static_cast<std::size_t>(end - out_.data()); }
  std::string_view text() const { return std::string_view(out_).substr(0, used_); }

  void member(const std::string& key, const ManifestEntry& entry) {
    const bool first = used_ == 1;
    char* end = room(2 + platform::jsonStringRoom(key.size()) +
                     (entry ? platform::jsonStringRoom(entry->size()) : 4));
    if (!first) *end++ = ',';
    end = platform::writeJsonString(end, key);
    *end++ = ':';
    end = entry ? platform::writeJsonString(end, *entry) : std::copy_n("null", 4, end);
    wrote(end);
  }

 private:
  std::string& out_;
  std::size_t used_ = 0;
};

}  // namespace

ParsedManifest parseManifest(std::string_view text) {
  simdjson::dom::parser parser;
  // The parser copies the text (for its padding) with memcpy, which an empty
  // view may leave with a null pointer.
  const char* bytes = text.empty() ? "" : text.data();
  return fromParsed(parser.parse(bytes, text.size(), /*realloc_if_needed=*/true), text);
}

ParsedManifest parseManifestInPlace(const std::string& text) {
  simdjson::dom::parser parser;
  // Copies only when the capacity of `text` leaves too little padding.
  return fromParsed(parser.parse(text), text);
}

std::string serializeManifest(const Manifest& manifest) {
  std::string out;
  out.resize(serializeManifestInto(manifest, out).size());
  return out;
}

std::string_view serializeManifestInto(const Manifest& manifest, std::string& buffer) {
  if (buffer.empty()) buffer.resize(estimatedSize(manifest));
  ManifestWriter writer(buffer);
  writer.wrote(std::copy_n("{", 1, writer.room(1)));
  const std::ptrdiff_t count = manifest.end() - manifest.begin();
  for (auto at = manifest.begin(); at != manifest.end(); ++at) {
    if (at - manifest.begin() + kPrefetchDistance < count) {
      const ManifestEntry& ahead = at[kPrefetchDistance].second;
      if (ahead) __builtin_prefetch(ahead->data());
    }
    writer.member(at->first, at->second);
  }
  writer.wrote(std::copy_n("}", 1, writer.room(1)));
  return writer.text();
}

}  // namespace strivora::datastore
