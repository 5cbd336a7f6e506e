#include "host/store_import.h"

#include <algorithm>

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
  platform::ParsedJson parsed = platform::parseJsonInPlace(text, {.refuseRepeatedNames = true});
  if (!parsed.ok() && parsed.error().repeatedName) {
    result.problem = "the file holds the key " + platform::toJson(*parsed.error().repeatedName) +
                     " more than once";
    return result;
  }
  if (!parsed.ok()) {
    result.problem = "the file is not JSON: " + parsed.error().debugDescription;
    return result;
  }
  if (!parsed.value().isObject()) {
    result.problem = "the file must hold one JSON object";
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
                                   const std::vector<platform::Member>& members) {
  // The parts go to the store as the requests of one group: one manifest
  // write makes all of them durable, and a failed one leaves the store as it
  // was. The entries are views of the members, which the store copies.
  std::vector<datastore::EntryInput> entries;
  entries.reserve(members.size());
  std::vector<datastore::ChangeRequest> parts;
  for (std::size_t first = 0; first < members.size();) {
    std::size_t bytes = 0;
    do {
      const auto& [key, value] = members[entries.size()];
      entries.push_back({.key = key, .value = value.asString()});
      bytes += key.size() + value.asString().size();
    } while (entries.size() < members.size() && bytes < kPartBytes);
    parts.push_back({.kind = datastore::ChangeRequest::Kind::kWrite,
                     .entries = std::span(entries).subspan(first, entries.size() - first)});
    first = entries.size();
  }
  datastore::StoreErrors errors;
  for (datastore::StoreErrors& answer : store.commit(parts)) {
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
