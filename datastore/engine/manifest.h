// The manifest: the store's index of keys, held in memory as a map from key
// to its inline value or to the null marker (the value lives in the key's
// value file; see ManifestMap), and stored as one compact JSON object.
//
// Any JSON object is a manifest: white space anywhere, escapes the store's
// writer would not use, and member names that repeat (an earlier build, a
// take-over or a hand edit can leave any of these). Of members that share a
// name, the last decides the key's entry, as for every object the JSON
// reader reads.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "datastore/engine/manifest_map.h"
#include "platform/base/result.h"

namespace strivora::datastore {

using Manifest = ManifestMap;

// A manifest read from its text, or why the text is not one (a parser
// error, or the kind of JSON value found instead of an object).
using ParsedManifest = platform::Result<Manifest, std::string>;

// A member the store does not take: its value is neither text nor null.
struct SkippedMember {
  std::string key;
  std::string_view kind;  // as platform::kindName() names it: "a number"
};

// Parses a manifest text. A text that is not a JSON object fails. Members
// whose value is neither text nor null are not entries of the store and are
// left out; `skipped`, when given, receives them (a repeated name counts by
// its last member), in the text's order. The text is read where it lies when
// its capacity leaves the reader's padding.
ParsedManifest parseManifest(std::string text, std::vector<SkippedMember>* skipped = nullptr);

// The compact JSON text of the manifest, as its file is written.
std::string serializeManifest(const Manifest& manifest);

}  // namespace strivora::datastore
