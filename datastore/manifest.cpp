#include "datastore/manifest.h"

#include <algorithm>

#include "platform/base/json.h"
#include "platform/base/json_members.h"

namespace strivora::datastore {

namespace {

// Fills a manifest from the members of its JSON object.
class ManifestReader final : public platform::JsonMemberVisitor {
 public:
  explicit ManifestReader(Manifest& manifest) : manifest_(manifest) {}

  void start(std::size_t members) override {
    manifest_.clear();  // a reader that starts over gives every member again
    manifest_.reserve(members);
  }
  void member(std::string_view name, platform::JsonKind kind, std::string_view text,
              std::string_view upcoming) override {
    if (!upcoming.empty()) manifest_.prefetch(upcoming);
    if (kind == platform::JsonKind::kText) {
      manifest_.insert_or_assign(std::string(name), std::string(text));
    } else if (kind == platform::JsonKind::kNull) {
      manifest_.insert_or_assign(std::string(name), std::nullopt);
    } else {
      manifest_.erase(std::string(name));  // a later member of the name wins
    }
  }

 private:
  Manifest& manifest_;
};

ParsedManifest fromRead(platform::Result<void, platform::JsonObjectError> read, Manifest manifest) {
  if (read) return manifest;
  const platform::JsonObjectError& error = read.error();
  if (!error.found) return error.parseError.description();
  return "The manifest is " + std::string(platform::kindName(*error.found)) + ", not an object.";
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
  Manifest manifest;
  ManifestReader reader(manifest);
  platform::Result<void, platform::JsonObjectError> read = platform::readJsonObject(text, reader);
  return fromRead(std::move(read), std::move(manifest));
}

ParsedManifest parseManifestInPlace(const std::string& text) {
  Manifest manifest;
  ManifestReader reader(manifest);
  platform::Result<void, platform::JsonObjectError> read = platform::readJsonObject(text, reader);
  return fromRead(std::move(read), std::move(manifest));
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
