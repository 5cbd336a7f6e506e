#include "host/store_import.h"

#include <algorithm>
#include <unordered_set>

#include "datastore/engine/error_object.h"
#include "datastore/engine/store_error.h"
#include "datastore/engine/store_names.h"
#include "platform/base/json.h"
#include "platform/base/utf8.h"

namespace strivora::host {

namespace {

constexpr std::string_view kUtf8Mark = "\xEF\xBB\xBF";
// How many bytes of values a staged part holds, about.
constexpr std::size_t kPartBytes = std::size_t{8} << 20;

// Whether the quote at `at` is escaped: an odd run of backslashes before it.
bool escapedQuote(std::string_view text, std::size_t at) {
  std::size_t backslashes = 0;
  while (backslashes < at && text[at - 1 - backslashes] == '\\') ++backslashes;
  return backslashes % 2 == 1;
}

// The names of the top-level members of `text`, valid JSON, as written
// (without their quotes): the reader keeps one member of a name, so repeated
// names only show in the text.
std::vector<std::string_view> topLevelNames(std::string_view text) {
  std::vector<std::string_view> names;
  std::size_t depth = 0;
  std::string_view last;  // the last string closed at depth one
  for (std::size_t at = 0; at < text.size(); ++at) {
    switch (text[at]) {
      case '"': {
        std::size_t close = text.find('"', at + 1);
        while (close != std::string_view::npos && escapedQuote(text, close)) {
          close = text.find('"', close + 1);
        }
        if (close == std::string_view::npos) return names;
        last = text.substr(at + 1, close - at - 1);
        at = close;
        break;
      }
      case '{':
      case '[':
        ++depth;
        break;
      case '}':
      case ']':
        --depth;
        break;
      case ':':
        if (depth == 1) names.push_back(last);
        break;
      default:
        break;
    }
  }
  return names;
}

// The first name that `names`, as written, hold twice once unescaped.
std::string repeatedName(const std::vector<std::string_view>& names) {
  std::unordered_set<std::string> seen;
  for (std::string_view name : names) {
    platform::ParsedJson text = platform::parseJson("\"" + std::string(name) + "\"");
    if (!text.ok() || !text.value().isString()) continue;
    if (!seen.insert(text.value().asString()).second) return text.value().asString();
  }
  return {};
}

std::string memberProblem(const platform::Member& member) {
  const auto& [key, value] = member;
  if (!value.isString()) return "the value of " + platform::toJson(key) + " is not text";
  if (key.empty()) {
    return "the file holds an empty key, which the store refuses (" +
           std::string(datastore::messages::kKeyEmpty) + ")";
  }
  if (value.asString().size() > kMaxImportValueBytes) {
    return "the value of " + platform::toJson(key) + " holds more than " +
           std::to_string(kMaxImportValueBytes >> 20) + " MiB, the most a value may hold";
  }
  return {};
}

}  // namespace

ImportEntries readImportFile(std::string bytes) {
  ImportEntries result;
  std::string_view text = bytes;
  if (text.starts_with(kUtf8Mark)) text.remove_prefix(kUtf8Mark.size());
  if (!platform::isValidUtf8(text)) {
    result.problem = "the file is not UTF-8 text";
    return result;
  }
  // Parsed where it lies, straight into values: the reader reads a little
  // past the text's end, room the buffer mostly has already.
  if (bytes.capacity() < bytes.size() + platform::kJsonPadding) {
    bytes.reserve(bytes.size() + platform::kJsonPadding);
    text = std::string_view(bytes).substr(bytes.size() - text.size());
  }
  platform::ParsedJson parsed = platform::parseJsonInPlace(text);
  if (!parsed.ok()) {
    result.problem = "the file is not JSON: " + parsed.error().debugDescription;
    return result;
  }
  if (!parsed.value().isObject()) {
    result.problem = "the file must hold one JSON object";
    return result;
  }
  if (const std::vector<std::string_view> names = topLevelNames(text);
      names.size() != parsed.value().asObject().size()) {
    result.problem =
        "the file holds the key " + platform::toJson(repeatedName(names)) + " more than once";
    return result;
  }
  std::string().swap(bytes);  // the values hold what is written from here on
  result.members = parsed.value().takeObject().takeMembers();
  for (const platform::Member& member : result.members) {
    result.problem = memberProblem(member);
    if (!result.problem.empty()) {
      result.members.clear();
      return result;
    }
  }
  return result;
}

datastore::StoreErrors writeImport(datastore::Store& store,
                                   std::vector<platform::Member>& members) {
  std::vector<std::string> values;
  std::vector<datastore::EntryInput> part;
  for (std::size_t first = 0; first < members.size();) {
    std::size_t end = first;
    for (std::size_t bytes = 0; end < members.size() && (end == first || bytes < kPartBytes);
         ++end) {
      bytes += members[end].first.size() + members[end].second.asString().size();
    }
    // The part's values are moved out of the members, not copied, and the
    // store may take them in turn (a long value goes to the value cache).
    values.clear();
    values.reserve(end - first);
    part.clear();
    for (std::size_t i = first; i < end; ++i) {
      std::string& value = values.emplace_back(members[i].second.takeString());
      part.push_back({.key = members[i].first, .value = value, .ownedValue = &value});
    }
    store.stage({.kind = datastore::ChangeRequest::Kind::kWrite, .entries = part});
    for (; first < end; ++first) members[first] = {};  // the store holds them now
  }
  values = {};
  datastore::StoreErrors errors;
  for (datastore::StoreErrors& answer : store.commitStaged()) {
    for (datastore::StoreError& error : answer) {
      // An error of the whole request (the setup's, the manifest write's) is
      // every part's: it is told once.
      const bool told = !error.item &&
                        std::any_of(errors.begin(), errors.end(),
                                    [&](const auto& e) { return !e.item && e.kind == error.kind; });
      if (!told) errors.push_back(std::move(error));
    }
  }
  return errors;
}

}  // namespace strivora::host
