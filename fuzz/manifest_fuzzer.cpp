// Any bytes as "manifest.json" in the store folder, then the setup step, a
// Read of every listed key, and one Write of another key. Checks that the
// store answers what the file holds, that a manifest it cannot read is never
// touched, and that rewriting the manifest keeps every inline value.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>

#include "datastore/engine/error_object.h"
#include "fuzz/fuzz_store.h"
#include "platform/base/json.h"
#include "platform/files/text_file.h"

namespace {

using strivora::fuzz::FuzzStore;
using strivora::fuzz::require;
using strivora::platform::Array;
using strivora::platform::list;
using strivora::platform::Value;

// Key to its inline text, or nullopt for the null marker.
using Entries = std::map<std::string, std::optional<std::string>>;

constexpr const char* kProbeKey = "fuzz probe \x7f key";

// What the store should hold for a manifest text: the members of a JSON
// object whose value is text or null; the last member of a name wins.
Entries expectedEntries(std::string_view text) {
  Entries entries;
  strivora::platform::ParsedJson parsed = strivora::platform::parseJson(text);
  if (!parsed.ok() || !parsed.value().isObject()) return entries;
  for (const auto& [name, value] : parsed.value().asObject()) {
    if (value.isString()) entries[name] = value.asString();
    if (value.isNull()) entries[name] = std::nullopt;
  }
  return entries;
}

// The arguments of a Write of one entry: [[[key, value]]].
Array oneEntry(std::string_view key, std::string_view value) {
  return list(list(list(key, value)));
}

std::string readBytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

bool startsWith(const Value& error, std::string_view message) {
  if (!error.isObject()) return false;
  const Value* text = error.asObject().find("message");
  return text && text->isString() && text->asString().rfind(message, 0) == 0;
}

// Reads every key of `entries` and checks the values: inline text as it is,
// null markers as no value (no value file exists here).
void checkReads(FuzzStore& fuzz, const Entries& entries) {
  Array keys;
  for (const auto& [key, ignored] : entries) keys.emplace_back(key);
  Array answer = fuzz.call("read", list(keys));
  require(answer.size() == 2 && answer[0].isNull(), "reading stored keys has no errors");
  const Array& pairs = answer[1].asArray();
  require(pairs.size() == keys.size(), "one pair per key");
  for (const Value& pair : pairs) {
    const std::string& key = pair.asArray()[0].asString();
    const Value& value = pair.asArray()[1];
    const std::optional<std::string>& expected = entries.at(key);
    require(expected ? value == Value(*expected) : value.isNull(), "a key reads what it holds");
  }
}

void checkListedKeys(const Array& answer, const Entries& entries) {
  require(answer.size() == 2 && answer[0].isNull() && answer[1].isArray(), "listKeys answers");
  std::vector<std::string> listed;
  for (const Value& key : answer[1].asArray()) listed.push_back(key.asString());
  std::sort(listed.begin(), listed.end());
  std::vector<std::string> expected;
  for (const auto& [key, ignored] : entries) expected.push_back(key);
  require(listed == expected, "listKeys names every entry of the manifest");
}

// A manifest that is not UTF-8 fails every operation and is never rewritten.
void checkUnreadableManifest(FuzzStore& fuzz, const std::string& bytes, const Array& listed) {
  namespace messages = strivora::datastore::messages;
  require(listed.size() == 2 && startsWith(listed[0], messages::kIncorrectEncoding) &&
              listed[1].isNull(),
          "a manifest that is not UTF-8 is the setup error");
  Array written = fuzz.call("write", oneEntry(kProbeKey, "x"));
  require(written.size() == 1 && written[0].isArray() && written[0].asArray().size() == 1 &&
              startsWith(written[0].asArray()[0], messages::kIncorrectEncoding),
          "a write answers the setup error");
  require(readBytes(fuzz.manifestPath()) == bytes, "an unreadable manifest is left as it was");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static FuzzStore fuzz;
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  fuzz.reset();
  std::filesystem::create_directories(fuzz.storeFolder());
  std::ofstream(fuzz.manifestPath(), std::ios::binary) << bytes;

  const Array listed = fuzz.call("listKeys");
  const strivora::platform::DecodedText decoded = strivora::platform::detectEncoding(bytes);
  if (decoded.encoding != strivora::platform::kEncodingUTF8) {
    checkUnreadableManifest(fuzz, bytes, listed);
    return 0;
  }
  Entries entries = expectedEntries(decoded.text);
  checkListedKeys(listed, entries);
  checkReads(fuzz, entries);

  // The reads dropped the null markers (their files are missing); a write
  // rewrites the manifest with everything else kept.
  std::erase_if(entries, [](const auto& entry) { return !entry.second; });
  entries[kProbeKey] = "probe";
  require(fuzz.call("write", oneEntry(kProbeKey, "probe")) == list(nullptr),
          "writing the probe succeeds");
  fuzz.newStore();
  checkListedKeys(fuzz.call("listKeys"), entries);
  checkReads(fuzz, entries);
  return 0;
}
