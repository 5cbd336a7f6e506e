#include "datastore/engine/manifest.h"

#include <algorithm>
#include <array>
#include <memory>

#include "platform/base/json.h"
#include "platform/base/json_members.h"
#include "platform/base/json_string_scan.h"
#include "platform/base/json_string_unescape.h"
#include "platform/base/utf8.h"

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
      manifest_.insert_or_assign(name, text);
    } else if (kind == platform::JsonKind::kNull) {
      manifest_.insert_or_assign(name, std::nullopt);
    } else {
      manifest_.erase(name);  // a later member of the name wins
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

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// About how many bytes a member takes in a store of small values: room for
// the entries is set aside up front (memory not touched costs nothing).
constexpr std::size_t kTypicalMemberSize = 64;
constexpr std::size_t kMembersToMeasure = 1024;

// Reads a manifest written as the platform's writer writes one: `{`, members
// `"key":"text"` or `"key":null` joined by commas, `}`, and nothing after
// but white space. Members escaped as the writer escapes are kept where they
// lie in `text`; others are unescaped and written again. Answers false for
// any other text (white space between tokens, other kinds of values, invalid
// strings), which the full reader then reads, and reports on, from scratch.
bool readWrittenManifest(const std::shared_ptr<const std::string>& kept, bool knownUtf8,
                         Manifest& manifest) {
  const std::string_view text = *kept;
  if (text.size() < 2 || text.front() != '{') return false;
  if (!knownUtf8 && !platform::isValidUtf8(text)) return false;
  manifest.keepText(kept);
  manifest.reserveEntries(text.size() / kTypicalMemberSize);
  // Members whose key is its own text in the member go into the index a few
  // members after they are read: their index slot is asked of memory when
  // they are read and is in the cache by the time they are placed. The
  // rest are placed at once, after those held back, so that a later member
  // of a name still wins.
  struct Held {
    std::string_view member;
    std::string_view key;
    std::uint32_t hash;
  };
  constexpr std::size_t kHeldBack = 8;
  std::array<Held, kHeldBack> held;
  std::size_t heldCount = 0;  // members read so far that were held back
  std::size_t placedCount = 0;
  const auto placeHeld = [&](std::size_t upTo) {
    for (; placedCount < upTo; ++placedCount) {
      const Held& next = held[placedCount % kHeldBack];
      manifest.addWritten(next.member, next.key.size(), next.key, next.hash);
    }
  };
  std::size_t members = 0;
  std::string key;
  std::string value;
  std::size_t at = 1;
  bool first = true;
  for (;;) {
    if (at >= text.size()) return false;
    if (text[at] == '}' && first) break;
    if (text[at] != '"') return false;
    const std::size_t memberStart = at;
    const platform::ScannedJsonString name = platform::scanJsonString(text.substr(at + 1));
    if (!name.closed) return false;
    at += 1 + name.size + 1;
    if (at >= text.size() || text[at] != ':') return false;
    ++at;
    const std::string_view rawName = text.substr(memberStart + 1, name.size);
    bool canonical = name.canonical;
    std::optional<std::string_view> rawValue;
    if (text.compare(at, 4, "null") == 0) {
      at += 4;
    } else if (at < text.size() && text[at] == '"') {
      const platform::ScannedJsonString scanned = platform::scanJsonString(text.substr(at + 1));
      if (!scanned.closed) return false;
      rawValue = text.substr(at + 1, scanned.size);
      canonical = canonical && scanned.canonical;
      at += 1 + scanned.size + 1;
    } else {
      return false;
    }
    std::string_view keyText = rawName;
    if (name.escapes || !name.canonical) {  // unescaping also refuses what is not JSON
      key.clear();
      if (!platform::unescapeJsonString(rawName, key)) return false;
      keyText = key;
    }
    if (canonical && keyText.data() == rawName.data()) {
      if (heldCount - placedCount == kHeldBack) placeHeld(placedCount + 1);
      const std::uint32_t hash = Manifest::hashOf(keyText);
      manifest.prefetchHashed(hash);
      held[heldCount++ % kHeldBack] =
          Held{text.substr(memberStart, at - memberStart), keyText, hash};
    } else if (canonical) {
      placeHeld(heldCount);
      manifest.addWritten(text.substr(memberStart, at - memberStart), rawName.size(), keyText);
    } else {
      placeHeld(heldCount);
      std::optional<std::string_view> valueText;
      if (rawValue) {
        value.clear();
        if (!platform::unescapeJsonString(*rawValue, value)) return false;
        valueText = value;
      }
      manifest.insert_or_assign(keyText, valueText);
    }
    first = false;
    // The index is made about its final size once the first members tell
    // how long a member is, rather than grown step by step.
    if (++members == kMembersToMeasure) {
      placeHeld(heldCount);
      manifest.reserve(members + members * (text.size() - at) / at + members);
    }
    if (at >= text.size()) return false;
    if (text[at] == '}') break;
    if (text[at] != ',') return false;
    ++at;
  }
  for (++at; at < text.size(); ++at) {
    if (!isSpace(text[at])) return false;
  }
  placeHeld(heldCount);
  return true;
}

}  // namespace

ParsedManifest parseManifest(std::string_view text) { return parseManifestText(std::string(text)); }

ParsedManifest parseManifestText(std::string text, bool knownUtf8) {
  Manifest manifest;
  auto kept = std::make_shared<const std::string>(std::move(text));
  if (readWrittenManifest(kept, knownUtf8, manifest)) return manifest;
  manifest.clear();
  ManifestReader reader(manifest);
  platform::Result<void, platform::JsonObjectError> read = platform::readJsonObject(*kept, reader);
  return fromRead(std::move(read), std::move(manifest));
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
